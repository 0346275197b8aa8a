// The DOS program in DOSBox, headless: a folder of its own holds the
// program, the capture helper (testing/dos/capture.asm), its key script and
// what it wrote, and DOSBox's configuration, so that runs go side by side.
// The helper writes text memory at every key wait and once the program
// has ended; the records are read back here.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "console/dos/pit_clock.h"

namespace ahn::test {

// A BIOS keyboard buffer word: the scan code high, the character low.
using KeyWord = std::uint16_t;

constexpr KeyWord key_of(char c, std::uint8_t scan) { return static_cast<KeyWord>((scan << 8) | std::uint8_t(c)); }
constexpr KeyWord kKey2 = key_of('2', 0x03);
constexpr KeyWord kKey8 = key_of('8', 0x09);
constexpr KeyWord kEscape = key_of(27, 0x01);
constexpr KeyWord kSpace = key_of(' ', 0x39);
constexpr KeyWord kEnter = key_of(13, 0x1C);
constexpr KeyWord kAltM = 0x3200;
constexpr KeyWord kUp = 0x4800;
constexpr KeyWord kGreyUp = 0x48E0;  // the enhanced keyboard's own arrow
constexpr KeyWord kF1 = 0x3B00;
constexpr KeyWord kDown = 0x5000;
constexpr KeyWord kKeypad8 = key_of('8', 0x48);  // NumLock on
constexpr KeyWord kAltRightBracket = 0x1B00;     // its scan code is Escape's byte
constexpr KeyWord kCtrlC = key_of(3, 0x2E);
constexpr KeyWord kCtrlBreak = 0x0000;

// What the helper does before the run, then the keys: each group is typed
// at once at a key wait.
struct DosScript {
    std::vector<std::uint8_t> setup;  // pairs: step, argument
    std::vector<std::vector<KeyWord>> groups;
};

inline std::vector<KeyWord> repeat_key(KeyWord k, int n) {
    return std::vector<KeyWord>(static_cast<std::size_t>(n), k);
}

// Title, then 14 times "2" to the last line, 14 times "8" back, Escape:
// one key a wait.
inline DosScript dos_walk_script() {
    DosScript s;
    s.groups.push_back({kSpace});
    for (KeyWord k : repeat_key(kKey2, 14)) s.groups.push_back({k});
    for (KeyWord k : repeat_key(kKey8, 14)) s.groups.push_back({k});
    s.groups.push_back({kEscape});
    return s;
}

// Set-up steps (see capture.asm).
constexpr std::uint8_t kSetMode = 1, kFont8x8 = 2, kShowPage = 3, kPaintCursorCell = 4, kFillPage = 5,
                       kSetBreakCheck = 6, kHideCursor = 7;

struct DosCell {
    std::uint8_t glyph;
    std::uint8_t attribute;
    friend bool operator==(const DosCell&, const DosCell&) = default;
};

// One of the helper's records.
struct DosRecord {
    static constexpr std::size_t kSize = 64 + 8000;
    static constexpr int kMostRows = 50;
    enum Kind : std::uint8_t { KeyWait = 1, Final = 2 };

    Kind kind = KeyWait;
    int mode = 0, page = 0, bios_rows = 0, columns = 0;
    std::uint16_t cursor_shape = 0;
    int cursor_x = 0, cursor_y = 0;  // 1-based
    int exit_code = 0, exit_kind = 0;
    std::uint32_t break_vector = 0;
    std::uint32_t ticks = 0;
    std::uint16_t pit_count = 0;
    std::uint8_t pit_status = 0;
    bool tick_pending = false;
    int heap_peak = 0;
    int overruns = 0;
    std::vector<int> changed_vectors;
    std::uint16_t start_shape = 0;
    std::uint32_t start_break = 0;
    bool start_break_check = false;  // DOS's BREAK ON before the run
    bool break_check = false;        // and at the record
    std::vector<DosCell> cells;      // 50 rows of 80

    const DosCell& at(int x, int y) const { return cells[static_cast<std::size_t>((y - 1) * 80 + (x - 1))]; }
    bool cursor_hidden() const { return (cursor_shape & 0x6000) == 0x2000; }

