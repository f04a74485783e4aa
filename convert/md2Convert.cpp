// The MD2 conversion from start to end; see md2Convert.h.
#include "convert/md2Convert.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/fileBytes.h"
#include "convert/gltfRead.h"
#include "convert/md2Read.h"
#include "convert/objRead.h"
#include "convert/skinPack.h"
#include "model/exportMesh.h"

namespace {

std::string lowerExtension(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return std::string();
    }
    std::string extension = path.substr(dot);
    for (char& c : extension) {
        c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    return extension;
}

std::string withThousands(long long value)
{
    std::string digits = std::to_string(value < 0 ? -value : value);
    for (int at = int(digits.size()) - 3; at > 0; at -= 3) {
        digits.insert(size_t(at), ",");
    }
    return (value < 0 ? "-" : "") + digits;
}

bool readModel(const ConvertInput& input, const Md2ExportOptions& options, PosedMesh& mesh, std::string& reason)
{
    const std::string extension = lowerExtension(input.path);
    if (extension == ".gltf" || extension == ".glb") {
        GltfReadOptions read;
        read.fps = options.fps;
        read.animation = options.animation;
        return readGltfModel(input.source, input.path, read, mesh, reason);
    }
    if (extension == ".obj") {
        return readObjModel(input.source, input.path, mesh, reason);
    }
    if (extension == ".md2") {
        Md2Fault fault;
        Md2Model* model = readMd2Model(input.source, input.path, &fault);
        if (model == nullptr) {
            reason = fault.text;
            return false;
        }
        const bool read = md2ToPosedMesh(*model, options.animation, mesh, reason);
        freeMd2Model(model);
        return read;
    }
    reason = "not a model to make MD2 from: .glb, .gltf, .obj or .md2";
    return false;
}

// The first keyframe's extent along Z, the MD2's up.
float firstHeight(const PosedMesh& mesh)
{
    float low = INFINITY;
    float high = -INFINITY;
    for (int32_t v = 0; v < mesh.vertexCount; ++v) {
        low = std::min(low, mesh.positions[size_t(v)].z);
        high = std::max(high, mesh.positions[size_t(v)].z);
    }
    return high > low ? high - low : 0.0f;
}

std::string formatNumber(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", value);
    return text;
}

bool writeThroughTemporary(const std::string& path, const std::vector<uint8_t>& bytes, std::string& reason)
{
    const std::string temporary = path + ".tmp";
    FILE* file = openFileForWriting(temporary.c_str());
    if (file == nullptr) {
        reason = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed || !replaceFile(temporary.c_str(), path.c_str())) {
        reason = "cannot write " + path + ": " + std::strerror(errno);
        removeFile(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace

std::vector<std::string> md2EngineWarnings(int32_t vertices, int32_t triangles, int32_t keyframes, int32_t skinWidth,
                                           int32_t skinHeight)
{
    (void)skinWidth;
    std::vector<std::string> warnings;
    if (vertices > 2048) {
        warnings.push_back(withThousands(vertices) +
                           " vertices, over the 2,048 the original Quake II loads (MAX_VERTS); simplify the mesh");
    }
    if (triangles > 4096) {
        warnings.push_back(withThousands(triangles) +
                           " triangles, over the 4,096 the original Quake II loads (MAX_TRIANGLES); simplify the mesh");
    }
    if (keyframes > 512) {
        warnings.push_back(withThousands(keyframes) +
                           " keyframes, over the 512 the original Quake II loads (MAX_FRAMES); fewer with --fps 5 or "
                           "one run with --anim NAME");
    }
    if (skinHeight > 480) {
        warnings.push_back("a skin " + withThousands(skinHeight) +
                           " pixels tall, over the 480 the original Quake II renderer draws; --skin-size 256x256");
    }
    return warnings;
}

Md2ExportResult convertToMd2(const ConvertInput& input, const Md2ExportOptions& options)
{
    Md2ExportResult result;
    if (options.scale < 0.0 || options.height < 0.0 || !std::isfinite(options.scale) ||
        !std::isfinite(options.height)) {
        result.reason = "--scale and --height must be above 0";
        return result;
    }
    PosedMesh mesh;
    if (!readModel(input, options, mesh, result.reason)) {
        return result;
    }

    // Units: a scale given, or the one that makes the first keyframe as tall as asked; else the model's own.
    const float height = firstHeight(mesh);
    double scale = options.scale > 0.0 ? options.scale : 1.0;
    if (options.height > 0.0) {
        if (height <= 0.0f) {
            result.reason = "the model is flat, so --height cannot size it";
            return result;
        }
        scale = options.height / double(height);
    } else if (options.scale <= 0.0 && lowerExtension(input.path) != ".md2") {
        result.note = "the model is " + formatNumber(height) +
                      " units tall, written in its own units; a Quake II character stands about 56: --height 56" +
                      (height > 0.0f ? " or --scale " + formatNumber(56.0 / double(height)) : std::string());
    }
    if (scale != 1.0) {
        for (Vec3& p : mesh.positions) {
            p = {float(p.x * scale), float(p.y * scale), float(p.z * scale)};
        }
    }

    if (!packSkin(mesh, options.skinWidth, options.skinHeight, result.reason)) {
        return result;
    }

    // The skin picture, as PCX in the palette given or as PNG.
    std::string extension = ".png";
    if (!options.palettePath.empty()) {
        FileBytes file;
        FileReadFault fault;
        uint8_t palette[768];
        if (!readSourceFile(input.source, options.palettePath, uint64_t{64} << 20, file, fault)) {
            result.reason = options.palettePath + ": " + fault.text;
            return result;
        }
        std::string why;
        if (!readPcxPalette(file.bytes.get(), file.size, palette, why)) {
            result.reason = options.palettePath + ": " + why;
            return result;
        }
        extension = ".pcx";
        if (mesh.skin.width > 0) {
            result.skinFile = encodePalettedPcx(mesh.skin, palette);
        }
    } else if (mesh.skin.width > 0 &&
               !encodePng(mesh.skin.pixels.get(), mesh.skin.width, mesh.skin.height, result.skinFile)) {
        result.reason = "the skin could not be encoded as PNG";
        return result;
    }
    result.skinName = options.skinName;
    if (result.skinName.empty()) {
        result.skinName =
            !mesh.skinName.empty() && mesh.skin.width == 0 ? mesh.skinName : exportStem(options.outputPath) + extension;
    }
    if (result.skinName.size() > 63) {
        result.reason = "the skin name \"" + result.skinName.substr(0, 80) + "\" is over the 63 bytes a file holds";
        return result;
    }

    Md2WriteOptions write;
    write.sharedBox = options.sharedBox;
    write.skinName = result.skinName;
    if (!writeMd2(mesh, write, result.md2, result.stats, result.reason)) {
        return result;
    }
    result.skinWidth = mesh.skinWidth;
    result.skinHeight = mesh.skinHeight;
    result.warnings = md2EngineWarnings(result.stats.vertices, result.stats.triangles, result.stats.keyframes,
                                        mesh.skinWidth, mesh.skinHeight);
    char largest[32];
    std::snprintf(largest, sizeof largest, "%.4g", double(result.stats.largestError));
    auto counted = [](int32_t count, const char* one, const char* many) {
        return withThousands(count) + " " + (count == 1 ? one : many);
    };
    result.summary = counted(result.stats.keyframes, "keyframe", "keyframes") + ", " +
                     counted(result.stats.vertices, "vertex", "vertices") + ", " +
                     counted(result.stats.triangles, "triangle", "triangles") + ", skin " +
                     std::to_string(mesh.skinWidth) + "x" + std::to_string(mesh.skinHeight) +
                     ", largest quantisation error " + largest + " units";
    result.ok = true;
    return result;
}

bool writeMd2Export(const Md2ExportResult& result, const std::string& outPath, std::string& reason)
{
    if (!result.ok) {
        reason = result.reason;
        return false;
    }
    std::string skinPath;
    if (!result.skinFile.empty()) {
        const size_t slash = outPath.find_last_of("/\\");
        const size_t nameSlash = result.skinName.find_last_of("/\\");
        skinPath = (slash == std::string::npos ? std::string() : outPath.substr(0, slash + 1)) +
                   (nameSlash == std::string::npos ? result.skinName : result.skinName.substr(nameSlash + 1));
        if (!writeThroughTemporary(skinPath, result.skinFile, reason)) {
            return false;
        }
    }
    if (!writeThroughTemporary(outPath, result.md2, reason)) {
        if (!skinPath.empty()) {
            removeFile(skinPath.c_str());
        }
        return false;
    }
    return true;
}
