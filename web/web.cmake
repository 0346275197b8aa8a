# The WebAssembly build (emcmake cmake ...): the program and the pure console
# core as they are, over the web port, linked into ahn.js and ahn.wasm.  The
# page around them is put together by `make web`.

add_executable(ahn src/ahn.cpp ${AHN_CORE_SOURCES}
  src/console/web/web_port.cpp
  src/console/web/platform.cpp
)
target_include_directories(ahn PRIVATE src)
set(AHN_WEB_FLAGS -Oz -flto)
target_compile_options(ahn PRIVATE ${AHN_WEB_FLAGS} -fno-exceptions -fno-rtti)
target_link_options(ahn PRIVATE ${AHN_WEB_FLAGS}
  -sASYNCIFY
  -sEXIT_RUNTIME=1
  -sMODULARIZE=1
  -sEXPORT_NAME=createAhn
  -sENVIRONMENT=web,worker,node
  -sFILESYSTEM=0
  -sINITIAL_MEMORY=1MB
  -sTOTAL_STACK=64KB
  -sALLOW_MEMORY_GROWTH=0
  -sASYNCIFY_IMPORTS=[ahn_wait_input,ahn_sleep_until]
  # Node is for the tests, which run many programs in one process and keep
  # its end to themselves.
  -sNODEJS_CATCH_EXIT=0
  -sNODEJS_CATCH_REJECTION=0
  --pre-js ${CMAKE_CURRENT_SOURCE_DIR}/web/ahn-bridge.js
  --js-library ${CMAKE_CURRENT_SOURCE_DIR}/web/ahn-library.js
)
set_target_properties(ahn PROPERTIES SUFFIX ".js"
  LINK_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/web/ahn-bridge.js;${CMAKE_CURRENT_SOURCE_DIR}/web/ahn-library.js")
