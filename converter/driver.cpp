#include "driver.h"

#include <cstdint>
#include <string_view>

#include "checked_io.h"
#include "decoders.h"
#include "partition_writer.h"
#include "runtime_error.h"

namespace partconv {
namespace {

// The banner. Lines 2, 4 and 7 are the project's own texts.
constexpr std::string_view Banner[] = {
    "DiskCommunicator to SIO2PC partition converter",
    "Part of the dcm-tools project  Version 0.2 beta",
    "",
    "Thanks to everyone who reported a fault in an earlier version.",
    "",
    "E-mail any bug reports or interesting Atari 8-bit stuff to:",
    "dcm-tools@example.org",
};
constexpr std::string_view UsageLine = "Usage: PARTCONV <diskcomm file> <SIO2PC file>";
constexpr std::string_view PromptLine = "Press <ENTER> to start";
constexpr std::string_view UnknownLine = "Unknown header encountered; aborting.";
constexpr std::string_view SameFileLine = "Error: the SIO2PC file is the diskcomm file itself; it was left untouched.";
constexpr std::string_view EmptyLine = "Error: the diskcomm file is empty; the SIO2PC file was left untouched.";

bool ReadSectorNumber(converter_state& st) {
    std::uint8_t number[2];
    if (!ReadBytes(st, number, 2)) return false;
    st.Sector = static_cast<std::int16_t>(number[0] | number[1] << 8);
    return true;
}

// The type bytes that Dispatch takes.
bool IsBlockType(std::uint8_t H) {
    switch (H) {
        case 0xFA: case 0x45:
        case 0x41: case 0xC1: case 0x43: case 0xC3: case 0x44: case 0xC4:
        case 0x46: case 0xC6: case 0x47: case 0xC7:
            return true;
        default:
            return false;
    }
}

bool UnknownType(converter_state& st) { return PrintLine(st, UnknownLine) && ReadLine(st) && stop(st, 1); }

// One block, by its type byte H. Types without the sequential flag (0x80)
// are followed by the number of the next block's sector.
bool Dispatch(converter_state& st) {
    switch (st.H) {
        case 0xFA: return GetFileHeader(st);
        case 0x45: st.Done = st.LastPass; return true;
        case 0x41: return HandleWeirdoBlock(st) && ReadSectorNumber(st);
        case 0xC1: return HandleWeirdoBlock(st);
        case 0x43: return DumpRLEBlock(st, false) && ReadSectorNumber(st);
        case 0xC3: return DumpRLEBlock(st, false);
        case 0x44: return FillBlock(st) && ReadSectorNumber(st);
        case 0xC4: return FillBlock(st);
        case 0x46: return RepeatSector(st, false) && ReadSectorNumber(st);
        case 0xC6: return RepeatSector(st, true);
        case 0x47: return DumpBlock(st) && ReadSectorNumber(st);
        case 0xC7: return DumpBlock(st);
        default: return UnknownType(st);
    }
}

bool Walk(converter_state& st) {
    st.Sector = 1;
    for (;;) {
        // Done first: after the last pass's end block nothing more is read.
        if (st.Done) return true;
        bool at_end;
        if (!ArchiveAtEnd(st, at_end)) return false;
        if (at_end) return true;
        if (!ReadBytes(st, &st.H, 1)) return false;
        if (!Dispatch(st)) return false;
    }
}

bool Program(converter_state& st, std::span<const char* const> Params) {
    for (std::string_view line : Banner)
        if (!PrintLine(st, line)) return false;
    if (Params.size() != 2) return PrintLine(st, "") && PrintLine(st, UsageLine) && stop(st, 1);
    if (!PrintLine(st, PromptLine) || !ReadLine(st)) return false;

    st.Done = false;
    st.LastPass = false;
    if (!OpenArchive(st, Params[0])) return false;
    // An archive that the walk would refuse at once, or that holds nothing,
    // is refused before the image's name is looked at: given the names the
    // wrong way round, the user's archive is not emptied. The byte stays in
    // the archive's buffer for the walk.
    std::uint8_t first = 0;
    bool empty;
    if (!PeekByte(st, first, empty)) return false;
    if (empty) return PrintLine(st, EmptyLine) && stop(st, 1);
    if (!IsBlockType(first)) return UnknownType(st);
    bool same_file;
    if (!CreateImage(st, Params[1], same_file)) return false;
    if (same_file) return PrintLine(st, SameFileLine) && stop(st, 1);
    return Walk(st) && CloseArchive(st);
}

int ExitCode(const converter_state& st) { return st.ErrorNumber != 0 ? st.ErrorNumber : st.ExitCode; }

}  // namespace

int run_partconv(converter_state& st, std::span<const char* const> Params) {
    (void)Program(st, Params);
    // Every end closes the image; a failure there is reported unless an
    // error came first.
    (void)CloseImage(st);
    // Every end writes out the pending console lines; a failure there is a
    // run-time error like any other.
    if (st.ErrorNumber == 0) (void)FlushConsole(st);
    if (st.ErrorNumber != 0) {
        // Best effort: the console may be what failed.
        report_line report;
        if (PrintLine(st, report_text(st.ErrorNumber, st.ErrorPlace, report))) (void)FlushConsole(st);
    }
    ReleaseFiles(st);
    return ExitCode(st);
}

int convert(converter_state& st) {
    st.Done = false;
    st.LastPass = false;
    (void)Walk(st);
    return ExitCode(st);
}

}  // namespace partconv
