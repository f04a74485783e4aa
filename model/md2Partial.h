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

// A keyframe's record as the kept file holds it, for a pass that reads the packed bytes itself rather than
// decoding them. Axes are the file's: the program's x is the file's x, its y the file's z, and its z the file's y
// negated, each coordinate md2Unpack of its byte.
struct Md2PackedFrame {
    float scale[3] = {};
    float translate[3] = {};
    const uint8_t* vertices = nullptr;  // four bytes a vertex: x, y and z, then the normal's index
};

// The one way a packed byte becomes a coordinate, in single precision, which decodeKeyframe uses too.
inline float md2Unpack(uint8_t byte, float scale, float translate)
{
    return float(byte) * scale + translate;
}

// Keyframe frame's record from the kept bytes; false when the model kept no bytes or frame is outside it.
bool packedKeyframe(const Md2Model& model, int32_t frame, Md2PackedFrame& out);

// Gives keyframe frame its vertices from the kept bytes unless it has them; false when it has none and cannot
// (no bytes kept, no memory, frame outside the model).
bool decodeKeyframe(Md2Model& model, int32_t frame);
