// The MD2 conversion from start to end; see md2Convert.h.
#include "convert/md2Convert.h"

#include <algorithm>
#include <cmath>

#include "base/fileBytes.h"
#include "base/names.h"
#include "base/png.h"
#include "convert/gltfRead.h"
#include "convert/md2Read.h"
#include "convert/objRead.h"
#include "convert/skinPack.h"
#include "image/pcx.h"
#include "image/tgaWrite.h"
#include "model/md2AnimationList.h"
#include "model/md2Format.h"

namespace {

// An MD2's skin picture carried across: its coordinates, in the header's skin pixels, scaled to the picture's own
// size, so a picture larger than the header says keeps its detail.
void takeMd2Skin(const SkinImage& picture, PosedMesh& mesh)
{
    const float sx = float(picture.width) / float(mesh.skinWidth);
    const float sy = float(picture.height) / float(mesh.skinHeight);
    for (PosedTriangle& triangle : mesh.triangles) {
        for (auto& corner : triangle.texCoord) {
            corner[0] *= sx;
            corner[1] *= sy;
        }
    }
    mesh.skinWidth = picture.width;
    mesh.skinHeight = picture.height;
    const size_t size = size_t(picture.width) * size_t(picture.height) * 4;
    mesh.skin.width = picture.width;
    mesh.skin.height = picture.height;
    mesh.skin.pixels = std::make_unique<uint8_t[]>(size);
    std::copy(picture.pixels.get(), picture.pixels.get() + size, mesh.skin.pixels.get());
}

bool readModel(const ConvertInput& input, const GltfReadOptions& keyframes, PosedMesh& mesh, Md2ConvertFault& fault,
               std::string& reason)
{
    bool read = false;
    bool noAnimation = false;  // the reader's one fault is the animation asked for, which the run words as --anim's
    if (hasExtension(input.path, ".gltf") || hasExtension(input.path, ".glb")) {
        read = readGltfModel(input.files, input.path, keyframes, mesh, reason, &noAnimation);
    } else if (hasExtension(input.path, ".obj")) {
        read = readObjModel(input.files, input.path, mesh, reason);
    } else if (hasExtension(input.path, ".md2")) {
        FileBytes file;
        FileReadFault readFault;
        Md2Fault md2Fault;
        if (!readSourceFile(input.files, input.path, md2MaxFileSize, file, readFault)) {
            md2FaultForRead(readFault, &md2Fault);
            return refuse(&fault, Md2ConvertFaultKind::modelRefused, "%s", md2Fault.text);
        }
        Md2Model* model = parseMd2Model(file.bytes.get(), file.size, &md2Fault);
        if (model == nullptr) {
            return refuse(&fault, Md2ConvertFaultKind::modelRefused, "%s", md2Fault.text);
        }
        read = md2ToPosedMesh(*model, keyframes.animations, mesh, reason, &noAnimation);
        freeMd2Model(model);
        if (read && input.md2Skin != nullptr && input.md2Skin->width > 0) {
            takeMd2Skin(*input.md2Skin, mesh);
        }
    } else {
        return refuse(&fault, Md2ConvertFaultKind::notModel, "not a model to make MD2 from: .glb, .gltf, .obj or .md2");
    }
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

// Units: a scale given, or the one that makes the first keyframe as tall as asked; else the model's own, said in
// result.ownUnits (an MD2 read anew is in a game's units already).
bool scaleToUnits(const ConvertInput& input, const Md2MakeOptions& options, PosedMesh& mesh, Md2ExportResult& result)
{
    const float height = firstHeight(mesh);
    double scale = options.scale > 0.0 ? options.scale : 1.0;
    if (options.height > 0.0) {
        if (height <= 0.0f) {
            return refuse(&result.fault, Md2ConvertFaultKind::badOption,
                          "the model is flat, so --height cannot size it");
        }
        scale = options.height / double(height);
    } else if (options.scale <= 0.0 && !hasExtension(input.path, ".md2")) {
        result.ownUnits = {true, height};
    }
    if (scale != 1.0) {
        for (Vec3& p : mesh.positions) {
            p = {float(p.x * scale), float(p.y * scale), float(p.z * scale)};
        }
    }
    return true;
}

bool readPalette(const ConvertInput& input, const std::string& path, uint8_t palette[768], Md2ConvertFault* fault)
{
    FileBytes file;
    FileReadFault readFault;
    std::string reason;
    if (!readSourceFile(input.files, path, uint64_t{64} << 20, file, readFault)) {
        return refuse(fault, Md2ConvertFaultKind::badPalette, "%s: %s", path.c_str(), readFault.text);
    }
    if (!readPcxPalette(file.bytes.get(), file.size, palette, reason)) {
        return refuse(fault, Md2ConvertFaultKind::badPalette, "%s: %s", path.c_str(), reason.c_str());
    }
    return true;
}

// The name the model lists: the one asked for, else an MD2's own (when it brings no picture), else the output's
// stem with the format's extension, which with no name asked for is PCX given a palette and TGA without.
bool chooseSkinName(const Md2MakeOptions& options, const PosedMesh& mesh, const std::string& outputPath,
                    Md2ExportResult& result)
{
    result.skinFormat = options.palettePath.empty() ? SkinFileFormat::tga : SkinFileFormat::pcx;
    result.skinName = options.write.skinName;
    if (result.skinName.empty()) {
        result.skinName = !mesh.skinName.empty() && mesh.skin.width == 0
                              ? mesh.skinName
                              : fileStem(outputPath) + skinFileExtension(result.skinFormat);
    }
    // The name field ends in a zero byte, so it holds one byte less than its size.
    if (int64_t(result.skinName.size()) >= md2SkinNameSize) {
        return refuse(&result.fault, Md2ConvertFaultKind::badOption,
                      "the skin name \"%.80s\" is over the %d bytes a file holds", result.skinName.c_str(),
                      int(md2SkinNameSize - 1));
    }
    if (mesh.skin.width == 0) {
        return true;  // no picture to write, so no format to agree with the name
    }
    // The engines pick the loader by the extension, so the bytes are always the format the name says.
    if (!skinFormatOfName(result.skinName, result.skinFormat)) {
        return refuse(&result.fault, Md2ConvertFaultKind::badOption,
                      "the skin name \"%.80s\" is not a .pcx, .tga or .png picture", result.skinName.c_str());
    }
    if (result.skinFormat == SkinFileFormat::pcx && options.palettePath.empty()) {
        return refuse(&result.fault, Md2ConvertFaultKind::badOption,
                      "the skin \"%.80s\" is a PCX, which needs the game's palette", result.skinName.c_str());
    }
    return true;
}

// The packed skin's file, in the format its name says.
bool encodeSkin(const ConvertInput& input, const Md2MakeOptions& options, const PosedMesh& mesh,
                Md2ExportResult& result)
{
    if (mesh.skin.width == 0) {
        return true;
    }
    switch (result.skinFormat) {
    case SkinFileFormat::pcx: {
        uint8_t palette[768];
        if (!readPalette(input, options.palettePath, palette, &result.fault)) {
            return false;
        }
        result.skinFile = encodePalettedPcx(mesh.skin, palette);
        return true;
    }
    case SkinFileFormat::tga:
        result.skinFile = encodeTga(mesh.skin);
        return true;
    case SkinFileFormat::png:
        break;
    }
    return encodePng(mesh.skin.pixels.get(), mesh.skin.width, mesh.skin.height, result.skinFile) ||
           refuse(&result.fault, Md2ConvertFaultKind::skin, "the skin could not be encoded as PNG");
}

// The skin made smaller where it is over what the targets load of a skin in the format written.
bool fitSkin(const Md2MakeOptions& options, SkinFileFormat written, PosedMesh& mesh, Md2FitFacts& fit,
             std::string& reason)
{
    const Md2SkinFormat format = engineSkinFormat(written);
    const Md2SkinSize size =
        fitSkinSize(mesh.skinWidth, mesh.skinHeight, options.engines ? options.engines : ~0u, format);
    if (size.width == mesh.skinWidth && size.height == mesh.skinHeight) {
        return true;
    }
    fit.skinFromWidth = mesh.skinWidth;
    fit.skinFromHeight = mesh.skinHeight;
    return packSkin(mesh, size.width, size.height, reason);
}

// Every engine's verdict on the written bytes, with the skin picture written beside them when there is one.
std::vector<Md2EngineVerdict> writtenVerdicts(const Md2ExportResult& result)
{
    Md2ModelFacts facts;
    md2FactsOf(result.md2.data(), result.md2.size(), facts);
    if (!result.skinFile.empty()) {
        facts.skinFiles.push_back({true, engineSkinFormat(result.skinFormat), result.skinWidth, result.skinHeight});
    }
    return md2EngineVerdicts(facts);
}

// The runs with their rates, for the viewer to play each as it was sampled: an MD2 has no field for a rate. None
// when no run was sampled at one (an MD2's keyframes, a model without animations).
std::string runsList(const std::vector<PosedRun>& runs, const ConvertInput& input, const std::string& outputPath)
{
    std::vector<Md2Animation> list;
    std::vector<std::string> notes;
    int32_t first = 0;
    for (const PosedRun& run : runs) {
        if (!(run.fps > 0.0)) {
            return {};
        }
        Md2Animation listed{run.name, first, first + run.keyframes - 1};
        listed.fps = run.fps;
        list.push_back(std::move(listed));
        notes.push_back(run.source.empty() ? "(unnamed)" : run.source);
        first += run.keyframes;
    }
    if (list.empty()) {
        return {};
    }
    return writeAnimationList(list, notes,
                              {"the runs of " + fileNameOf(outputPath) + ", made from " + fileNameOf(input.path) +
                                   ", each at the rate it was sampled at",
                               "name start end fps (keyframes from 0, both ends included) // the animation"});
}

}  // namespace

bool skinFormatOfName(const std::string& name, SkinFileFormat& format)
{
    for (SkinFileFormat known : {SkinFileFormat::pcx, SkinFileFormat::tga, SkinFileFormat::png}) {
        if (hasExtension(name, skinFileExtension(known))) {
            format = known;
            return true;
        }
    }
    return false;
}

const char* skinFileExtension(SkinFileFormat format)
{
    switch (format) {
    case SkinFileFormat::pcx:
        return ".pcx";
    case SkinFileFormat::png:
        return ".png";
    case SkinFileFormat::tga:
        break;
    }
    return ".tga";
}

Md2SkinFormat engineSkinFormat(SkinFileFormat format)
{
    switch (format) {
    case SkinFileFormat::pcx:
        return Md2SkinFormat::pcx;
    case SkinFileFormat::png:
        return Md2SkinFormat::png;
    case SkinFileFormat::tga:
        break;
    }
    return Md2SkinFormat::tga;
}

Md2ExportResult convertToMd2(const ConvertInput& input, const Md2MakeOptions& options, const std::string& outputPath)
{
    Md2ExportResult result;
    if (options.scale < 0.0 || options.height < 0.0 || !std::isfinite(options.scale) ||
        !std::isfinite(options.height)) {
        refuse(&result.fault, Md2ConvertFaultKind::badOption, "--scale and --height must be above 0");
        return result;
    }
    PosedMesh mesh;
    std::string reason;
    if (!readModel(input, options.keyframes, mesh, result.fault, reason)) {
        if (result.fault.kind == Md2ConvertFaultKind::noAnimation) {
            result.animationFault = reason;
        }
        return result;
    }
    result.source = std::move(mesh.source);
    if (!scaleToUnits(input, options, mesh, result)) {
        return result;
    }
    if (!packSkin(mesh, options.skinWidth, options.skinHeight, reason)) {
        refuse(&result.fault, Md2ConvertFaultKind::skin, "%s", reason.c_str());
        return result;
    }
    // The name decides the format, and the format what size the targets load.
    if (!chooseSkinName(options, mesh, outputPath, result)) {
        return result;
    }
    if (options.fit && !fitSkin(options, result.skinFormat, mesh, result.fit, reason)) {
        refuse(&result.fault, Md2ConvertFaultKind::skin, "%s", reason.c_str());
        return result;
    }
    if (!encodeSkin(input, options, mesh, result)) {
        return result;
    }
    Md2WriteOptions write = options.write;
    write.skinName = result.skinName;
    bool cannotFit = false;
    const uint32_t engines = options.engines != 0 ? options.engines : (1u << md2EngineCount) - 1;
    if (options.fit ? !writeFittedMd2(mesh, write, engines, result.md2, result.stats, result.fit, reason, cannotFit)
                    : !writeMd2(mesh, write, result.md2, result.stats, reason)) {
        refuse(&result.fault, cannotFit ? Md2ConvertFaultKind::cannotFit : Md2ConvertFaultKind::cannotHold, "%s",
               reason.c_str());
        return result;
    }
    result.skinWidth = mesh.skinWidth;
    result.skinHeight = mesh.skinHeight;
    result.animationList = runsList(mesh.runs, input, outputPath);
    result.runs = std::move(mesh.runs);

    // The written bytes through --check, with the skin picture as it will lie beside the model (when one is
    // written; an MD2 written anew keeps its own skin name, which is looked for where the game keeps it).
    Md2Surroundings surroundings;
    if (!result.skinFile.empty()) {
        surroundings.skins.push_back({result.skinName, true, mesh.skinWidth, mesh.skinHeight});
    }
    result.findings = checkMd2Bytes(result.md2.data(), result.md2.size(), &surroundings);
    result.verdicts = writtenVerdicts(result);
    result.ok = true;
    return result;
}
