// Loading part of a model: a report's load (--info, --check), which decodes no vertex, and a picture's, which keeps
// the file and decodes each keyframe when it is first used, so a thumbnail of a model of a thousand keyframes
// decodes the one it draws. Every check the whole load makes is made either way. GL-free.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/fileBytes.h"
#include "model/md2.h"

// As parseMd2Model, refusing exactly what it refuses with the same fault, but each frame holds its name alone:
// its vertices stay absent (null), so nothing may draw, blend or frame the model.
Md2Model* parseMd2ModelNamesOnly(const uint8_t* bytes, size_t size, Md2Fault* fault = nullptr);

// The same, keeping the file's bytes in the model (file is taken, whether or not it loads): each keyframe's
// vertices stay absent until decodeKeyframe gives them, and decode exactly as parseMd2Model decodes them.
Md2Model* parseMd2ModelOnDemand(FileBytes&& file, Md2Fault* fault = nullptr);

// Keyframe frame's vertices decoded from the kept bytes into out (numVertices of them), leaving the model as it
// is: for a pass over many keyframes that keeps none (framing a run). False when the model kept no bytes or
// frame is outside its keyframes.
bool decodeKeyframeInto(const Md2Model& model, int32_t frame, ModelVertex* out);

// Gives keyframe frame its vertices from the kept bytes unless it has them; false when it has none and cannot
// (no bytes kept, no memory, frame outside the model).
bool decodeKeyframe(Md2Model& model, int32_t frame);
