// An MD2 model as the neutral keyframed mesh, so it can be written anew: positions back in the file's axes,
// triangles and texture coordinates as the file holds them, its own normals and skin name. GL-free.
#pragma once

#include <string>

#include "convert/posedMesh.h"
#include "model/md2.h"

// The model's keyframes (only the run named animation, without case, when that is not empty). False with the
// reason when the run is not there (then *noAnimation, when given, is set) or the model has nothing to write.
bool md2ToPosedMesh(const Md2Model& model, const std::string& animation, PosedMesh& mesh, std::string& reason,
                    bool* noAnimation = nullptr);
