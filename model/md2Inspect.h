// Opening a model to report on it (--info, --check): every check the loader makes and the frames' names, but no
// vertex decoded, since a report reads none. Decoding every keyframe is most of a load, in time and in memory
// first touched. GL-free.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/md2.h"

// As parseMd2Model, refusing exactly what it refuses with the same fault, but each frame holds its name alone:
// its vertices stay absent (null), so nothing may draw, blend or frame the model.
Md2Model* parseMd2ModelNamesOnly(const uint8_t* bytes, size_t size, Md2Fault* fault = nullptr);
