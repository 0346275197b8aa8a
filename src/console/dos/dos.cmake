# The DOS program (cmake/dos-m16.cmake): the unchanged screens, console
# and screen model over the DOS backend, linked into one segment and written
# out as ahn.com.

enable_language(ASM)
add_compile_options(-Werror)
set(AHN_DOS_DIR ${CMAKE_CURRENT_SOURCE_DIR}/src/console/dos)
add_executable(ahn
  src/ahn.cpp
  src/console/console.cpp
  src/console/screen.cpp
  src/console/dos/start.S
  src/console/dos/runtime.cpp
  src/console/dos/pit_clock.cpp
  src/console/dos/dos_console.cpp
  src/console/dos/platform.cpp
)
target_include_directories(ahn PRIVATE src)
# Freestanding, main is a function like any other, which would be asked for
# a declaration.
set_source_files_properties(src/ahn.cpp PROPERTIES COMPILE_OPTIONS -Wno-missing-declarations)
# The runtime's own loops must stay loops, not calls to memcpy and memset.
set_source_files_properties(src/console/dos/runtime.cpp PROPERTIES COMPILE_OPTIONS -fno-tree-loop-distribute-patterns)
target_link_options(ahn PRIVATE -T ${AHN_DOS_DIR}/dos.ld -Wl,-Map,${CMAKE_BINARY_DIR}/ahn.map)
set_target_properties(ahn PROPERTIES SUFFIX ".elf" LINK_DEPENDS ${AHN_DOS_DIR}/dos.ld)
add_custom_command(TARGET ahn POST_BUILD
  COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:ahn> ${CMAKE_BINARY_DIR}/ahn.com
  COMMENT "Writing ahn.com")
