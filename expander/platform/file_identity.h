// Whether two names are one file (the same file reached by two names, a
// hard link, a link), for the rule that an archive is never its own image.
// same_file cannot fail; it answers, as platform.h's few queries do.
#pragma once

#include <string>

namespace atrexpand {

// True when both names exist and are the same file; a name whose file
// cannot be identified is no other name's file.
bool same_file(const std::string& a, const std::string& b);

}  // namespace atrexpand
