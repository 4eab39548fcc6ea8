// Whether two names are one file (the same file reached by two names, a
// hard link, a link), for the rule that an archive is never its own image.
#pragma once

#include <string>

namespace atrexpand {

// True when both names exist and are the same file.
bool same_file(const std::string& a, const std::string& b);

}  // namespace atrexpand
