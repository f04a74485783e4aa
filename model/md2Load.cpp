// MD2 bytes into an Md2Model: header, sections and every keyframe decoded once into program-axis positions.
// GL-free; a file is first read whole into memory (its size capped), so every section is checked against its
// length before use, and a refusal says which check failed.
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "base/fileBytes.h"
#include "base/littleEndian.h"
#include "model/md2.h"
#include "model/md2Partial.h"

namespace {

constexpr size_t headerSize = md2HeaderSize;
// Preparing a model recomputes every frame's normals from all its triangles, so start-up work grows with
// frames times triangles, which the file's size does not bound: a few megabytes of one-vertex frames and
// degenerate triangles would keep start-up busy for minutes. Real models stay far below this: 512 frames
// of 4,096 triangles and 2,048 vertices come to about 3 million.
constexpr int64_t maxPreparationWork = int64_t{1} << 28;

// A section of count entries of entrySize bytes at offset must lie wholly inside the bytes. An empty section
// (a count of zero or less) is never read, so where it claims to start does not matter.
bool sectionFits(const char* name, int32_t offset, int32_t count, int64_t entrySize, size_t size, Md2Fault* fault)
{
    const int64_t length = count > 0 ? count * entrySize : 0;
    if (length == 0) {
        return true;
    }
    if (offset < 0) {
        return refuse(fault, Md2FaultKind::sectionBeforeStart, "%s start at offset %d, before the file", name,
                      static_cast<int>(offset));
    }
    if (int64_t(offset) + length > static_cast<int64_t>(size)) {
        return refuse(fault, Md2FaultKind::sectionCutShort, "cut short: %s end past the end of the file", name);
    }
    return true;
}

int64_t positive(int32_t count)
{
    return count > 0 ? count : 0;
}

// Everything the decode and the draw will follow must be inside the bytes or inside its arrays:
// the checks all happen before anything is allocated, in 64-bit arithmetic so no product can wrap.
// Every frame holds numVertices vertices, so that count cannot be negative; skins, texture coordinates,
// triangles and frames with a count of zero or less are simply absent.
bool headerIsSound(const Md2Model& model, size_t size, Md2Fault* fault)
{
    if (model.numVertices < 0) {
        return refuse(fault, Md2FaultKind::negativeVertexCount, "negative vertex count %d", int(model.numVertices));
    }
    if (model.numGlCommands < 0) {
        return refuse(fault, Md2FaultKind::negativeGlCommandCount, "negative gl command count %d",
                      int(model.numGlCommands));
    }
    const int64_t frameNeeds = md2FrameHeadSize + md2PackedVertexSize * model.numVertices;
    if (model.numFrames > 0 && frameNeeds > model.frameSize) {
        return refuse(fault, Md2FaultKind::frameTooSmall, "frame size %d cannot hold %d vertices, which need %lld",
                      int(model.frameSize), int(model.numVertices), static_cast<long long>(frameNeeds));
    }
    // The sections come first: a header of garbage counts is a file cut short, which is what it is, rather than
    // work too large to prepare.
    const bool sectionsFit =
        sectionFits("skins", model.offsetSkins, model.numSkins, md2SkinNameSize, size, fault) &&
        sectionFits("texture coordinates", model.offsetTexCoords, model.numTexCoords, md2TexCoordSize, size, fault) &&
        sectionFits("triangles", model.offsetTriangles, model.numTriangles, md2TriangleSize, size, fault) &&
        sectionFits("frames", model.offsetFrames, model.numFrames, model.frameSize, size, fault) &&
        sectionFits("gl commands", model.offsetGlCommands, model.numGlCommands, md2GlCommandSize, size, fault);
    if (!sectionsFit) {
        return false;
    }
    // A negative count is an absent array, so the text names the counts the work is made of, never one below 0.
    const int64_t frames = positive(model.numFrames);
    const int64_t triangles = positive(model.numTriangles);
    if (frames * (triangles + model.numVertices) > maxPreparationWork) {
        return refuse(fault, Md2FaultKind::tooMuchPreparation,
                      "%lld frames x (%lld triangles + %d vertices) is too much to prepare",
                      static_cast<long long>(frames), static_cast<long long>(triangles), int(model.numVertices));
    }
    return true;
}

// Reads the triangles and rejects any corner that would index past the vertices or a present texCoords.
bool readTriangles(const uint8_t* bytes, Md2Model& model, Md2Fault* fault)
{
    const bool checkTexCoords = model.numTexCoords > 0;
    const uint8_t* at = bytes + model.offsetTriangles;
    for (int32_t i = 0; i < model.numTriangles; ++i, at += md2TriangleSize) {
        Md2Triangle& triangle = model.triangles[i];
        triangle = readMd2Triangle(at);
        for (int k = 0; k < 3; ++k) {
            if (triangle.vertex[k] < 0 || triangle.vertex[k] >= model.numVertices) {
                return refuse(fault, Md2FaultKind::vertexIndexOutOfRange, "triangle %d uses vertex %d of %d", int(i),
                              int(triangle.vertex[k]), int(model.numVertices));
            }
            if (checkTexCoords && (triangle.texCoord[k] < 0 || triangle.texCoord[k] >= model.numTexCoords)) {
                return refuse(fault, Md2FaultKind::texCoordIndexOutOfRange,
                              "triangle %d uses texture coordinate %d of %d", int(i), int(triangle.texCoord[k]),
                              int(model.numTexCoords));
            }
        }
    }
    return true;
}

void readFrameName(const uint8_t* record, Md2Frame& frame)
{
    // An unterminated name keeps what fits before the terminator frame.name already ends with.
    const char* name = reinterpret_cast<const char*>(record + md2FrameNameOffset);
    for (size_t i = 0; i + 1 < sizeof frame.name && name[i] != '\0'; ++i) {
        frame.name[i] = name[i];
    }
}

// A frame record's scale and translate, and where its packed vertices start.
Md2PackedFrame packedFrameAt(const uint8_t* record)
{
    Md2PackedFrame frame;
    for (int a = 0; a < 3; ++a) {
        frame.scale[a] = readF32le(record + md2FrameScaleOffset + 4 * a);
        frame.translate[a] = readF32le(record + md2FrameTranslateOffset + 4 * a);
    }
    frame.vertices = record + md2FrameHeadSize;
    return frame;
}

void decodeVertices(const uint8_t* record, int32_t numVertices, ModelVertex* out)
{
    const Md2PackedFrame frame = packedFrameAt(record);
    const uint8_t* packed = frame.vertices;
    for (int32_t j = 0; j < numVertices; ++j, packed += md2PackedVertexSize, ++out) {
        out->position.x = md2PackedCoordinate(frame, 0, packed[md2PackedByteOf(0)]);
        out->position.y = md2PackedCoordinate(frame, 1, packed[md2PackedByteOf(1)]);
        out->position.z = md2PackedCoordinate(frame, 2, packed[md2PackedByteOf(2)]);
        const uint8_t n = packed[3];
        if (n < md2NormalCount) {
            out->normal = {md2VertexNormals[n][0], md2VertexNormals[n][1], md2VertexNormals[n][2]};
        } else {
            out->normal = {0.0f, 0.0f, 0.0f};
        }
    }
}

bool outOfMemory(Md2Fault* fault)
{
    return refuse(fault, Md2FaultKind::noMemory, "not enough memory for the model");
}

// Every frame's name, and with vertices its decoded vertices too.
bool readFrames(const uint8_t* bytes, Md2Model& model, bool vertices, Md2Fault* fault)
{
    model.frames.reset(new (std::nothrow) Md2Frame[model.numFrames]);
    if (!model.frames) {
        return outOfMemory(fault);
    }
    const uint8_t* record = bytes + model.offsetFrames;
    for (int32_t i = 0; i < model.numFrames; ++i, record += model.frameSize) {
        Md2Frame& frame = model.frames[i];
        readFrameName(record, frame);
        if (!vertices) {
            continue;
        }
        // Present even when empty: numVertices 0 still gives every frame a vertex array.
        frame.vertices.reset(new (std::nothrow) ModelVertex[model.numVertices]);
        if (!frame.vertices) {
            return outOfMemory(fault);
        }
        decodeVertices(record, model.numVertices, frame.vertices.get());
    }
    return true;
}

bool readSections(const uint8_t* bytes, Md2Model& model, bool vertices, Md2Fault* fault)
{
    if (model.numSkins > 0) {
        model.skins.reset(new (std::nothrow) uint8_t[size_t(model.numSkins) * md2SkinNameSize]);
        if (!model.skins) {
            return outOfMemory(fault);
        }
        std::memcpy(model.skins.get(), bytes + model.offsetSkins, size_t(model.numSkins) * md2SkinNameSize);
    }
    if (model.numTexCoords > 0) {
        model.texCoords.reset(new (std::nothrow) Md2TexCoord[model.numTexCoords]);
        if (!model.texCoords) {
            return outOfMemory(fault);
        }
        const uint8_t* at = bytes + model.offsetTexCoords;
        for (int32_t i = 0; i < model.numTexCoords; ++i, at += md2TexCoordSize) {
            model.texCoords[i] = {readS16le(at), readS16le(at + 2)};
        }
    }
    if (model.numTriangles > 0) {
        model.triangles.reset(new (std::nothrow) Md2Triangle[model.numTriangles]);
        if (!model.triangles) {
            return outOfMemory(fault);
        }
        if (!readTriangles(bytes, model, fault)) {
            return false;
        }
    }
    if (model.numFrames > 0 && !readFrames(bytes, model, vertices, fault)) {
        return false;
    }
    if (model.numGlCommands > 0) {
        model.glCommands.reset(new (std::nothrow) int32_t[model.numGlCommands]);
        if (!model.glCommands) {
            return outOfMemory(fault);
        }
        const uint8_t* at = bytes + model.offsetGlCommands;
        for (int32_t i = 0; i < model.numGlCommands; ++i, at += md2GlCommandSize) {
            model.glCommands[i] = readS32le(at);
        }
    }
    return true;
}

// The whole model, or with vertices false everything but the frames' vertices.
Md2Model* parseModel(const uint8_t* bytes, size_t size, bool vertices, Md2Fault* fault)
{
    if (fault != nullptr) {
        *fault = Md2Fault{};
    }
    if (bytes == nullptr && size > 0) {
        size = 0;
    }
    if (!isMd2Ident(bytes, size)) {
        refuse(fault, Md2FaultKind::notMd2, "not an MD2 file");
        return nullptr;
    }
    if (size < headerSize) {
        refuse(fault, Md2FaultKind::headerCutShort, "cut short: %zu bytes, less than the %zu-byte header", size,
               headerSize);
        return nullptr;
    }
    Md2Model* model = new (std::nothrow) Md2Model{};
    if (model == nullptr) {
        outOfMemory(fault);
        return nullptr;
    }
    readMd2Header(bytes, *model);
    if (!headerIsSound(*model, size, fault) || !readSections(bytes, *model, vertices, fault)) {
        freeMd2Model(model);
        return nullptr;
    }
    return model;
}

}  // namespace

