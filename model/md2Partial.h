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

// A keyframe's record as the file holds it, for a pass that reads the packed bytes itself rather than decoding
// them: scale and translate in the file's axes, and four bytes a vertex (x, y and z in the file's axes, then the
// normal's index).
struct Md2PackedFrame {
    float scale[3] = {};
    float translate[3] = {};
    const uint8_t* vertices = nullptr;
};

// The program's coordinate on axis from the packed byte of its file axis: byte * scale + translate in single
// precision, negated for z. The one way the format's bytes become coordinates: decodeKeyframe decodes with it.
inline float md2PackedCoordinate(const Md2PackedFrame& frame, int axis, uint8_t byte)
{
    const int file = md2PackedByteOf(axis);
    const float value = md2DecodedCoordinate(byte, frame.scale[file], frame.translate[file]);
    return axis == 2 ? -value : value;
}

// Keyframe frame's record from the kept bytes; false when the model kept no bytes or frame is outside it.
bool packedKeyframe(const Md2Model& model, int32_t frame, Md2PackedFrame& out);

// Gives keyframe frame its vertices from the kept bytes unless it has them; false when it has none and cannot
// (no bytes kept, no memory, frame outside the model).
bool decodeKeyframe(Md2Model& model, int32_t frame);
