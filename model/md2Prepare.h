// Preparation passes run after loading: reverse every triangle's winding (once, for the whole model), then
// rebuild smooth per-vertex normals from each keyframe's own geometry, for every keyframe at once or for each as it
// is first drawn. GL-free.
#pragma once

#include "model/md2.h"

void flipWinding(Md2Model* model);
Vec3 faceNormal(const Md2Model* model, const Md2Triangle& triangle, int32_t frameIndex);
void normalize(Vec3& vector);
// Every keyframe's normals, rebuilt whatever they were.
void computeVertexNormals(Md2Model* model);
// Keyframe frameIndex's normals, rebuilt unless they already are, its vertices decoded first in a model loaded on
// demand (md2Partial.h); an index outside the model's keyframes is ignored. A keyframe prepared this way holds
// exactly what computeVertexNormals gives it, so a run may prepare only the keyframes it draws, when it first draws
// them. Winding must be flipped first.
void prepareKeyframe(Md2Model& model, int32_t frameIndex);
// prepareKeyframe for every keyframe; keyframes are independent, so a large model's are shared among up to workers
// threads, which give the same vertices and normals however many they are. False when some keyframe could not be
// decoded (no memory for it).
bool prepareEveryKeyframe(Md2Model& model, int workers);