Md2Model* parseMd2Model(const uint8_t* bytes, size_t size, Md2Fault* fault)
{
    return parseModel(bytes, size, true, fault);
}

Md2Model* parseMd2ModelNamesOnly(const uint8_t* bytes, size_t size, Md2Fault* fault)
{
    return parseModel(bytes, size, false, fault);
}

Md2Model* parseMd2ModelOnDemand(FileBytes&& file, Md2Fault* fault)
{
    FileBytes taken = std::move(file);
    Md2Model* model = parseModel(taken.bytes.get(), taken.size, false, fault);
    if (model != nullptr) {
        model->kept = std::move(taken);
    }
    return model;
}

bool decodeKeyframeInto(const Md2Model& model, int32_t frame, ModelVertex* out)
{
    if (!model.kept.bytes || !md2HasFrame(model, frame)) {
        return false;
    }
    // The load checked that every frame record lies inside the file.
    const uint8_t* record = model.kept.bytes.get() + model.offsetFrames + size_t(frame) * size_t(model.frameSize);
    decodeVertices(record, model.numVertices, out);
    return true;
}

bool packedKeyframe(const Md2Model& model, int32_t frame, Md2PackedFrame& out)
{
    if (!model.kept.bytes || !md2HasFrame(model, frame)) {
        return false;
    }
    out = packedFrameAt(model.kept.bytes.get() + model.offsetFrames + size_t(frame) * size_t(model.frameSize));
    return true;
}

