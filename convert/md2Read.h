// An MD2 model as the neutral keyframed mesh, so it can be written anew: positions back in the file's axes,
// triangles and texture coordinates as the file holds them, its own normals and skin name. GL-free.
#pragma once

#include <string>
#include <vector>

#include "convert/posedMesh.h"
#include "model/md2.h"

// The model's keyframes: every run, or only the runs animations names (without case), in that order, each listed
// in mesh.runs. False with the reason when a run is not there (then *noAnimation, when given, is set) or the model
// has nothing to write.
bool md2ToPosedMesh(const Md2Model& model, const std::vector<std::string>& animations, PosedMesh& mesh,
                    std::string& reason, bool* noAnimation = nullptr);
