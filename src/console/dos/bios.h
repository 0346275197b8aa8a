// The PC as the DOS program reaches it: software interrupts into the BIOS
// and DOS, memory outside the program's own segment, and I/O ports.  Each
// is a few instructions of inline assembly; nothing here keeps state.
#pragma once

#include <cstdint>

namespace ahn::dos {

// The registers a call takes and gives back, and the carry flag, which DOS
// sets on an error and int 16h's key check leaves in the zero flag instead.
struct Registers {
    std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
    bool carry = false;
    bool zero = false;
};

// int n with these registers.  BP is saved around the call: some BIOSes do
// not keep it, and ES is saved because the compiled code takes it to be DS.
template <int N>
inline void interrupt(Registers& r) {
    asm volatile(
        "pushl %%ebp\n\t"
        "pushw %%es\n\t"
        "int %[n]\n\t"
        "popw %%es\n\t"
        "popl %%ebp\n\t"
        "setc %[carry]\n\t"
        "setz %[zero]"
        : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), [carry] "=qm"(r.carry), [zero] "=qm"(r.zero)
        : [n] "i"(N)
        : "cc", "memory", "esi", "edi");
}

inline Registers call(int ah_al, std::uint16_t bx = 0, std::uint16_t cx = 0, std::uint16_t dx = 0) {
    Registers r;
    r.ax = static_cast<std::uint16_t>(ah_al);
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    return r;
}

inline Registers video(int ah_al, std::uint16_t bx = 0, std::uint16_t cx = 0, std::uint16_t dx = 0) {
    Registers r = call(ah_al, bx, cx, dx);
    interrupt<0x10>(r);
    return r;
}

inline Registers keyboard(int ah_al) {
    Registers r = call(ah_al);
    interrupt<0x16>(r);
    return r;
}

inline Registers dos_call(int ah_al, std::uint16_t bx = 0, std::uint16_t cx = 0, std::uint16_t dx = 0) {
    Registers r = call(ah_al, bx, cx, dx);
    interrupt<0x21>(r);
    return r;
}

// A word or byte at segment:offset, through FS, which the compiled code
// never uses.
inline std::uint16_t peek16(std::uint16_t segment, std::uint16_t offset) {
    std::uint16_t value;
    asm volatile("mov %1, %%fs\n\tmovw %%fs:(%2), %0"
                 : "=r"(value)
                 : "r"(segment), "r"(static_cast<std::uint32_t>(offset))
                 : "memory");
    return value;
}

inline std::uint8_t peek8(std::uint16_t segment, std::uint16_t offset) {
    return static_cast<std::uint8_t>(peek16(segment, offset) & 0xFF);
}

inline std::uint32_t peek32(std::uint16_t segment, std::uint16_t offset) {
    std::uint32_t value;
    asm volatile("mov %1, %%fs\n\tmovl %%fs:(%2), %0"
                 : "=r"(value)
                 : "r"(segment), "r"(static_cast<std::uint32_t>(offset))
                 : "memory");
    return value;
}

inline void poke16(std::uint16_t segment, std::uint16_t offset, std::uint16_t value) {
    asm volatile("mov %0, %%fs\n\tmovw %1, %%fs:(%2)"
                 :
                 : "r"(segment), "r"(value), "r"(static_cast<std::uint32_t>(offset))
                 : "memory");
}

inline std::uint8_t in8(std::uint16_t port) {
    std::uint8_t value;
    asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

inline void out8(std::uint16_t port, std::uint8_t value) { asm volatile("outb %0, %1" : : "a"(value), "Nd"(port)); }

inline void disable_interrupts() { asm volatile("cli" ::: "memory"); }
inline void enable_interrupts() { asm volatile("sti" ::: "memory"); }

// The BIOS data area's segment.
constexpr std::uint16_t kBiosData = 0x40;

}  // namespace ahn::dos
