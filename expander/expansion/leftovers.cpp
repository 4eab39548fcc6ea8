/*
 * Turns what became of one temporary file into a single finished line of text, newline included;
 * it only reads the record and touches no file itself.
 */
#include "expansion/leftovers.h"

#include <cstring>

namespace atrexpand {

std::string leftover_line(const leftover& l, const std::string& shown_name, bool dry_run) {
    switch (l.kind) {
        case leftover_kind::stale:
            // The order of the tests decides: removed wins over error, and dry_run only matters
            // when neither is set, so a failed removal still tells its reason.
            if (l.removed) return shown_name + ": left by an interrupted run; removed\n";
            if (l.error)
                return shown_name + ": left by an interrupted run; cannot remove it: " + std::strerror(l.error) +
                       "\n";
            return shown_name + ": left by an interrupted run" + (dry_run ? "; would be removed\n" : "\n");
        case leftover_kind::live: return shown_name + ": being written by a running atrexpand; left alone\n";
        case leftover_kind::not_ours: return shown_name + ": named like a temporary file, but not one; left alone\n";
        case leftover_kind::failed:
            return shown_name + ": cannot tell whether an interrupted run left it: " + std::strerror(l.error) + "\n";
    }
    return "";
}

}  // namespace atrexpand
