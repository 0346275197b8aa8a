# The DOS program (cmake/dos-m16.cmake): the unchanged screens, console
# and screen model over the DOS backend, linked into one segment and written
# out as ahn.com.

enable_language(ASM)
add_compile_options(-Werror)
set(AHN_DOS_DIR ${CMAKE_CURRENT_SOURCE_DIR}/src/console/dos)
# The console and its DOS backend, for the program and the test program.
add_library(ahn_dos_console STATIC
  src/console/console.cpp
  src/console/screen.cpp
  src/console/dos/start.S
  src/console/dos/runtime.cpp
  src/console/dos/pit_clock.cpp
  src/console/dos/dos_console.cpp
  src/console/dos/platform.cpp
)
target_include_directories(ahn_dos_console PUBLIC src)
# The runtime's own loops must stay loops, not calls to memcpy and memset.
set_source_files_properties(src/console/dos/runtime.cpp PROPERTIES COMPILE_OPTIONS -fno-tree-loop-distribute-patterns)

# name.com from the sources; freestanding, main is a function like any
# other, which would be asked for a declaration.
function(ahn_dos_program name main_source)
  add_executable(${name} ${main_source})
  target_link_libraries(${name} PRIVATE ahn_dos_console)
  set_source_files_properties(${main_source} PROPERTIES COMPILE_OPTIONS -Wno-missing-declarations)
  target_link_options(${name} PRIVATE -Wl,--undefined=_start -T ${AHN_DOS_DIR}/dos.ld -Wl,-Map,${CMAKE_BINARY_DIR}/${name}.map)
  set_target_properties(${name} PROPERTIES SUFFIX ".elf" LINK_DEPENDS ${AHN_DOS_DIR}/dos.ld)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:${name}> ${CMAKE_BINARY_DIR}/${name}.com
    COMMENT "Writing ${name}.com")
endfunction()

ahn_dos_program(ahn src/ahn.cpp)
# For the DOSBox tests: what no run of the program reaches, and a chain of
# waits with much drawing between them.
ahn_dos_program(line_feed tests/dos/line_feed.cpp)
target_include_directories(line_feed PRIVATE tests)
ahn_dos_program(chained_waits tests/dos/chained_waits.cpp)
target_include_directories(chained_waits PRIVATE tests)