    static DosRecord parse(const std::uint8_t* p) {
        auto u16 = [&](int at) { return static_cast<std::uint16_t>(p[at] | (p[at + 1] << 8)); };
        auto u32 = [&](int at) { return static_cast<std::uint32_t>(u16(at) | (std::uint32_t{u16(at + 2)} << 16)); };
        DosRecord r;
        r.kind = static_cast<Kind>(p[0]);
        r.mode = p[1];
        r.page = p[2];
        r.bios_rows = p[3] + 1;
        r.columns = u16(4);
        r.cursor_shape = u16(6);
        r.cursor_x = (u16(8) & 0xFF) + 1;
        r.cursor_y = (u16(8) >> 8) + 1;
        r.exit_code = p[10];
        r.exit_kind = p[11];
        r.break_vector = u32(12);
        r.ticks = u32(16);
        r.pit_count = u16(20);
        r.pit_status = p[22];
        r.tick_pending = p[23] != 0;
        r.heap_peak = u16(24);
        r.overruns = u16(26);
        const int changed = u16(28);
        for (int i = 0; i < changed && i < 8; ++i) r.changed_vectors.push_back(p[30 + i]);
        r.start_shape = u16(38);
        r.start_break = u32(40);
        r.start_break_check = p[44] != 0;
        r.break_check = p[45] != 0;
        for (int i = 0; i < 80 * kMostRows; ++i) r.cells.push_back({p[64 + 2 * i], p[64 + 2 * i + 1]});
        return r;
    }
};

struct DosRun {
    std::vector<DosRecord> key_waits;
    std::optional<DosRecord> final;
    std::string folder;
    // DOSBox's own costs, from wait4.
    double wall_seconds = 0;
    double cpu_seconds = 0;  // user and system
    long max_rss_kb = 0;
};

// The emulated time from one record to a later one, in milliseconds, on the
// PC's clock: its tick count and the timer chip's place in the tick.
inline double emulated_ms(const DosRecord& from, const DosRecord& to) {
    auto into = [](const DosRecord& r) {
        dos::PitReading reading;
        reading.status = r.pit_status;
        reading.count = r.pit_count;
        return dos::clocks_into_tick(reading) + (r.tick_pending ? dos::kClocksPerTick : 0);
    };
    const std::uint32_t clocks = (to.ticks - from.ticks) * dos::kClocksPerTick + into(to) - into(from);
    return clocks * 1000.0 / dos::kPitHz;
}

// Runs the program (`program`, copied in as AHN.COM) under the helper in
// DOSBox with the script; `stdin_bytes`, when given, is a file DOS
// redirects the helper's (and so the program's) standard input from.
inline DosRun run_in_dosbox(const std::string& where, const std::string& program, const std::string& helper,
                            const DosScript& script, const std::string& machine = "svga_s3",
                            const std::optional<std::string>& stdin_bytes = std::nullopt) {
    namespace fs = std::filesystem;
    const std::string folder = fs::absolute(where).string();  // DOSBox mounts it, HOME is it
    fs::remove_all(folder);
    fs::create_directories(folder + "/c");
    fs::copy_file(program, folder + "/c/AHN.COM");
    fs::copy_file(helper, folder + "/c/CAPTURE.COM");
    {
        std::ofstream out(folder + "/c/SCRIPT.BIN", std::ios::binary);
        for (auto b : script.setup) out.put(static_cast<char>(b));
        out.put(0);  // the set-up's end
        for (const auto& g : script.groups) {
            if (g.empty() || g.size() > 15) throw std::invalid_argument("a key group holds 1 to 15 keys");
            out.put(static_cast<char>(g.size()));
            for (KeyWord k : g) {
                out.put(static_cast<char>(k & 0xFF));
                out.put(static_cast<char>(k >> 8));
            }
        }
        out.put(0);
    }
    if (stdin_bytes) std::ofstream(folder + "/c/KEYS.TXT", std::ios::binary) << *stdin_bytes;
    {
        // Fixed cycles on the plain core: cycles=max is not deterministic.
        // No sound, no EMS or XMS, nothing on the serial ports.
        std::ofstream conf(folder + "/dosbox.conf");
        conf << "[sdl]\noutput=surface\n"
             << "[dosbox]\nmachine=" << machine << "\nmemsize=16\ncaptures=" << folder << "/capture\n"
             << "[render]\nframeskip=0\n"
             << "[cpu]\ncore=normal\ncputype=auto\ncycles=fixed 20000\n"
             << "[mixer]\nnosound=true\n"
             << "[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n"
             << "[sblaster]\nsbtype=none\n[gus]\ngus=false\n[midi]\nmpu401=none\n"
             << "[joystick]\njoysticktype=none\n"
             << "[serial]\nserial1=disabled\nserial2=disabled\nserial3=disabled\nserial4=disabled\n"
             << "[dos]\nxms=false\nems=false\numb=false\nkeyboardlayout=none\n"
             << "[autoexec]\n@echo off\nmount c \"" << folder << "/c\"\nc:\n"
             << (stdin_bytes ? "CAPTURE.COM < KEYS.TXT\n" : "CAPTURE.COM\n") << "exit\n";
    }
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        setenv("HOME", folder.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        const std::string log = folder + "/dosbox.log";
        if (!freopen(log.c_str(), "w", stdout) || !freopen(log.c_str(), "a", stderr)) _exit(126);
        if (!freopen("/dev/null", "r", stdin)) _exit(126);
        const std::string conf = folder + "/dosbox.conf";
        execlp("dosbox", "dosbox", "-conf", conf.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // A run that never ends is ended: the test then fails on what is missing.
    int status = 0;
    struct rusage usage {};
    const auto give_up = started + std::chrono::seconds(120);
    while (wait4(pid, &status, WNOHANG, &usage) == 0) {
        if (std::chrono::steady_clock::now() > give_up) {
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    DosRun run;
    run.folder = folder;
    run.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    run.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.max_rss_kb = usage.ru_maxrss;
    std::ifstream in(folder + "/c/SCREENS.BIN", std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    for (std::size_t at = 0; at + DosRecord::kSize <= bytes.size(); at += DosRecord::kSize) {
        DosRecord r = DosRecord::parse(bytes.data() + at);
        if (r.kind == DosRecord::Final) run.final = r;
        else
            run.key_waits.push_back(std::move(r));
    }
    return run;
}

}  // namespace ahn::test
