// PARTCONV's run-time error report, "Runtime error NNN at UUUU:SSSS." and
// CR LF: the error number in three digits and the failed operation's place in
// two groups of four upper-case hexadecimal digits. It is the last line of
// the console.
#pragma once

#include <cctype>
#include <optional>
#include <string>

namespace testsupport {

struct runtime_report {
    int number = -1;
    std::string place;   // "UUUU:SSSS"
    std::string before;  // the console before the report's line
};

// The report that ends `out`, or none where `out` does not end with a whole
// line of exactly that form.
inline std::optional<runtime_report> final_report(const std::string& out) {
    // '9' a decimal digit, 'F' an upper-case hexadecimal digit.
    const std::string shape = "Runtime error 999 at FFFF:FFFF.\r\n";
    if (out.size() < shape.size()) return std::nullopt;
    const std::size_t at = out.size() - shape.size();
    if (at > 0 && out[at - 1] != '\n') return std::nullopt;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        auto c = static_cast<unsigned char>(out[at + i]);
        bool ok = shape[i] == '9'   ? std::isdigit(c) != 0
                  : shape[i] == 'F' ? std::isdigit(c) != 0 || (c >= 'A' && c <= 'F')
                                    : c == static_cast<unsigned char>(shape[i]);
        if (!ok) return std::nullopt;
    }
    runtime_report r;
    r.number = std::stoi(out.substr(at + 14, 3));
    r.place = out.substr(at + 21, 9);
    r.before = out.substr(0, at);
    return r;
}

}  // namespace testsupport
