// Runs arbitrary bytes through a file loader the way the viewer would, touching everything drawing would touch.
// A stray read here is what AddressSanitizer and the fuzzers are looking for.
#include "support/loaderExercise.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert/gltfRead.h"
#include "convert/md2Write.h"
#include "convert/skinPack.h"
#include "files/archive.h"
#include "image/pcx.h"
#include "image/pictureSize.h"
#include "image/pngChunks.h"
#include "image/skinImage.h"
#include "model/md2.h"
#include "model/md2AnimationList.h"
#include "model/md2Animations.h"
#include "model/md2Check.h"
#include "model/md2Partial.h"
#include "model/md2Prepare.h"
#include "support/memorySource.h"
#include "text/tga.h"
#include "viewer/viewerState.h"

namespace {

// Consumes a value so the optimiser cannot drop the reads that produce it.
volatile float sink = 0.0f;

// Follows the frame exactly as drawModelFrame does, through the same corner walk.
void walkFrame(const Md2Model& loaded, int32_t frameIndex)
{
    if (!md2HasFrame(loaded, frameIndex)) {
        return;
    }
    float sum = 0.0f;
    forEachCorner(loaded, loaded.frames[frameIndex].vertices.get(),
                  [&sum](const ModelVertex& vertex, const Md2TexCoord* coord) {
                      sum += vertex.position.x + vertex.normal.y;
                      if (coord != nullptr) {
                          sum += static_cast<float>(coord->s + coord->t);
                      }
                  });
    // Every name the loader hands out is terminated inside its 16 bytes.
    bool terminated = false;
    for (char c : loaded.frames[frameIndex].name) {
        terminated = terminated || c == '\0';
    }
    if (!terminated) {
        std::abort();
    }
    sink = sink + sum;
}

// Reads every pixel the upload would read, so a buffer shorter than its size shows.
void walkSkin(const SkinImage& image)
{
    if (image.width < 1 || image.height < 1 || image.width > maxSkinSide || image.height > maxSkinSide) {
        std::abort();
    }
    const size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4;
    unsigned sum = 0;
    for (size_t i = 0; i < count; i += 61) {
        sum += image.pixels[i];
    }
    sum += image.pixels[count - 1];
    sink = sink + static_cast<float>(sum);
}

}  // namespace

bool exerciseMd2Bytes(const uint8_t* bytes, size_t size)
{
    Md2Model* loaded = parseMd2Model(bytes, size);
    // The partial loads refuse exactly what the whole load refuses.
    Md2Model* names = parseMd2ModelNamesOnly(bytes, size);
    Md2Model* lazy = parseMd2ModelOnDemand(fileBytesOf(bytes, size));
    if ((names == nullptr) != (loaded == nullptr) || (lazy == nullptr) != (loaded == nullptr)) {
        std::abort();
    }
    freeMd2Model(names);
    if (loaded == nullptr) {
        return false;
    }
    flipWinding(loaded);
    computeVertexNormals(loaded);
    flipWinding(lazy);
    // A picture frames its run from the bytes of keyframes it has not decoded: exactly as from decoded ones.
    const ModelFraming whole = frameModels(loaded, nullptr, 0, INT32_MAX);
    const ModelFraming packed = frameModels(lazy, nullptr, 0, INT32_MAX);
    if (std::memcmp(&whole.centre, &packed.centre, sizeof whole.centre) != 0 ||
        std::memcmp(&whole.radius, &packed.radius, sizeof whole.radius) != 0) {
        std::abort();
    }
    for (int32_t f = 0; f < loaded->numFrames; ++f) {
        walkFrame(*loaded, f);
        // A keyframe decoded and prepared on demand holds what the whole load and preparation give it.
        prepareKeyframe(*lazy, f);
        const size_t frameBytes = sizeof(ModelVertex) * size_t(loaded->numVertices);
        if (!lazy->frames[f].vertices ||
            std::memcmp(lazy->frames[f].vertices.get(), loaded->frames[f].vertices.get(), frameBytes) != 0) {
            std::abort();
        }
    }
    freeMd2Model(lazy);
    freeMd2Model(loaded);
    return true;
}

