// One skin for the whole model: every material's base-colour texture packed into one picture of the skin size,
// a material without one as a patch of its colour, and every corner's (u, v) turned into skin pixels. Also the
// skin's PCX form is image/pcx.h's. GL-free.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/posedMesh.h"

// Packs mesh's materials into mesh.skin at width x height (0 x 0: the one texture's own size, the largest
// texture's when there are several, 256 x 256 without any), and sets texCoordsInPixels. With one texture and
// nothing else, coordinates outside 0-1 stay as pixels beyond the edge, as a wrapping texture repeats; with
// several, such a coordinate is an error naming the material. A mesh already in pixels (an MD2 model) has its
// coordinates scaled to a new size. False with the reason.
bool packSkin(PosedMesh& mesh, int32_t width, int32_t height, std::string& reason);
