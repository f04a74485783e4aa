// The one compiled copy of stb_image (Debian's libstb-dev): reading skins, limited to their formats and to
// decoding from memory. The Windows build compiles the same file.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_TGA
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
// Messages a user can act on ("Corrupt PNG") rather than the terse internal ones.
#define STBI_FAILURE_USERMSG

#include "stb_image.h"
