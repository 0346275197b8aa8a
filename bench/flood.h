// Floods of input on the information page: many bytes typed or pasted at
// once, and what they cost the program in CPU time before it is idle again
// with the right screen.
#pragma once

#include <string>
#include <vector>

#include "scenario.h"

namespace ahn::bench {

struct FloodCase {
    std::string name;
    std::string input;  // written to the terminal at once, from a thread of its own
    VtScreen want;      // the information page once it is all taken
    double target_cpu_s = 0;
};

// The cases: 100 kB of an ignored key, 1 MiB of NUL, 1 MiB of an OSC body
// that never ends, and 100,000 presses of "2" then as many of "8".
std::vector<FloodCase> flood_cases(const ExpectedScreens& expected);

struct FloodResult {
    std::string error;      // the program failed before the flood
    bool finished = false;  // idle, every byte taken, within the time allowed
    bool right_view = false;
    double cpu_s = 0;  // the program's CPU time from the flood's start until it was idle again
    double wall_s = 0;
};

FloodResult run_flood(const std::string& binary, const ExpectedScreens& expected, const FloodCase& flood);

// A flood that has not been taken by then counts as not finished.
inline constexpr int kFloodTimeoutMs = 20000;

}  // namespace ahn::bench
