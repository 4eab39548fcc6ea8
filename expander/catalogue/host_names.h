// The name a DOS 2 entry gets on the host's file systems: one rule, the same
// on every system, that keeps every name within its folder and gives the
// DOS bytes back.
//
// The name is NAME.EXT, or NAME when the extension is blank, each part
// without its trailing blanks. Each byte of a part stays as it is when it
// is a plain printable character on every system: 0x21-0x7E other than
// / \ : * ? " < > | and the three the rule itself uses: % (its escape), .
// (the one dot between the parts) and ~ (the mark of a second name). A
// blank (0x20) stays too, except at either end of the name. Every other
// byte (control and ATASCII graphics bytes, inverse video 0x80-0xFF, the
// characters above, a blank at either end) is written %XX, two upper-case
// hex digits. A blank name part is written %20. A name whose NAME part is
// one that Windows reserves (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1-COM9,
// LPT1-LPT9, in any case, whatever the extension) gets its last character
// written %XX too, on every system, so that a collection extracts the same
// everywhere: CON.TXT gives CO%4E.TXT.
//
// So no name is empty, "." or "..", holds a separator, or ends in a dot or
// a blank. Where two entries of one folder give one name, also when told
// apart only by case, the second becomes NAME~2.EXT, the third NAME~3.EXT
// and so on (the ~ is never a byte of the name itself).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace atrexpand {

// The host name of the DOS name `name` (up to 8 bytes) and `extension` (up
// to 3), trailing blanks of either dropped; with `copy` 2 or more, the name
// of that copy (NAME~copy.EXT).
std::string host_name(std::string_view name, std::string_view extension, unsigned copy = 1);

struct dos_name {
    std::string name;       // 8 bytes, padded with blanks
    std::string extension;  // 3 bytes, padded with blanks
    unsigned copy = 1;      // 1, or the N of NAME~N.EXT
};

// The DOS name that host_name gave `host`, or none when no DOS name gives
// it (host_name(decode) == host for every name it accepts).
std::optional<dos_name> dos_name_of(std::string_view host);

// The host names of one folder's entries, in order: each entry's
// host_name, with the copy number that keeps it apart from the names before
// it, compared without regard to ASCII case.
struct named_entry {
    std::string host;
    unsigned copy = 1;  // 2 or more where the name was taken
};
std::vector<named_entry> host_names_of_folder(const std::vector<std::pair<std::string, std::string>>& names);

}  // namespace atrexpand
