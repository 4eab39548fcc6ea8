/*
 * Turns the two parts of a DOS name into one host file name and back, with no state kept between
 * calls. host_name trims and encodes the parts and puts the copy number between them. dos_name_of
 * splits and decodes a host name, then runs host_name on the result and accepts only an exact
 * match, so a change to the encoding also changes what decoding accepts. host_names_of_folder
 * calls host_name twice per entry: first for the key it counts by, then for the name it hands out.
 */
#include "host_names.h"

#include <array>
#include <map>

namespace atrexpand {

namespace {

constexpr std::size_t name_length = 8, extension_length = 3;
constexpr char escape = '%', separator = '.', copy_mark = '~';

constexpr std::array<std::string_view, 24> reserved_names = {
    "CON",  "PRN",  "AUX",  "NUL",  "CONIN$", "CONOUT$", "COM1", "COM2", "COM3", "COM4", "COM5", "COM6",
    "COM7", "COM8", "COM9", "LPT1", "LPT2",   "LPT3",    "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};

// A blank passes here, since whether it may stay depends on its place, which encoded_part knows.
bool plain(unsigned char c) {
    if (c < 0x20 || c > 0x7e) return false;
    switch (c) {
        case '/': case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
        case escape: case separator: case copy_mark:
            return false;
        default: return true;
    }
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Only the part is folded, so the table must stay in upper case. The sizes must match too: COM10
// is not reserved.
bool reserved(std::string_view part) {
    for (std::string_view r : reserved_names) {
        if (r.size() != part.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < r.size(); ++i) same = same && upper(part[i]) == r[i];
        if (same) return true;
    }
    return false;
}

std::string_view without_trailing_blanks(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// The byte must be unsigned: a negative char shifted right would index before the digits. 0x9B
// gives %9B.
void put_escaped(std::string& out, unsigned char c) {
    constexpr char hex[] = "0123456789ABCDEF";
    out += escape;
    out += hex[c >> 4];
    out += hex[c & 15];
}

// One part: plain bytes as they are, others escaped; a blank escaped at the
// part's start when `first`, and at its end when `last` (the ends of the
// whole name); the last byte escaped when `force_last`.
std::string encoded_part(std::string_view part, bool first, bool last, bool force_last) {
    // Only a blank name gets here, as host_name skips a blank extension altogether.
    if (part.empty()) return "%20";
    std::string out;
    for (std::size_t i = 0; i < part.size(); ++i) {
        auto c = static_cast<unsigned char>(part[i]);
        bool at_end = (i == 0 && first) || (i + 1 == part.size() && last);
        if (plain(c) && !(c == ' ' && at_end) && !(force_last && i + 1 == part.size()))
            out += static_cast<char>(c);
        else
            put_escaped(out, c);
    }
    return out;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The bytes of an encoded part, or none when it holds a stray character.
std::optional<std::string> decoded_part(std::string_view part) {
    std::string out;
    for (std::size_t i = 0; i < part.size(); ++i) {
        if (part[i] != escape) {
            out += part[i];
            continue;
        }
        // Both digits must lie within the part: in A%4, i is 1 and 1 + 2 reaches the size 3, so
        // there is no result.
        if (i + 2 >= part.size()) return std::nullopt;
        int high = hex_value(part[i + 1]), low = hex_value(part[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high << 4 | low);
        i += 2;
    }
    return out;
}

std::string folded(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = upper(c);
    return out;
}

}  // namespace

std::string host_name(std::string_view name, std::string_view extension, unsigned copy) {
    name = without_trailing_blanks(name);
    extension = without_trailing_blanks(extension);
    bool has_extension = !extension.empty();
    // The reserved test sees the trimmed name without its copy number, so CON as copy 2 gives
    // CO%4E~2.
    std::string out = encoded_part(name, true, !has_extension && copy < 2, reserved(name));
    if (copy >= 2) out += copy_mark + std::to_string(copy);
    if (has_extension) out += separator + encoded_part(extension, false, true, false);
    return out;
}

std::optional<dos_name> dos_name_of(std::string_view host) {
    std::size_t dot = host.find(separator);
    std::string_view base = host.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view{} : host.substr(dot + 1);
    if (dot != std::string_view::npos && ext.empty()) return std::nullopt;
    dos_name result;
    std::size_t mark = base.find(copy_mark);
    if (mark != std::string_view::npos) {
        std::string_view digits = base.substr(mark + 1);
        // Nine digits, at most 999999999, cannot overflow a 32-bit unsigned, and without leading
        // zeros each number has one spelling.
        if (digits.empty() || digits.size() > 9 || digits[0] == '0') return std::nullopt;
        unsigned copy = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return std::nullopt;
            copy = copy * 10 + static_cast<unsigned>(c - '0');
        }
        if (copy < 2) return std::nullopt;
        result.copy = copy;
        base = base.substr(0, mark);
    }
    std::optional<std::string> n = decoded_part(base), e = decoded_part(ext);
    // Decoded sizes count, so %9B is one byte. The check must precede the padding, whose unsigned
    // subtractions would wrap for a longer part.
    if (!n || !e || n->size() > name_length || e->size() > extension_length) return std::nullopt;
    result.name = *n + std::string(name_length - n->size(), ' ');
    result.extension = *e + std::string(extension_length - e->size(), ' ');
    // Only the one encoding of each name is accepted.
    if (host_name(result.name, result.extension, result.copy) != host) return std::nullopt;
    return result;
}

std::vector<named_entry> host_names_of_folder(const std::vector<std::pair<std::string, std::string>>& names) {
    // Names of different copies never meet (no name holds the ~), nor do
    // those of names whose first copies differ: one count per first copy's
    // name, without case, gives each entry a name of its own.
    std::vector<named_entry> out;
    std::map<std::string, unsigned> copies;
    for (const auto& [name, extension] : names) {
        named_entry e;
        // A new key starts at 0, so its first entry gets copy 1, the bare name. README.TXT and
        // then readme.txt share one key, and the second becomes readme~2.txt.
        e.copy = ++copies[folded(host_name(name, extension))];
        e.host = host_name(name, extension, e.copy);
        out.push_back(std::move(e));
    }
    return out;
}

}  // namespace atrexpand
