// Preparation passes run after loading: reverse every triangle's winding (once, for the whole model), then
// rebuild smooth per-vertex normals from each keyframe's own geometry, for every keyframe at once or for each as it
// is first drawn. GL-free.
#pragma once

#include "model/md2.h"

void flipWinding(Md2Model* model);
Vec3 faceNormal(const Md2Model* model, const Md2Triangle& triangle, int32_t frameIndex);
void normalize(Vec3& vector);
// Every keyframe's normals, rebuilt whatever they were; keyframes are independent, so a large model's are shared
// among up to workers threads (the same normals however many).
void computeVertexNormals(Md2Model* model, int workers = 1);
// Keyframe frameIndex's normals, rebuilt unless they already are, its vertices decoded first in a model loaded on
// demand (md2Partial.h); an index outside the model's keyframes is ignored. A keyframe prepared this way holds
// exactly what computeVertexNormals gives it, so a run may prepare only the keyframes it draws, when it first draws
// them. Winding must be flipped first.
void prepareKeyframe(Md2Model& model, int32_t frameIndex);
