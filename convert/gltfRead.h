// glTF 2.0 (.gltf with its buffers and images beside it, or .glb) into the neutral keyframed mesh: the default
// scene's every mesh node posed at each sample time, through node animation, skins and morph targets, in MD2's
// axes. GL-free; every file is read through a FileSource, and every index and size is checked before use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/fileSource.h"
#include "convert/posedMesh.h"

// Caps on what a model may make the reader allocate, each checked before the allocation.
inline constexpr uint64_t gltfMaxFileSize = uint64_t{256} << 20;     // a .glb, a .gltf or one buffer file
inline constexpr uint64_t gltfMaxBufferTotal = uint64_t{512} << 20;  // all buffers together
inline constexpr uint64_t gltfMaxImageFileSize = uint64_t{64} << 20;
inline constexpr uint64_t gltfMaxAccessorValues = uint64_t{1} << 25;  // components over all elements of one accessor
inline constexpr uint64_t gltfMaxEmptyAccessorValues = uint64_t{1} << 20;  // the same without a buffer view (zeros)
inline constexpr uint64_t gltfMaxPoseValues = uint64_t{1} << 24;           // keyframes x posed vertices

struct GltfReadOptions {
    double fps = 10.0;                           // keyframes a second sampled from each animation
    std::vector<std::string> animations;         // only these, in this order (without case); empty for every one
    uint64_t maxPoseValues = gltfMaxPoseValues;  // keyframes x vertices allowed; the fuzzer asks for less
};

// Reads path through source; buffers and images named by relative URIs are read from path's folder. False with a
// one-line reason ("accessor 4 reaches past the end of buffer view 2") when the model is unsound or refused; with
// noAnimation given, it is set when the one reason is that the model has no animation of a name asked for.
bool readGltfModel(const FileSource& source, const std::string& path, const GltfReadOptions& options, PosedMesh& mesh,
                   std::string& reason, bool* noAnimation = nullptr);

// The same for bytes in memory (JSON or GLB, told by the GLB magic); relative URIs are read through source under
// folder ("" for the top, else ending in '/').
bool parseGltfModel(const uint8_t* bytes, size_t size, const FileSource& source, const std::string& folder,
                    const GltfReadOptions& options, PosedMesh& mesh, std::string& reason, bool* noAnimation = nullptr);

// Whether a URI may be read as a file beside the model: relative, without "..", without a scheme, after
// percent-decoding into decoded. False with the reason otherwise.
bool gltfRelativeUri(const std::string& uri, std::string& decoded, std::string& reason);
