// The one compiled copy of stb_image_write (Debian's libstb-dev): saved pictures in JPEG, BMP and TGA (PNG goes
// through png.h). The Windows build compiles the same file.
#define STB_IMAGE_WRITE_IMPLEMENTATION
// File names passed to the writer are UTF-8 on Windows too.
#define STBIW_WINDOWS_UTF8

#include "stb_image_write.h"
