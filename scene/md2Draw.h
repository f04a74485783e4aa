// Drawing a loaded MD2 model with GL: one keyframe, or any posed vertices, as immediate-mode triangles.
#pragma once

#include <cstdint>

#include "model/md2.h"

// Draws keyframe frameIndex as lit triangles; an index outside the model's frames draws nothing.
void drawModelFrame(const Md2Model* model, int32_t frameIndex);

// Draws the model's triangles over the given vertices (numVertices of them), texture coordinates divided by the
// skin size given.
void drawModelVertices(const Md2Model& model, const ModelVertex* vertices, float skinWidth, float skinHeight);
