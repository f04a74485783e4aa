// The MD2 conversion from start to end; see md2Convert.h.
#include "convert/md2Convert.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/fileBytes.h"
#include "base/names.h"
#include "base/png.h"
#include "convert/gltfRead.h"
#include "convert/md2Read.h"
#include "convert/objRead.h"
#include "convert/skinPack.h"
#include "image/pcx.h"

namespace {

bool readModel(const ConvertInput& input, const Md2ExportOptions& options, PosedMesh& mesh, Md2ConvertFault& fault)
{
    std::string reason;
    bool read = false;
    if (hasExtension(input.path, ".gltf") || hasExtension(input.path, ".glb")) {
        GltfReadOptions gltf;
        gltf.fps = options.fps;
        gltf.animation = options.animation;
        read = readGltfModel(input.files, input.path, gltf, mesh, reason);
    } else if (hasExtension(input.path, ".obj")) {
        read = readObjModel(input.files, input.path, mesh, reason);
    } else if (hasExtension(input.path, ".md2")) {
        FileBytes file;
        FileReadFault readFault;
        Md2Fault md2Fault;
        if (!readConvertFile(input.files, input.path, md2MaxFileSize, file, readFault)) {
            md2FaultForRead(readFault, &md2Fault);
            return refuse(&fault, Md2ConvertFaultKind::modelRefused, "%s", md2Fault.text);
        }
        Md2Model* model = parseMd2Model(file.bytes.get(), file.size, &md2Fault);
        if (model == nullptr) {
            return refuse(&fault, Md2ConvertFaultKind::modelRefused, "%s", md2Fault.text);
        }
        read = md2ToPosedMesh(*model, options.animation, mesh, reason);
        freeMd2Model(model);
    } else {
        return refuse(&fault, Md2ConvertFaultKind::notModel, "not a model to make MD2 from: .glb, .gltf, .obj or .md2");
    }
    // Both readers word a missing animation so; the run reports it as the viewer reports an unknown --anim.
    const bool noAnimation = !options.animation.empty() && reason.starts_with("no animation named");
    return read || refuse(&fault, noAnimation ? Md2ConvertFaultKind::noAnimation : Md2ConvertFaultKind::modelRefused,
                          "%s", reason.c_str());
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

}  // namespace

Md2ExportResult convertToMd2(const ConvertInput& input, const Md2ExportOptions& options)
{
    Md2ExportResult result;
    Md2ConvertFault* fault = &result.fault;
    if (options.scale < 0.0 || options.height < 0.0 || !std::isfinite(options.scale) ||
        !std::isfinite(options.height)) {
        refuse(fault, Md2ConvertFaultKind::badOption, "--scale and --height must be above 0");
        return result;
    }
    PosedMesh mesh;
    if (!readModel(input, options, mesh, result.fault)) {
        return result;
    }

    // Units: a scale given, or the one that makes the first keyframe as tall as asked; else the model's own.
    const float height = firstHeight(mesh);
    double scale = options.scale > 0.0 ? options.scale : 1.0;
    if (options.height > 0.0) {
        if (height <= 0.0f) {
            refuse(fault, Md2ConvertFaultKind::badOption, "the model is flat, so --height cannot size it");
            return result;
        }
        scale = options.height / double(height);
    } else if (options.scale <= 0.0 && !hasExtension(input.path, ".md2")) {
        result.note = "the model is " + formatNumber(height) +
                      " units tall, written in its own units; a Quake II character stands about 56: --height 56" +
                      (height > 0.0f ? " or --scale " + formatNumber(56.0 / double(height)) : std::string());
    }
    if (scale != 1.0) {
        for (Vec3& p : mesh.positions) {
            p = {float(p.x * scale), float(p.y * scale), float(p.z * scale)};
        }
    }

    std::string reason;
    if (!packSkin(mesh, options.skinWidth, options.skinHeight, reason)) {
        refuse(fault, Md2ConvertFaultKind::skin, "%s", reason.c_str());
        return result;
    }

    // The skin picture, as PCX in the palette given or as PNG.
    std::string extension = ".png";
    if (!options.palettePath.empty()) {
        FileBytes file;
        FileReadFault readFault;
        uint8_t palette[768];
        if (!readConvertFile(input.files, options.palettePath, uint64_t{64} << 20, file, readFault)) {
            refuse(fault, Md2ConvertFaultKind::badPalette, "%s: %s", options.palettePath.c_str(), readFault.text);
            return result;
        }
        if (!readPcxPalette(file.bytes.get(), file.size, palette, reason)) {
            refuse(fault, Md2ConvertFaultKind::badPalette, "%s: %s", options.palettePath.c_str(), reason.c_str());
            return result;
        }
        extension = ".pcx";
        if (mesh.skin.width > 0) {
            result.skinFile = encodePalettedPcx(mesh.skin, palette);
        }
    } else if (mesh.skin.width > 0 &&
               !encodePng(mesh.skin.pixels.get(), mesh.skin.width, mesh.skin.height, result.skinFile)) {
        refuse(fault, Md2ConvertFaultKind::skin, "the skin could not be encoded as PNG");
        return result;
    }
    result.skinName = options.skinName;
    if (result.skinName.empty()) {
        result.skinName =
            !mesh.skinName.empty() && mesh.skin.width == 0 ? mesh.skinName : fileStem(options.outputPath) + extension;
    }
    if (result.skinName.size() > 63) {
        refuse(fault, Md2ConvertFaultKind::badOption, "the skin name \"%.80s\" is over the 63 bytes a file holds",
               result.skinName.c_str());
        return result;
    }

    Md2WriteOptions write;
    write.sharedBox = options.sharedBox;
    write.skinName = result.skinName;
    if (!writeMd2(mesh, write, result.md2, result.stats, reason)) {
        refuse(fault, Md2ConvertFaultKind::cannotHold, "%s", reason.c_str());
        return result;
    }
    result.skinWidth = mesh.skinWidth;
    result.skinHeight = mesh.skinHeight;

    // The written bytes through --check, with the skin picture as it will lie beside the model (when one is
    // written; an MD2 written anew keeps its own skin name, which is looked for where the game keeps it).
    Md2Surroundings surroundings;
    if (!result.skinFile.empty()) {
        surroundings.skins.push_back({result.skinName, true, mesh.skinWidth, mesh.skinHeight});
    }
    result.findings = checkMd2Bytes(result.md2.data(), result.md2.size(), &surroundings);
    result.warnings = md2ExportWarnings(result.findings);

    char largest[32];
    std::snprintf(largest, sizeof largest, "%.4g", double(result.stats.largestError));
    auto counted = [](int32_t count, const char* one, const char* many) {
        return formatCount(count) + " " + (count == 1 ? one : many);
    };
    result.summary = counted(result.stats.keyframes, "keyframe", "keyframes") + ", " +
                     counted(result.stats.vertices, "vertex", "vertices") + ", " +
                     counted(result.stats.triangles, "triangle", "triangles") + ", skin " +
                     std::to_string(mesh.skinWidth) + "x" + std::to_string(mesh.skinHeight) +
                     ", largest quantisation error " + largest + " units; " + md2CheckSummary(result.findings);
    result.ok = true;
    return result;
}

const char* md2ExportHint(Md2RuleId rule)
{
    switch (rule) {
    case Md2RuleId::framesLimit:
    case Md2RuleId::memoryLimit:
        return "fewer keyframes with --fps 5, or one animation with --anim NAME";
    case Md2RuleId::modelSizeLimit:
        return "fewer keyframes with --fps 5 or --anim NAME, or a simpler mesh";
    case Md2RuleId::trianglesLimit:
    case Md2RuleId::verticesLimit:
    case Md2RuleId::cornersLimit:
    case Md2RuleId::frameSizeLimit:
        return "simplify the mesh";
    case Md2RuleId::skinHeightLimit:
    case Md2RuleId::skinSizeLimit:
        return "a smaller skin with --skin-size 256x256";
    case Md2RuleId::skinName:
        return "a PCX skin with --palette FILE.pcx, or a name with --skin-name NAME";
    default:
        return nullptr;
    }
}

std::vector<std::string> md2ExportWarnings(const std::vector<Md2Finding>& findings)
{
    std::vector<std::string> warnings;
    for (const Md2Finding& finding : findings) {
        if (finding.severity == Md2Severity::note) {
            continue;
        }
        const char* hint = md2ExportHint(finding.rule);
        warnings.push_back(std::string(md2Rule(finding.rule).name) + ": " + finding.text +
                           (hint != nullptr ? std::string("; ") + hint : std::string()));
    }
    return warnings;
}

std::string md2CheckSummary(const std::vector<Md2Finding>& findings)
{
    if (findings.empty()) {
        return "--check: no findings";
    }
    std::string text = "--check:";
    for (size_t i = 0; i < findings.size(); ++i) {
        text += std::string(i == 0 ? " " : ", ") + md2Rule(findings[i].rule).name + " (" +
                md2SeverityName(findings[i].severity) + ")";
    }
    return text;
}