bool decodeKeyframe(Md2Model& model, int32_t frame)
{
    if (md2HasFrame(model, frame) && model.frames[frame].vertices) {
        return true;
    }
    if (!model.kept.bytes || !md2HasFrame(model, frame)) {
        return false;
    }
    std::unique_ptr<ModelVertex[]> vertices(new (std::nothrow) ModelVertex[model.numVertices]);
    if (!vertices || !decodeKeyframeInto(model, frame, vertices.get())) {
        return false;
    }
    model.frames[frame].vertices = std::move(vertices);
    return true;
}

bool md2FaultForRead(const FileReadFault& readFault, Md2Fault* fault)
{
    switch (readFault.kind) {
    case FileReadFaultKind::tooLarge: {
        char sizeText[32];
        formatByteSize(readFault.fileSize, sizeText, sizeof sizeText);
        return refuse(fault, Md2FaultKind::tooLarge, "file is %s, larger than any MD2 model", sizeText);
    }
    case FileReadFaultKind::cannotOpen:
        return refuse(fault, Md2FaultKind::cannotOpen, "%s", readFault.text);
    case FileReadFaultKind::noMemory:
        return refuse(fault, Md2FaultKind::noMemory, "%s", readFault.text);
    case FileReadFaultKind::readError:
    case FileReadFaultKind::none:
        break;
    }
    return refuse(fault, Md2FaultKind::readError, "%s", readFault.text);
}

