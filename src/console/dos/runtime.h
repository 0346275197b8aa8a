// The little of a C and C++ runtime the program needs on DOS, written for
// it: the memory and string functions the compiler calls, atexit and exit,
// operator new and delete over a heap below the stack, and the failures
// that end the program with one line.
#pragma once

#include <cstdint>

namespace ahn::dos {

// Writes the line (and a line break) to standard error, which DOS does not
// redirect, and ends the program with status 1 after the atexit functions.
[[noreturn]] void fail(const char* line);

// The most of the heap in use at once, in bytes.
extern "C" std::uint16_t ahn_heap_peak;

}  // namespace ahn::dos
