// The run-time error numbers that no single system error code gives. The
// platform layer reports system codes as these where they mean the same
// (a full disk is a short write), and the layers above report the rest.
#pragma once

namespace partconv {

inline constexpr int short_read_error = 100;   // the archive holds fewer bytes than a read asked for
inline constexpr int short_write_error = 101;  // fewer bytes written than asked for: disk full, size limit, quota
inline constexpr int general_failure = 162;    // general failure of the device; also a code no number can hold
inline constexpr int no_memory_error = 203;    // the zero fill's memory block cannot be had

}  // namespace partconv
