// Windows only: a narrow name, as the program's open calls read it (the
// ANSI code page), in the UTF-16 form that the wide system calls take.
#pragma once

#include <string>

namespace atrexpand {

// Empty where the name has no such form.
std::wstring wide(const std::string& s);

}  // namespace atrexpand
