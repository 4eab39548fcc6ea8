// A Windows helper for the tests under Wine: runs a command on the console
// it shares, sends Ctrl-C to the console after a delay, and tells how the
// command ended. It takes Ctrl-C itself (a handler, which is not inherited,
// where ignoring it would be), so that only the command acts on it.
//
// console_event REPORT DELAY_MS COMMAND [ARGUMENT...]
// The file REPORT gets "ended MS ms after the event, exit 0xCODE" (the
// console's output would come back in pieces between escape sequences).
// Exit status: 0 once the command ended, 2 for bad arguments or a report
// that cannot be written, 3 when the command could not start, 4 when the
// event could not be sent, 5 when the command outlived 10 s.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

BOOL WINAPI take_it(DWORD) { return TRUE; }

// Quoted as the C runtime splits a command line (no quote or backslash
// inside an argument is needed here).
std::string command_line(int argc, char** argv) {
    std::string line;
    for (int i = 3; i < argc; ++i) {
        if (i > 3) line += ' ';
        line += '"';
        line += argv[i];
        line += '"';
    }
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    DWORD delay = static_cast<DWORD>(std::atoi(argv[2]));
    std::string line = command_line(argc, argv);
    SetConsoleCtrlHandler(take_it, TRUE);
    STARTUPINFOA start{};
    start.cb = sizeof start;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &process))
        return 3;
    Sleep(delay);
    if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
        TerminateProcess(process.hProcess, 1);
        return 4;
    }
    ULONGLONG sent = GetTickCount64();
    DWORD waited = WaitForSingleObject(process.hProcess, 10000);
    ULONGLONG ended = GetTickCount64();
    if (waited != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 1);
        return 5;
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    std::FILE* report = std::fopen(argv[1], "w");
    if (!report) return 2;
    std::fprintf(report, "ended %llu ms after the event, exit 0x%lx\n", ended - sent, code);
    return std::fclose(report) == 0 ? 0 : 2;
}
