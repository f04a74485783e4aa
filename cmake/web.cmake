# The page: viewer mode compiled with emscripten into index.html, index.js and index.wasm (`make web`, into
# build-web/). GL through emscripten's legacy GL emulation on WebGL 2; the font built into the program comes from
# a host build's generator, as the Windows build takes it.
set(BREVANT_HOST_BUILD_DIR "${CMAKE_SOURCE_DIR}/build" CACHE PATH "Host build folder whose generator wrote builtinFont.cpp")
if(NOT EXISTS ${BREVANT_HOST_BUILD_DIR}/builtinFont.cpp)
  message(FATAL_ERROR "No builtinFont.cpp in ${BREVANT_HOST_BUILD_DIR}: `make web` builds the host assets first; "
    "or set BREVANT_HOST_BUILD_DIR.")
endif()
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/builtinFont.cpp
  COMMAND ${CMAKE_COMMAND} -E copy ${BREVANT_HOST_BUILD_DIR}/builtinFont.cpp ${CMAKE_BINARY_DIR}/builtinFont.cpp
  DEPENDS ${BREVANT_HOST_BUILD_DIR}/builtinFont.cpp
  COMMENT "Copying builtinFont.cpp from the host build")

add_executable(brevant_web app/web/webMain.cpp app/web/webKeys.cpp ${CMAKE_BINARY_DIR}/builtinFont.cpp)
set_target_properties(brevant_web PROPERTIES OUTPUT_NAME index SUFFIX .html
  LINK_DEPENDS "${CMAKE_SOURCE_DIR}/web/shell.html;${CMAKE_SOURCE_DIR}/web/page.js")
target_link_libraries(brevant_web PRIVATE brevant_scene)
# MINIFY_HTML=0: Debian's packaging of the HTML minifier fails at -O1 and above. Nothing is fetched at run time:
# the page, its script and its wasm are the whole download.
target_link_options(brevant_web PRIVATE
  -sLEGACY_GL_EMULATION=1 -sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2
  -sALLOW_MEMORY_GROWTH=1 -sENVIRONMENT=web -sFORCE_FILESYSTEM=1 -sMINIFY_HTML=0
  -sEXPORTED_FUNCTIONS=_main,_brevantOpen,_brevantStatus,_brevantModels,_brevantPress
  -sEXPORTED_RUNTIME_METHODS=FS,ccall,UTF8ToString
  --shell-file ${CMAKE_SOURCE_DIR}/web/shell.html --pre-js ${CMAKE_SOURCE_DIR}/web/page.js)
