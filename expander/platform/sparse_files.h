// Where a file holds data and where it has holes (ranges that read as zeros
// without being stored), so that a comparison reads only the data: an image
// that the many forms wrote stores only the sectors its archive filled.
//
// As in platform.h, a call that can fail returns 0 or an errno value, its
// result in an out-parameter. data_from and data_end cannot fail: where the
// system cannot tell, they answer as if the file held data throughout, so
// that the caller reads the bytes.
#pragma once

#include <cstdint>
#include <string>

namespace atrexpand {

// Whether `name` (a link followed) is a regular file, which can be read
// without waiting: a named pipe or a device may never end.
int regular_file(const std::string& name, bool& regular);

// The file's length.
int file_length(int fd, std::uint64_t& length);

// The first place at or after `from` where the file holds data (`length`
// when none does); where the system cannot tell, `from` itself.
std::uint64_t data_from(int fd, std::uint64_t from, std::uint64_t length);

// The end of the data that holds `from`: the next hole or the file's end;
// where the system cannot tell, `length`.
std::uint64_t data_end(int fd, std::uint64_t from, std::uint64_t length);

}  // namespace atrexpand