bool exerciseMd2CheckBytes(const uint8_t* bytes, size_t size)
{
    Md2Surroundings around;
    around.skins = {{"models/a/skin.pcx", true, 64, 64}, {"models/a/gone.pcx", false, 0, 0}};
    around.playerModel = true;
    around.skinsWithoutIcon = {"grunt"};
    const std::vector<Md2Finding> findings = checkMd2Bytes(bytes, size, &around);
    for (const Md2Finding& finding : findings) {
        if (finding.rule >= Md2RuleId::count || finding.severity != md2Rule(finding.rule).severity ||
            finding.text.empty()) {
            std::abort();
        }
    }
    // The engines' facts from the same bytes: the welded counts stay within the corners, and each verdict is the
    // worst of the rules it names.
    Md2ModelFacts facts;
    if (md2FactsOf(bytes, size, facts)) {
        if (facts.weldedCorners > facts.weldedIndexPairs ||
            int64_t(facts.weldedIndexPairs) > 3 * int64_t(facts.triangles)) {
            std::abort();
        }
        for (const Md2EngineVerdict& verdict : md2EngineVerdicts(facts)) {
            Md2EngineResult worst = Md2EngineResult::loads;
            for (const Md2BrokenRule& broken : verdict.broken) {
                worst = std::max(worst, broken.rule->result);
            }
            if (worst != verdict.result) {
                std::abort();
            }
        }
    }
    const bool faultless = !md2HasError(findings);
    Md2Model* loaded = parseMd2Model(bytes, size);
    if (loaded == nullptr && faultless) {
        std::abort();
    }
    freeMd2Model(loaded);
    return faultless;
}

bool exerciseTgaBytes(const uint8_t* bytes, size_t size)
{
    TgaImage image;
    const TgaFault fault = decodeTgaImage(bytes, size, image);

    // The font loader reads from a file instead; both must come to the same verdict on the same bytes.
    // fmemopen refuses a zero-length buffer; an empty file is a real case, so use an empty temporary file.
    FILE* file = size > 0 ? fmemopen(const_cast<uint8_t*>(bytes), size, "rb") : std::tmpfile();
    if (file == nullptr) {
        std::abort();
    }
    TgaImage fromFile;
    const TgaFault fileFault = readTgaImage(file, fromFile);
    std::fclose(file);
    if (fileFault != fault) {
        std::abort();
    }
    if (fault != TgaFault::none) {
        return false;
    }
    const size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4;
    if (fromFile.width != image.width || fromFile.height != image.height ||
        std::memcmp(fromFile.pixels.get(), image.pixels.get(), count) != 0) {
        std::abort();
    }
    unsigned sum = 0;
    for (size_t i = 0; i < count; i += 61) {
        sum += image.pixels[i];
    }
    sum += image.pixels[count - 1];
    sink = sink + static_cast<float>(sum);
    return true;
}

bool exercisePcxBytes(const uint8_t* bytes, size_t size)
{
    SkinImage image;
    if (decodePcxImage(bytes, size, image) != PcxFault::none) {
        if (image.pixels) {
            std::abort();  // a refused file leaves no pixels behind
        }
        return false;
    }
    walkSkin(image);
    return true;
}

bool exerciseSkinImageBytes(const uint8_t* bytes, size_t size)
{
    // The header probe reads the same bytes without decoding them; whatever it says, it says why it refuses.
    PictureSize probed;
    std::string probeReason;
    const PictureProbe probe = probePictureSize(bytes, size, probed, &probeReason);
    if (probe == PictureProbe::refused && probeReason.empty()) {
        std::abort();
    }
    // The export embeds a PNG cut down to its plain chunks: walked here over every input, and what it keeps of a
    // picture that decodes must decode to the very same pixels.
    std::vector<uint8_t> plain;
    PngChunkFault chunkFault;
    const bool cut = plainPngChunks(bytes, size, plain, &chunkFault);
    if (cut == (chunkFault.text[0] != '\0') || cut == plain.empty()) {
        std::abort();
    }
    SkinImage image;
    std::string reason;
    if (decodeSkinImage(bytes, size, image, &reason) != SkinFault::none) {
        if (image.pixels || reason.empty()) {
            std::abort();  // every refusal says why
        }
        return false;
    }
    // A picture that decodes has the size its header gives, and the probe reads that header.
    if (probe != PictureProbe::known || probed.width != image.width || probed.height != image.height) {
        std::abort();
    }
    walkSkin(image);
    if (cut) {
        SkinImage kept;
        const size_t count = size_t(image.width) * size_t(image.height) * 4;
        if (decodeSkinImage(plain.data(), plain.size(), kept) != SkinFault::none || kept.width != image.width ||
            kept.height != image.height || std::memcmp(kept.pixels.get(), image.pixels.get(), count) != 0) {
            std::abort();
        }
    }
    return true;
}

bool exerciseAnimationListBytes(const uint8_t* bytes, size_t size)
{
    // A model's keyframe count from the first byte, so lists are read against small and large models alike.
    const int32_t frameCount = size > 0 ? bytes[0] * 4 : 0;
    const AnimationList list = parseAnimationList(bytes, size, frameCount);
    if (list.faults.size() > maxAnimationListFaults || list.faultCount < int32_t(list.faults.size())) {
        std::abort();
    }
    int32_t previousLine = 0;
    for (const AnimationListFault& fault : list.faults) {
        if (fault.text.empty() || fault.line <= previousLine) {
            std::abort();
        }
        previousLine = fault.line;
    }
    for (const Md2Animation& run : list.runs) {
        if (run.first < 0 || run.first > run.last || run.last >= frameCount || !(run.fps > 0.0) ||
            run.fps > maxAnimationListFps) {
            std::abort();
        }
    }
    return list.faultCount == 0 && !list.runs.empty();
}

