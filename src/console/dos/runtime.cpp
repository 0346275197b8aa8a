// The runtime under the program on DOS.  Everything lives in the one 64 KB
// segment: the code and data from 0x100, the heap from the end of the BSS,
// and the stack, which DOS started at the segment's top.

#include "console/dos/runtime.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "console/dos/bios.h"

extern "C" {
// From the linker script and the start code.
extern char _end[];
extern std::uint16_t ahn_stack_top;

// What the compiler calls for static objects with destructors.
int __cxa_atexit(void (*function)(void*), void* argument, void* dso);
void __cxa_pure_virtual();
extern void* __dso_handle;
}

void* __dso_handle = nullptr;

namespace ahn::dos {

namespace {

// The stack's room below its top; the heap stops short of it.
constexpr std::uint16_t kStackBytes = 8192;

// The functions to run at exit, last registered first.
struct ExitFunction {
    void (*function)(void*);  // one of these two
    void (*plain)();
    void* argument;
};
constexpr int kMostExitFunctions = 16;
ExitFunction g_exit_functions[kMostExitFunctions];
int g_exit_count = 0;

std::uint16_t length_of(const char* s) {
    std::uint16_t n = 0;
    while (s[n]) ++n;
    return n;
}

void write_error(const char* s, std::uint16_t n) {
    dos_call(0x4000, 2, n, static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(s)));
}

// The heap: blocks one after another from the end of the BSS, each with a
// header of its size (the header's included) and whether it is in use.
// Freed blocks are merged with the free ones after them when the heap is
// next searched, so a program that takes and gives back small vectors at
// every frame runs in a fixed amount of memory.
struct Block {
    std::uint16_t size;
    std::uint16_t used;
};
constexpr std::uint16_t kHeader = sizeof(Block);

char* g_heap_begin = nullptr;
char* g_heap_top = nullptr;  // the end of the last block
char* g_heap_limit = nullptr;

void start_heap() {
    const auto begin = (reinterpret_cast<std::uintptr_t>(_end) + 3) & ~std::uintptr_t{3};
    g_heap_begin = reinterpret_cast<char*>(begin);
    g_heap_top = g_heap_begin;
    const std::uintptr_t stack_top = ahn_stack_top;
    const std::uintptr_t limit = stack_top > begin + kStackBytes ? stack_top - kStackBytes : begin;
    g_heap_limit = reinterpret_cast<char*>(limit);
}

Block* block_at(char* p) { return reinterpret_cast<Block*>(p); }

void* allocate(std::size_t bytes) {
    if (!g_heap_begin) start_heap();
    if (bytes > 0xF000) fail("AHN: out of memory.");
    const auto need = static_cast<std::uint16_t>(((bytes + 3) & ~std::size_t{3}) + kHeader);
    for (char* p = g_heap_begin; p < g_heap_top; p += block_at(p)->size) {
        Block* b = block_at(p);
        if (b->used) continue;
        while (p + b->size < g_heap_top && !block_at(p + b->size)->used)
            b->size = static_cast<std::uint16_t>(b->size + block_at(p + b->size)->size);
        if (p + b->size == g_heap_top) {
            g_heap_top = p;  // the free run at the end goes back to the heap's top
            break;
        }
        if (b->size < need) continue;
        if (b->size - need >= 2 * kHeader) {
            Block* rest = block_at(p + need);
            rest->size = static_cast<std::uint16_t>(b->size - need);
            rest->used = 0;
            b->size = need;
        }
        b->used = 1;
        return p + kHeader;
    }
    if (g_heap_limit - g_heap_top < need) fail("AHN: out of memory.");
    Block* b = block_at(g_heap_top);
    b->size = need;
    b->used = 1;
    g_heap_top += need;
    const auto in_use = static_cast<std::uint16_t>(g_heap_top - g_heap_begin);
    if (in_use > ahn_heap_peak) ahn_heap_peak = in_use;
    return reinterpret_cast<char*>(b) + kHeader;
}

void release(void* p) {
    if (!p) return;
    block_at(static_cast<char*>(p) - kHeader)->used = 0;
}

}  // namespace

void fail(const char* line) {
    write_error(line, length_of(line));
    write_error("\r\n", 2);
    std::exit(1);
}

}  // namespace ahn::dos

using namespace ahn::dos;

// The compiler's calls for copies and fills.  They are written as plain
// loops and built with -fno-tree-loop-distribute-patterns, so that the
// compiler does not turn them into calls to themselves.
extern "C" void* memcpy(void* to, const void* from, std::size_t n) {
    auto* d = static_cast<unsigned char*>(to);
    const auto* s = static_cast<const unsigned char*>(from);
    while (n--) *d++ = *s++;
    return to;
}

extern "C" void* memmove(void* to, const void* from, std::size_t n) {
    auto* d = static_cast<unsigned char*>(to);
    const auto* s = static_cast<const unsigned char*>(from);
    if (d < s) {
        while (n--) *d++ = *s++;
    } else {
        while (n) {
            --n;
            d[n] = s[n];
        }
    }
    return to;
}

extern "C" void* memset(void* to, int value, std::size_t n) {
    auto* d = static_cast<unsigned char*>(to);
    while (n--) *d++ = static_cast<unsigned char>(value);
    return to;
}

extern "C" int memcmp(const void* a, const void* b, std::size_t n) {
    const auto* x = static_cast<const unsigned char*>(a);
    const auto* y = static_cast<const unsigned char*>(b);
    for (; n; --n, ++x, ++y)
        if (*x != *y) return *x < *y ? -1 : 1;
    return 0;
}

extern "C" std::size_t strlen(const char* s) {
    std::size_t n = 0;
    while (s[n]) ++n;
    return n;
}

extern "C" int __cxa_atexit(void (*function)(void*), void* argument, void*) {
    if (g_exit_count == kMostExitFunctions) return -1;
    g_exit_functions[g_exit_count++] = {function, nullptr, argument};
    return 0;
}

extern "C" int atexit(void (*function)()) noexcept {
    if (g_exit_count == kMostExitFunctions) return -1;
    g_exit_functions[g_exit_count++] = {nullptr, function, nullptr};
    return 0;
}

extern "C" void exit(int status) noexcept {
    while (g_exit_count > 0) {
        const ExitFunction f = g_exit_functions[--g_exit_count];
        if (f.plain) f.plain();
        else
            f.function(f.argument);
    }
    dos_call(0x4C00 | (status & 0xFF));
    for (;;) {}
}

extern "C" void __cxa_pure_virtual() { fail("AHN: internal error."); }

void* operator new(std::size_t bytes) { return allocate(bytes); }
void* operator new[](std::size_t bytes) { return allocate(bytes); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

// The library's failures, which would throw elsewhere.
namespace std {
void __throw_length_error(const char*) { fail("AHN: out of memory."); }
void __throw_bad_alloc() { fail("AHN: out of memory."); }
void __throw_bad_array_new_length() { fail("AHN: out of memory."); }
}  // namespace std
