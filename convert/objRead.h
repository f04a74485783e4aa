// Wavefront OBJ (with its .mtl and pictures beside it) into the neutral keyframed mesh: one keyframe, polygons
// as fans, each material's diffuse colour and map_Kd picture, in MD2's axes. GL-free; files through a FileSource.
#pragma once

#include <string>

#include "base/fileSource.h"
#include "convert/posedMesh.h"

inline constexpr uint64_t objMaxFileSize = uint64_t{256} << 20;

// Reads path through source; mtllib and map_Kd names are read from path's folder under the same rules as glTF
// URIs (relative, no ".."). False with a one-line reason ("line 12: face index 9 is out of range (4 positions)").
bool readObjModel(const FileSource& source, const std::string& path, PosedMesh& mesh, std::string& reason);

// The same for the OBJ text in memory; files it names are read through source under folder.
bool parseObjModel(const char* text, size_t size, const FileSource& source, const std::string& folder, PosedMesh& mesh,
                   std::string& reason);