namespace {

// Small enough that a fuzzed entry claiming more is refused, large enough for the builders' entries to inflate.
constexpr uint64_t exerciseEntryCap = 1u << 16;

bool exerciseArchive(const uint8_t* bytes, size_t size,
                     bool (*readDirectory)(const ArchiveReader&, ArchiveDirectory&, ArchiveFault&))
{
    const ArchiveBytes memory = {bytes, size};
    const ArchiveReader reader = archiveReaderOverBytes(memory);
    ArchiveDirectory directory;
    ArchiveFault fault;
    if (!readDirectory(reader, directory, fault)) {
        if (fault.kind == ArchiveFaultKind::none || fault.text[0] == '\0' || !directory.entries.empty()) {
            std::abort();
        }
        return false;
    }
    unsigned sum = 0;
    for (size_t i = 0; i < directory.entries.size(); ++i) {
        const ArchiveEntry& entry = directory.entries[i];
        FileBytes data;
        if (readArchiveEntry(reader, directory, i, exerciseEntryCap, data, fault)) {
            if (data.size != entry.size) {
                std::abort();
            }
            for (size_t k = 0; k < data.size; k += 97) {
                sum += data.bytes[k];
            }
        } else if (fault.kind == ArchiveFaultKind::none || data.size != 0) {
            std::abort();
        }
        const long found = findArchiveEntry(directory, entry.name);
        if (found < 0 || static_cast<size_t>(found) > i) {
            std::abort();
        }
        const size_t slash = entry.name.find_last_of("/\\");
        sum += static_cast<unsigned>(
            listArchiveFolder(directory, slash == std::string::npos ? "" : entry.name.substr(0, slash)).size());
    }
    sink = sink + static_cast<float>(sum);
    return true;
}

}  // namespace

bool exercisePakBytes(const uint8_t* bytes, size_t size)
{
    return exerciseArchive(bytes, size, readPakDirectory);
}

bool exerciseZipBytes(const uint8_t* bytes, size_t size)
{
    return exerciseArchive(bytes, size, readZipDirectory);
}

namespace {

struct FuzzFiles {
    const uint8_t* bytes;
    size_t size;
};

bool readFuzzFile(void* context, const std::string&, uint64_t maxSize, FileBytes& file, FileReadFault& fault)
{
    const FuzzFiles& files = *static_cast<const FuzzFiles*>(context);
    if (files.size > maxSize) {
        fault.kind = FileReadFaultKind::tooLarge;
        return false;
    }
    file.bytes.reset(new uint8_t[files.size + 1]);
    std::copy(files.bytes, files.bytes + files.size, file.bytes.get());
    file.size = files.size;
    return true;
}

}  // namespace

bool exerciseGltfBytes(const uint8_t* bytes, size_t size)
{
    FuzzFiles files{bytes, size};
    FileSource source;
    source.context = &files;
    source.read = readFuzzFile;
    GltfReadOptions options;
    options.maxPoseValues = 1 << 16;  // keeps every run quick; the caps themselves are tested apart
    PosedMesh mesh;
    std::string reason;
    if (!parseGltfModel(bytes, size, source, "", options, mesh, reason)) {
        if (reason.empty() || mesh.vertexCount != 0) {
            std::abort();  // a refusal always says why and leaves nothing behind
        }
        return false;
    }
    if (mesh.positions.size() != mesh.frameNames.size() * size_t(mesh.vertexCount)) {
        std::abort();
    }
    // Whatever the animations are called, each run reads back from the keyframe names as itself alone.
    if (!mesh.runs.empty()) {
        const std::vector<Md2Animation> read = findAnimations(mesh.frameNames);
        int32_t first = 0;
        for (size_t r = 0; r < mesh.runs.size(); ++r) {
            if (read.size() != mesh.runs.size() || read[r].name != mesh.runs[r].name || read[r].first != first ||
                read[r].last != first + mesh.runs[r].keyframes - 1) {
                std::abort();
            }
            first += mesh.runs[r].keyframes;
        }
    }
    for (const PosedTriangle& triangle : mesh.triangles) {
        for (const int32_t v : triangle.vertex) {
            if (v < 0 || v >= mesh.vertexCount) {
                std::abort();
            }
        }
    }
    if (!packSkin(mesh, 0, 0, reason)) {
        return false;
    }
    std::vector<uint8_t> md2;
    Md2WriteStats stats;
    if (!writeMd2(mesh, {}, md2, stats, reason)) {
        return false;
    }
    Md2Model* model = parseMd2Model(md2.data(), md2.size());
    if (model == nullptr) {
        std::abort();  // what the writer makes, the loader reads
    }
    freeMd2Model(model);
    return true;
}
