// Console and file operations of the converter with their results tested at
// once: a failure records the run-time error and the caller's place in the
// state and returns false. Each takes the place of its caller by default.
#pragma once

#include <cstddef>
#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

#include "converter_state.h"

namespace partconv {

using here = std::source_location;

// Console lines go to `out_fd` (buffered unless it is a terminal; < 0 drops
// them); waits read from `in_fd` (< 0: no input, waits return at once).
void AttachConsole(converter_state& st, int out_fd, int in_fd);

// Prints one line, ending it with CR LF.
[[nodiscard]] bool PrintLine(converter_state& st, std::string_view text, const here& where = here::current());
// Writes out the console lines still pending.
[[nodiscard]] bool FlushConsole(converter_state& st, const here& where = here::current());
// Reads one line from the console input and ignores it; at its end, returns at once.
[[nodiscard]] bool ReadLine(converter_state& st, const here& where = here::current());

// The archive, from a file or from memory.
[[nodiscard]] bool OpenArchive(converter_state& st, const char* name, const here& where = here::current());
[[nodiscard]] inline bool OpenArchive(converter_state& st, const std::string& name, const here& where = here::current()) {
    return OpenArchive(st, name.c_str(), where);
}
void UseArchiveBytes(converter_state& st, const std::uint8_t* data, std::size_t length);
// at_end: every byte of the archive has been read.
[[nodiscard]] bool ArchiveAtEnd(converter_state& st, bool& at_end, const here& where = here::current());
// The archive's next byte, left in place for the next read; at_end: none is left.
[[nodiscard]] bool PeekByte(converter_state& st, std::uint8_t& byte, bool& at_end, const here& where = here::current());
// Reads exactly `count` bytes; fewer left in the archive is error 100.
[[nodiscard]] bool ReadBytes(converter_state& st, void* into, std::size_t count, const here& where = here::current());
[[nodiscard]] bool CloseArchive(converter_state& st, const here& where = here::current());

// Creates or empties the image. `same_file`: the name leads to the archive
// itself; then nothing was opened or changed.
[[nodiscard]] bool CreateImage(converter_state& st, const char* name, bool& same_file,
                               const here& where = here::current());
// Writes `count` bytes at `offset` of the image, straight to the file.
[[nodiscard]] bool WriteImage(converter_state& st, const void* from, std::size_t count, std::uint32_t offset,
                              const here& where = here::current());
// Writes `times` copies of `count` bytes one after another from `offset`,
// straight to the file, in one system call where the system allows.
[[nodiscard]] bool WriteImageRepeated(converter_state& st, const void* from, std::size_t count, int times,
                                      std::uint32_t offset, const here& where = here::current());

// Closes the image. A close that fails may mean that a write was lost (NFS
// and FUSE report it only there), so it is a run-time error like a write.
[[nodiscard]] bool CloseImage(converter_state& st, const here& where = here::current());

// Lets go of the files still open, as the end of the program would.
void ReleaseFiles(converter_state& st);

}  // namespace partconv