Md2Model* loadMd2Model(const char* path, Md2Fault* fault)
{
    if (fault != nullptr) {
        *fault = Md2Fault{};
    }
    FileBytes file;
    FileReadFault readFault;
    if (!readFileBytes(path != nullptr ? path : "", md2MaxFileSize, file, &readFault)) {
        md2FaultForRead(readFault, fault);
        return nullptr;
    }
    return parseMd2Model(file.bytes.get(), file.size, fault);
}

bool parseMd2Header(const uint8_t* bytes, size_t size, Md2Header& header, Md2Fault* fault)
{
    if (size < headerSize) {
        return refuse(fault, Md2FaultKind::headerCutShort, "cut short: %zu bytes, less than the %zu-byte header", size,
                      headerSize);
    }
    if (!isMd2Ident(bytes, size)) {
        return refuse(fault, Md2FaultKind::notMd2, "not an MD2 file");
    }
    readMd2Header(bytes, header);
    return true;
}

std::string md2SkinName(const Md2Model& model, int32_t index)
{
    if (model.skins == nullptr || index < 0 || index >= model.numSkins) {
        return std::string();
    }
    const char* entry = reinterpret_cast<const char*>(model.skins.get()) + size_t(index) * md2SkinNameSize;
    return std::string(entry, strnlen(entry, md2SkinNameSize));
}

std::vector<std::string> md2SkinNames(const Md2Model& model)
{
    std::vector<std::string> names;
    for (int32_t index = 0; index < model.numSkins && model.skins != nullptr; ++index) {
        names.push_back(md2SkinName(model, index));
    }
    return names;
}

void freeMd2Model(Md2Model* model)
{
    // The record owns its arrays, and each frame its vertices, so releasing the record releases them all.
    delete model;
}
