# The capture helper the DOSBox runs use (capture.asm), assembled by nasm:
# AHN_DOS_CAPTURE is the .COM, dos_capture the target that writes it.
# Without nasm it is empty, and the DOSBox tests are skipped.
find_program(NASM nasm)
if(NASM)
  set(AHN_DOS_CAPTURE ${CMAKE_BINARY_DIR}/testing/CAPTURE.COM)
  add_custom_command(OUTPUT ${AHN_DOS_CAPTURE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/testing
    COMMAND ${NASM} -f bin -o ${AHN_DOS_CAPTURE} ${CMAKE_CURRENT_LIST_DIR}/capture.asm
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/capture.asm)
  add_custom_target(dos_capture DEPENDS ${AHN_DOS_CAPTURE})
else()
  set(AHN_DOS_CAPTURE "")
  add_custom_target(dos_capture)
endif()
# The ahn.com make dos writes; line_feed.com and the rest lie beside it.
set(AHN_DOS_COM "" CACHE FILEPATH "The ahn.com the DOSBox runs use")
