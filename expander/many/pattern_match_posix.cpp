/*
 * Lets the C library's fnmatch decide.
 */
#include <fnmatch.h>

#include "many/archive_selection.h"

namespace atrexpand {

bool pattern_matches(const std::string& pattern, const std::string& text, bool slash_is_special) {
    // With FNM_PATHNAME no wildcard matches a slash; errors count as no match.
    return fnmatch(pattern.c_str(), text.c_str(), slash_is_special ? FNM_PATHNAME : 0) == 0;
}

}  // namespace atrexpand
