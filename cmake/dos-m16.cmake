# Building the DOS program, build/dos/ahn.com, with Debian's own g++ and
# binutils (g++-multilib for the 32-bit headers):
#   cmake -S . -B build/dos -DCMAKE_TOOLCHAIN_FILE=cmake/dos-m16.cmake
# -m16 makes 16-bit real-mode code that uses the 386's 32-bit registers;
# -march=i386 keeps out the later instructions (cmov, SSE) that a 386 and
# DOSBox lack.  GNU ld places everything in one segment from 0x100 and
# objcopy writes the flat image that DOS loads as a .COM.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(AHN_DOS ON CACHE BOOL "Build the DOS program" FORCE)

find_program(CMAKE_CXX_COMPILER NAMES g++ REQUIRED)
find_program(CMAKE_ASM_COMPILER NAMES gcc REQUIRED)
find_program(CMAKE_OBJCOPY NAMES objcopy REQUIRED)

set(AHN_DOS_FLAGS "-m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables \
-fno-unwind-tables -fno-pic -fno-stack-protector -fno-threadsafe-statics -fno-builtin \
-mpreferred-stack-boundary=2 -ffunction-sections -fdata-sections")
set(CMAKE_CXX_FLAGS_INIT "${AHN_DOS_FLAGS}")
set(CMAKE_ASM_FLAGS_INIT "-m16")
set(CMAKE_CXX_FLAGS_RELEASE_INIT "-Os")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m16 -nostdlib -static -Wl,-m,elf_i386 -Wl,--gc-sections -Wl,--build-id=none -Wl,--no-warn-rwx-segments -Wl,--fatal-warnings")
# The compiler cannot link a test program without the project's runtime.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
