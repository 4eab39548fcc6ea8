/*
 * Builds the console text of a many-form run as strings and leaves the writing to the caller.
 * report_lines chooses the wording from the archive's result, except that an -x archive with a
 * plan, or one that did not fail, goes to extraction_lines, and a listing of names alone goes to
 * name_lines. Archive, image, folder and file names pass through shown before they are joined into
 * a line. An empty string means that there is nothing to print. summary_line works from the run's
 * counts alone.
 */
#include "many/report_lines.h"

#include <cstdio>

#include "archive_format.h"

namespace atrexpand {

namespace {

const char* density_name(std::uint8_t code) {
    switch (code) {
        case dcm::single_density: return "single density";
        case dcm::double_density: return "double density";
        default: return "enhanced density";
    }
}

// "1 pass", "2 passes".
std::string plural(std::size_t n, const char* one, const char* many) {
    // Only exactly 1 takes the singular, so zero reads "0 files".
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// What the test form says of an archive.
std::string decoded_facts(const archive_report& r) {
    // Gives for example "single density, 2 passes, 720 sectors stored"; meaningful only for an
    // archive that was decoded, as the numbers come from decoding.
    return std::string(density_name(r.density)) + ", " + plural(r.passes, "pass", "passes") + ", " +
           plural(r.sectors_stored, "sector", "sectors") + " stored";
}

// -x: "5 files extracted into GAME (3 new, 1 replaced, 1 up to date)",
// then a line for each file not extracted.
std::string extraction_lines(const archive_report& r, bool quiet) {
    std::string archive = shown(r.archive), folder = shown(r.extract_folder);
    if (!r.extraction) return quiet ? "" : archive + ": no DOS 2 directory; nothing to extract\n";
    // Indexed by the numeric value of file_result, with one slot for each of its five results, so
    // a result added to the enumeration needs a larger array. Folders are counted too, but their
    // number is not shown.
    std::size_t counts[5] = {};
    for (const file_report& f : r.files) ++counts[static_cast<std::size_t>(f.result)];
    std::size_t written = counts[static_cast<std::size_t>(file_result::extracted)],
                replaced = counts[static_cast<std::size_t>(file_result::replaced)],
                same = counts[static_cast<std::size_t>(file_result::up_to_date)],
                failed = counts[static_cast<std::size_t>(file_result::failed)];
    std::string details = " (" + std::to_string(written) + " new, " + std::to_string(replaced) + " replaced, " +
                          std::to_string(same) + " up to date)";
    // Failed files and folders are not in this sum: 3 new, 1 replaced and 1 up to date give "5
    // files", however many failed.
    std::string files = plural(written + replaced + same, "file", "files");
    std::string line;
    switch (r.result) {
        // A failed archive shows its reason in place of the file count, but keeps the details, so
        // the user sees what was written all the same.
        case archive_result::failed: line = archive + ": " + r.reason + details; break;
        case archive_result::up_to_date:
            line = archive + ": up to date, " + folder + " (" + files + ")";
            break;
        default: line = archive + ": " + files + (r.dry_run ? " would be extracted into " : " extracted into ") +
                        folder + details;
    }
    // Under -q one failed file is enough to bring back the headline together with the failure
    // lines, which would otherwise not say which archive they belong to.
    if (quiet && !failed) return "";
    std::string lines = line + "\n";
    for (const file_report& f : r.files)
        if (f.result == file_result::failed) lines += "  " + f.reason + "\n";
    return lines;
}

// --names: "GAME.dcm: GAMES/PACMAN.COM 600 bytes" for each file (a folder
// ends in '/', a damaged file says so), as tar -tv lists, to be searched
// with grep.
std::string name_lines(const archive_report& r) {
    std::string lines;
    // Without a plan there are no names to give, and no line says so, which keeps the output to
    // one line per file.
    if (!r.extraction) return lines;
    std::string archive = shown(r.archive);
    for (const dos2_planned_file& f : r.extraction->files) {
        lines += archive + ": " + shown(f.path);
        // A folder's line is finished here, with neither a size nor a damage note.
        if (f.is_folder) {
            lines += "/\n";
            continue;
        }
        if (f.damage == dos2_damage::none) {
            lines += " " + plural(f.size, "byte", "bytes") + "\n";
        } else {
            // The std::string is needed, since two C strings cannot be joined with +. The sector
            // is named only when it is not 0.
            lines += std::string(" damaged (") + dos2_damage_text(f.damage);
            if (f.damaged_sector) lines += " at sector " + std::to_string(f.damaged_sector);
            lines += ")\n";
        }
    }
    return lines;
}

}  // namespace

std::string shown(const std::string& name) {
    std::string s;
    for (char ch : name) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the test for
        // control characters below; as unsigned they stay above it, and UTF-8 names come through
        // unchanged.
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '\n': s += "\\n"; break;
            case '\r': s += "\\r"; break;
            case '\t': s += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    // The escape takes four characters and the terminating null, as in \x1B for
                    // the escape character, so eight bytes are enough.
                    char esc[8];
                    std::snprintf(esc, sizeof esc, "\\x%02X", c);
                    s += esc;
                } else {
                    s += ch;
                }
        }
    }
    return s;
}

