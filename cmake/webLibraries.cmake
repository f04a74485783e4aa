# What the browser build links instead of the system's libraries: zlib compiled from Debian's source package
# (scripts/install-deps.sh web unpacks it), and GL as emscripten's legacy emulation over WebGL, which its linker
# brings in by itself, so the GL targets carry no library.
enable_language(C)
set(BREVANT_ZLIB_SOURCE "${CMAKE_SOURCE_DIR}/build-web/sources/zlib" CACHE PATH "Debian's zlib source, unpacked")
if(NOT EXISTS ${BREVANT_ZLIB_SOURCE}/zlib.h)
  message(FATAL_ERROR "No zlib source in ${BREVANT_ZLIB_SOURCE}: `scripts/install-deps.sh web` unpacks it "
    "(`make web` runs it).")
endif()
add_library(brevant_zlib STATIC
  ${BREVANT_ZLIB_SOURCE}/adler32.c ${BREVANT_ZLIB_SOURCE}/compress.c ${BREVANT_ZLIB_SOURCE}/crc32.c
  ${BREVANT_ZLIB_SOURCE}/deflate.c ${BREVANT_ZLIB_SOURCE}/infback.c ${BREVANT_ZLIB_SOURCE}/inffast.c
  ${BREVANT_ZLIB_SOURCE}/inflate.c ${BREVANT_ZLIB_SOURCE}/inftrees.c ${BREVANT_ZLIB_SOURCE}/trees.c
  ${BREVANT_ZLIB_SOURCE}/uncompr.c ${BREVANT_ZLIB_SOURCE}/zutil.c)
set_target_properties(brevant_zlib PROPERTIES LINKER_LANGUAGE C)
target_include_directories(brevant_zlib SYSTEM PUBLIC ${BREVANT_ZLIB_SOURCE})
# Third-party code, whose warnings are not ours to fix.
target_compile_options(brevant_zlib PRIVATE -w)
add_library(ZLIB::ZLIB ALIAS brevant_zlib)
add_library(brevant_web_gl INTERFACE)
add_library(OpenGL::GL ALIAS brevant_web_gl)
add_library(OpenGL::GLU ALIAS brevant_web_gl)
