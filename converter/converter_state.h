// The whole run-time state of one conversion, in one plain struct, so that a
// conversion can run in-process (tests, fuzz targets) as well as from main.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace partconv {

// Where a failed operation was called: a number for the source file and its line.
struct error_place {
    std::uint16_t unit = 0;
    std::uint16_t line = 0;
};

// Console output. On a terminal every line is written at once; otherwise lines
// collect in `data` and are written before every wait for input and every end.
// `length` and `written` are atomics because the Ctrl-C handler reads them to
// write out what is still pending (see platform_posix.cpp).
struct console_out {
    int fd = -1;  // < 0: lines are dropped
    bool buffered = true;
    std::array<char, 16384> data{};
    std::atomic<std::size_t> length{0};   // bytes held in data
    std::atomic<std::size_t> written{0};  // of those, bytes already written
};

// The archive, read through a buffer of our own. With fd < 0 the bytes come
// from memory (`data`, `length`) and nothing is read from a file.
struct archive_reader {
    int fd = -1;
    const std::uint8_t* data = nullptr;
    std::size_t position = 0;
    std::size_t length = 0;
    std::array<std::uint8_t, 65536> storage{};
};

struct converter_state {
    // Console: lines go to Console; waits read a line from ConsoleIn
    // (ConsoleIn < 0: no console input, every wait returns at once). Both are
    // off until AttachConsole, as an in-process run wants them.
    console_out Console;
    int ConsoleIn = -1;

    archive_reader InFile;
    int OutFile = -1;  // the image; written with positioned writes only

    std::uint8_t H = 0;           // block type byte read last
    std::int16_t Sector = 0;      // sector that the next sector block rebuilds
    std::array<std::uint8_t, 256> Buffer{};  // Buffer[0] is the sector's first byte; never cleared
    std::int16_t SectorSize = 0;  // 128 or 256 once a pass numbered 1 was handled
    std::int16_t SectorCount = 0; // 720 or 1040 likewise
    bool LastPass = false;
    bool Done = false;
    bool HeaderWritten = false;   // the image's header and zero fill are written once per run

    // How the run ends: a run-time error (ErrorNumber != 0, at ErrorPlace),
    // or an orderly stop with ExitCode.
    int ErrorNumber = 0;
    error_place ErrorPlace;
    int ExitCode = 0;
};

}  // namespace partconv
