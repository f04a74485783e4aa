# The Windows executable: the Win32/WGL shell over the shared libraries, with icon resource 101.
# Cross-built through cmake/mingw-w64.cmake; the icon and the default assets come from a host build's generators.
enable_language(RC)

set(BREVANT_HOST_BUILD_DIR "${CMAKE_SOURCE_DIR}/build" CACHE PATH
  "Host build folder whose generators wrote brevant.ico, tris.md2 and font.tga")
if(NOT EXISTS ${BREVANT_HOST_BUILD_DIR}/CMakeCache.txt)
  message(FATAL_ERROR "No host build in ${BREVANT_HOST_BUILD_DIR}: the generators of the icon and the assets run "
    "there. `make windows` makes one first; or set BREVANT_HOST_BUILD_DIR.")
endif()

# Copies beside the executable, so it runs from its own folder as the Linux viewer does from its.
set(brevant_windows_files)
foreach(file brevant.ico tris.md2 font.tga builtinFont.cpp)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${file}
    COMMAND ${CMAKE_COMMAND} -E copy ${BREVANT_HOST_BUILD_DIR}/${file} ${CMAKE_BINARY_DIR}/${file}
    DEPENDS ${BREVANT_HOST_BUILD_DIR}/${file}
    COMMENT "Copying ${file} from the host build")
  list(APPEND brevant_windows_files ${CMAKE_BINARY_DIR}/${file})
endforeach()
add_custom_target(windows_assets ALL DEPENDS ${brevant_windows_files})

add_executable(brevant WIN32
  app/win32/winMain.cpp
  app/win32/winPlatform.cpp
  app/win32/winClock.cpp
  app/win32/winViewer.cpp
  ${CMAKE_BINARY_DIR}/builtinFont.cpp
  res/brevant.rc)
target_link_libraries(brevant PRIVATE brevant_gl opengl32 glu32 gdi32 user32 shell32)
# windres looks for the icon named in the script in the include folders.
target_include_directories(brevant PRIVATE ${CMAKE_BINARY_DIR})
set_source_files_properties(res/brevant.rc PROPERTIES OBJECT_DEPENDS ${CMAKE_BINARY_DIR}/brevant.ico)
# One self-contained .exe: no libgcc, libstdc++ or winpthread DLLs to ship beside it.
target_link_options(brevant PRIVATE -static-libgcc -static-libstdc++ -static)
add_dependencies(brevant windows_assets)

# The .md2 thumbnail handler for Explorer: a COM in-process server over the viewer's own drawing code. Its class is
# set here alone, for the DLL, which writes its own keys (the installer asks it to, through regsvr32).
set(BREVANT_THUMBNAIL_CLSID "{3F5D5351-B50E-4BEA-A021-EA818DB5479A}")
add_library(brevant_thumbnails MODULE
  app/win32/thumbnails/thumbnailProvider.cpp
  app/win32/thumbnails/thumbnailRegistry.cpp
  app/win32/thumbnails/thumbnailPicture.cpp
  app/win32/thumbnails/hiddenContext.cpp
  app/framebuffer.cpp
  app/win32/thumbnails/thumbnailPlatform.cpp
  app/win32/winClock.cpp
  app/win32/thumbnails/brevant-thumbnails.def)
set_target_properties(brevant_thumbnails PROPERTIES OUTPUT_NAME brevant-thumbnails PREFIX "")
target_compile_definitions(brevant_thumbnails PRIVATE BREVANT_THUMBNAIL_CLSID=L"${BREVANT_THUMBNAIL_CLSID}")
target_link_libraries(brevant_thumbnails PRIVATE brevant_gl opengl32 glu32 gdi32 user32 ole32 uuid advapi32)
# One file, as the executable: Explorer loads it with nothing beside it.
target_link_options(brevant_thumbnails PRIVATE -static-libgcc -static-libstdc++ -static)

# What the Windows tests run under Wine: loads the thumbnail handler as Explorer does.
if(BREVANT_TESTS)
  add_executable(thumbnail_probe tests/win32/thumbnailProbe.cpp)
  set_target_properties(thumbnail_probe PROPERTIES OUTPUT_NAME thumbnailProbe)
  target_link_libraries(thumbnail_probe PRIVATE ole32 uuid shlwapi gdi32 advapi32)
  target_link_options(thumbnail_probe PRIVATE -municode -static-libgcc -static-libstdc++ -static)
endif()

# The installer, brevant-VERSION-win64-setup.exe in packages/ (`make package`): NSIS from Debian's archive, run on the
# files `cmake --install` stages. Tests run the same script into folders of their own.
find_program(BREVANT_MAKENSIS makensis)
configure_file(packaging/windows/makeInstaller.cmake.in ${CMAKE_BINARY_DIR}/makeInstaller.cmake @ONLY)
add_custom_target(installer
  COMMAND ${CMAKE_COMMAND} -P ${CMAKE_BINARY_DIR}/makeInstaller.cmake
  DEPENDS brevant brevant_thumbnails windows_assets
  VERBATIM)
