// The system has no fnmatch: a matcher of its rules (*, ?, [...] with ! or
// ^ and ranges, a backslash quoting the next character), letters matched
// whatever their case, as the file system names them.
#include <cctype>

#include "many/archive_selection.h"

namespace atrexpand {

namespace {

char folded(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// A bracket expression at p (just after '['); sets `next` after its ']' and
// says whether it takes c. False with next = nullptr when it has no ']'.
bool bracket_takes(const char* p, char c, const char*& next) {
    bool negated = *p == '!' || *p == '^';
    if (negated) ++p;
    bool taken = false;
    bool first = true;
    while (*p && (*p != ']' || first)) {
        first = false;
        char low = *p == '\\' && p[1] ? *++p : *p;
        ++p;
        char high = low;
        if (*p == '-' && p[1] && p[1] != ']') {
            ++p;
            high = *p == '\\' && p[1] ? *++p : *p;
            ++p;
        }
        if (folded(c) >= folded(low) && folded(c) <= folded(high)) taken = true;
    }
    if (*p != ']') {
        next = nullptr;
        return false;
    }
    next = p + 1;
    return taken != negated;
}

bool match(const char* p, const char* t, bool slash) {
    while (*p) {
        switch (*p) {
            case '*': {
                while (*p == '*') ++p;
                if (!*p) return !slash || std::string(t).find('/') == std::string::npos;
                for (;; ++t) {
                    if (match(p, t, slash)) return true;
                    if (!*t || (slash && *t == '/')) return false;
                }
            }
            case '?':
                if (!*t || (slash && *t == '/')) return false;
                ++p, ++t;
                break;
            case '[': {
                const char* next = nullptr;
                if (*t && !(slash && *t == '/')) {
                    bool taken = bracket_takes(p + 1, *t, next);
                    if (next) {
                        if (!taken) return false;
                        p = next, ++t;
                        break;
                    }
                }
                if (next == nullptr && *t == '[') {  // no ']': a plain '['
                    ++p, ++t;
                    break;
                }
                return false;
            }
            case '\\':
                if (p[1]) ++p;
                [[fallthrough]];
            default:
                if (folded(*p) != folded(*t)) return false;
                ++p, ++t;
        }
    }
    return !*t;
}

}  // namespace

bool pattern_matches(const std::string& pattern, const std::string& text, bool slash_is_special) {
    return match(pattern.c_str(), text.c_str(), slash_is_special);
}

}  // namespace atrexpand
