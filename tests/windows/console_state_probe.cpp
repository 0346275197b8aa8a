// A test helper for wine: runs a program on this console and writes to a
// report file whether the console's modes, cursor shape and colours are the
// same after it as before.  The colours and cursor are set to other than
// the defaults first, so that a program that merely resets them is caught.
//   console_state_probe.exe <report file> <program>
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

struct ConsoleState {
    DWORD input_mode = 0;
    DWORD output_mode = 0;
    CONSOLE_CURSOR_INFO cursor{};
    WORD attributes = 0;
};

ConsoleState state_of(HANDLE input, HANDLE output) {
    ConsoleState s;
    GetConsoleMode(input, &s.input_mode);
    GetConsoleMode(output, &s.output_mode);
    GetConsoleCursorInfo(output, &s.cursor);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(output, &info)) s.attributes = info.wAttributes;
    return s;
}

bool operator==(const ConsoleState& a, const ConsoleState& b) {
    return a.input_mode == b.input_mode && a.output_mode == b.output_mode && a.cursor.dwSize == b.cursor.dwSize &&
           a.cursor.bVisible == b.cursor.bVisible && a.attributes == b.attributes;
}

void describe(FILE* out, const char* when, const ConsoleState& s) {
    std::fprintf(out, "%s: input mode %lx, output mode %lx, cursor %lu %s, attributes %x\n", when,
                 static_cast<unsigned long>(s.input_mode), static_cast<unsigned long>(s.output_mode),
                 static_cast<unsigned long>(s.cursor.dwSize), s.cursor.bVisible ? "shown" : "hidden",
                 static_cast<unsigned>(s.attributes));
}

// Wine sends a Unix terminal's interrupt to every program on the console as
// Ctrl-C: the probe stays to the end of the program it watches.  (A handler,
// not SetConsoleCtrlHandler(nullptr, TRUE), which the program would inherit.)
BOOL WINAPI stay(DWORD event) { return event == CTRL_C_EVENT ? TRUE : FALSE; }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    SetConsoleCtrlHandler(stay, TRUE);
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    SetConsoleTextAttribute(output, 0x1E);  // yellow on blue
    const CONSOLE_CURSOR_INFO cursor{50, TRUE};
    SetConsoleCursorInfo(output, &cursor);
    const ConsoleState before = state_of(input, output);

    std::string command = std::string("\"") + argv[2] + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        return 3;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    const ConsoleState after = state_of(input, output);

    FILE* report = std::fopen(argv[1], "wb");
    if (!report) return 4;
    std::fprintf(report, "%s\nexit code %lu\n", before == after ? "same" : "changed", static_cast<unsigned long>(code));
    describe(report, "before", before);
    describe(report, "after", after);
    std::fclose(report);
    return 0;
}
