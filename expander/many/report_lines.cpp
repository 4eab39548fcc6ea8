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
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// What the test form says of an archive.
std::string decoded_facts(const archive_report& r) {
    return std::string(density_name(r.density)) + ", " + plural(r.passes, "pass", "passes") + ", " +
           plural(r.sectors_stored, "sector", "sectors") + " stored";
}

}  // namespace

std::string shown(const std::string& name) {
    std::string s;
    for (char ch : name) {
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '\n': s += "\\n"; break;
            case '\r': s += "\\r"; break;
            case '\t': s += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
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
        if (k > 0 && (digits.size() - k) % 3 == 0) s += ',';
        s += digits[k];
    }
    return s;
}

std::string report_lines(const archive_report& r, bool quiet, bool& to_error) {
    to_error = r.result == archive_result::failed;
    std::string archive = shown(r.archive), image = shown(r.image);
    switch (r.result) {
        case archive_result::failed: return archive + ": " + r.reason + "\n";
        case archive_result::expanded:
            return quiet ? "" : archive + (r.dry_run ? ": would expand to " : ": expanded to ") + image + "\n";
        case archive_result::replaced:
            if (quiet) return "";
            if (r.dry_run) return archive + ": would replace " + image + ", the image that differs\n";
            return archive + ": expanded to " + image + ", replacing the image that differed\n";
        case archive_result::up_to_date: return quiet ? "" : archive + ": up to date, " + image + "\n";
        case archive_result::tested: return quiet ? "" : archive + ": ok (" + decoded_facts(r) + ")\n";
        case archive_result::listed: {
            if (quiet) return "";
            std::string lines = archive + ": " + decoded_facts(r) + "; image " + with_thousands(r.image_size) + " bytes";
            if (r.checksums) lines += ", sha1 " + r.checksums->sha1;
            lines += "\n";
            if (r.directory) {
                std::vector<std::string> listing = dos2_listing_lines(*r.directory);
                // The entries come indented; the count line is indented like them.
                for (std::size_t k = 0; k < listing.size(); ++k)
                    lines += (k + 1 == listing.size() ? "  " : "") + listing[k] + "\n";
            } else if (r.directory_read) {
                lines += "  no DOS 2 directory\n";
            }
            return lines;
        }
    }
    return "";
}

std::string summary_line(command_form form, const run_counts& c) {
    std::string line;
    switch (form) {
        case command_form::test: line = std::to_string(c.tested) + " ok, " + std::to_string(c.failed) + " failed"; break;
        case command_form::list:
            line = std::to_string(c.listed) + " listed, " + std::to_string(c.failed) + " failed";
            break;
        default:
            line = std::to_string(c.expanded) + " expanded, " + std::to_string(c.skipped) + " skipped, " +
                   std::to_string(c.failed) + " failed";
    }
    if (c.stopped) line += ", " + std::to_string(c.not_done) + " not done";
    return line + "\n";
}

}  // namespace atrexpand