std::string with_thousands(std::size_t n) {
    std::string digits = std::to_string(n), s;
    for (std::size_t k = 0; k < digits.size(); ++k) {
        // A comma goes in where the digits left are a multiple of three. For 92176 that is at k =
        // 2, with three left: "92,176". The test for k > 0 keeps 123456 from becoming ",123,456".
        if (k > 0 && (digits.size() - k) % 3 == 0) s += ',';
        s += digits[k];
    }
    return s;
}

std::string report_lines(const archive_report& r, bool quiet, bool& to_error) {
    // Set before the first return, so the caller can rely on it whichever branch gives the text,
    // an empty one included.
    to_error = r.result == archive_result::failed;
    std::string archive = shown(r.archive), image = shown(r.image);
    // An -x archive that failed before it had a plan has no file results to count, so it falls
    // through to the plain failure line below.
    if (!r.extract_folder.empty() && (r.result != archive_result::failed || r.extraction))
        return extraction_lines(r, quiet);
    switch (r.result) {
        // Quiet is not asked here: a failure is shown under -q as well.
        case archive_result::failed: return archive + ": " + r.reason + "\n";
        case archive_result::expanded:
            return quiet ? "" : archive + (r.dry_run ? ": would expand to " : ": expanded to ") + image + "\n";
        case archive_result::replaced:
            if (quiet) return "";
            if (r.dry_run) return archive + ": would replace " + image + ", the image that differs\n";
            return archive + ": expanded to " + image + ", replacing the image that differed\n";
        case archive_result::up_to_date: return quiet ? "" : archive + ": up to date, " + image + "\n";
        case archive_result::extracted: return "";  // extraction_lines
        case archive_result::tested: return quiet ? "" : archive + ": ok (" + decoded_facts(r) + ")\n";
        case archive_result::listed: {
            // Comes before the test for quiet, so -q does not silence the names that were asked
            // for.
            if (r.names_only) return name_lines(r);
            if (quiet) return "";
            // An archive that is itself an ATR image shows that in place of density, passes and
            // stored sectors, which belong to a decoded one.
            std::string lines = archive + ": " + (r.from_image ? std::string("an ATR image") : decoded_facts(r)) +
                                "; image " + with_thousands(r.image_size) + " bytes";
            if (r.checksums) lines += ", sha1 " + r.checksums->sha1;
            lines += "\n";
            if (r.directory) {
                // The plan's listing is preferred when there is a plan; the directory alone is the
                // fallback.
                std::vector<std::string> listing =
                    r.extraction ? dos2_plan_listing_lines(*r.extraction) : dos2_listing_lines(*r.directory);
                // The entries come indented; the count line is indented like them.
                for (std::size_t k = 0; k < listing.size(); ++k)
                    lines += (k + 1 == listing.size() ? "  " : "") + listing[k] + "\n";
            } else if (r.directory_read) {
                lines += "  no DOS 2 directory\n";
            }
            return lines;
        }
    }
    // Reached only by a value outside the enumerators, as each case above returns.
    return "";
}

// c.skipped reads "up to date" for -x and "skipped" for the expanding forms; the test and list
// forms do not show it.
std::string summary_line(command_form form, const run_counts& c) {
    std::string line;
    switch (form) {
        case command_form::test: line = std::to_string(c.tested) + " ok, " + std::to_string(c.failed) + " failed"; break;
        case command_form::list:
            line = std::to_string(c.listed) + " listed, " + std::to_string(c.failed) + " failed";
            break;
        case command_form::extract:
            line = std::to_string(c.extracted) + " extracted, " + std::to_string(c.skipped) + " up to date, " +
                   std::to_string(c.failed) + " failed";
            break;
        default:
            line = std::to_string(c.expanded) + " expanded, " + std::to_string(c.skipped) + " skipped, " +
                   std::to_string(c.failed) + " failed";
    }
    // The archives not done are named only after a stop, as in "3 expanded, 0 skipped, 1 failed, 2
    // not done"; a run that went to its end keeps the shorter line.
    if (c.stopped) line += ", " + std::to_string(c.not_done) + " not done";
    return line + "\n";
}

}  // namespace atrexpand
