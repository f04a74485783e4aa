// The .glb writer: every array's place in the binary chunk worked out first, the arrays then written straight
// into it, and the JSON that describes them written as text beside it. See gltfExport.h.
#include "convert/gltfExport.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "base/workers.h"
#include "convert/json.h"

#ifndef BREVANT_VERSION
#error "BREVANT_VERSION is defined by the build from the project's version"
#endif

namespace {

constexpr int arrayBufferTarget = 34962;         // ARRAY_BUFFER
constexpr int elementArrayBufferTarget = 34963;  // ELEMENT_ARRAY_BUFFER
constexpr int unsignedShort = 5123;
constexpr int unsignedInt = 5125;
constexpr int floatComponent = 5126;

// A slice of the binary chunk, 4-byte aligned as every accessor of ours needs.
struct View {
    size_t offset = 0;
    size_t length = 0;
    int target = 0;  // 0: none written
};

struct Accessor {
    int view = 0;
    int componentType = floatComponent;
    size_t count = 0;
    const char* type = "VEC3";
    int components = 0;  // of the bounds; 0: none written
    double low[3] = {0.0, 0.0, 0.0};
    double high[3] = {0.0, 0.0, 0.0};
};

struct Layout {
    std::vector<View> views;
    std::vector<Accessor> accessors;
    size_t end = 0;
};

int addView(Layout& layout, size_t length, int target)
{
    const size_t offset = (layout.end + 3) & ~size_t(3);
    layout.views.push_back({offset, length, target});
    layout.end = offset + length;
    return int(layout.views.size() - 1);
}

int addAccessor(Layout& layout, int view, int componentType, size_t count, const char* type)
{
    Accessor accessor;
    accessor.view = view;
    accessor.componentType = componentType;
    accessor.count = count;
    accessor.type = type;
    layout.accessors.push_back(accessor);
    return int(layout.accessors.size() - 1);
}

// The bounds of a float array of count elements of the given components, as the accessor's min and max: each
// component's first value, then std::min and std::max over the rest (a NaN after the first is passed over).
void setBounds(Accessor& accessor, const float* values, size_t count, int components)
{
    accessor.components = components;
    for (int c = 0; c < components; ++c) {
        float low = values[c];
        float high = low;
        for (size_t i = size_t(c); i < count * size_t(components); i += size_t(components)) {
            low = std::min(low, values[i]);
            high = std::max(high, values[i]);
        }
        accessor.low[c] = low;
        accessor.high[c] = high;
    }
}

float* floatsAt(GltfBody& body, const View& view)
{
    return reinterpret_cast<float*>(body.data() + view.offset);
}

// Numbers and strings as nlohmann/json writes them (tinygltf's writer, whose form the files keep): the shortest
// text that reads back as the same double, "null" for what is not finite, strings escaped and checked as UTF-8.
void appendDouble(std::string& json, double value)
{
    json += nlohmann::json(value).dump();
}

void appendString(std::string& json, const std::string& text)
{
    json += nlohmann::json(text).dump();
}

void appendCount(std::string& json, size_t value)
{
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    json.append(digits, written.ptr);
}

void appendKey(std::string& json, const char* key, size_t value)
{
    json += '"';
    json += key;
    json += "\":";
    appendCount(json, value);
}

struct Plan {
    Layout layout;
    int positions = 0;  // accessors of the base
    int normals = 0;
    int texCoords = -1;
    int firstTarget = 0;                  // the targets' accessors follow, two each: POSITION then NORMAL
    int image = -1;                       // the skin's view
    std::vector<int> animationAccessors;  // two a run: times, weights
    int indexView = 0;
    bool shortIndices = true;  // 16-bit indices, where every vertex number fits
};

void appendBounds(std::string& json, const Accessor& accessor)
{
    for (const char* key : {"max", "min"}) {
        const double* values = key[1] == 'a' ? accessor.high : accessor.low;
        json += ",\"";
        json += key;
        json += "\":[";
        for (int c = 0; c < accessor.components; ++c) {
            if (c > 0) {
                json += ',';
            }
            appendDouble(json, values[c]);
        }
        json += ']';
    }
}

void appendAccessors(std::string& json, const Layout& layout)
{
    json += "{\"accessors\":[";
    for (size_t i = 0; i < layout.accessors.size(); ++i) {
        const Accessor& accessor = layout.accessors[i];
        json += i == 0 ? "{" : ",{";
        appendKey(json, "bufferView", size_t(accessor.view));
        json += ',';
        appendKey(json, "componentType", size_t(accessor.componentType));
        json += ',';
        appendKey(json, "count", accessor.count);
        if (accessor.components > 0) {
            appendBounds(json, accessor);
        }
        json += ",\"type\":\"";
        json += accessor.type;
        json += "\"}";
    }
    json += ']';
}

// Each run a weights animation of the one node, sampled linearly.
void appendAnimations(std::string& json, const GltfExportInput& input, const Plan& plan)
{
    json += ",\"animations\":[";
    for (size_t i = 0; i < input.animations.size(); ++i) {
        json += i == 0 ? "{" : ",{";
        json += "\"channels\":[{\"sampler\":0,\"target\":{\"node\":0,\"path\":\"weights\"}}]";
        if (!input.animations[i].name.empty()) {
            json += ",\"name\":";
            appendString(json, input.animations[i].name);
        }
        json += ",\"samplers\":[{";
        appendKey(json, "input", size_t(plan.animationAccessors[2 * i]));
        json += ",\"interpolation\":\"LINEAR\",";
        appendKey(json, "output", size_t(plan.animationAccessors[2 * i + 1]));
        json += "}]}";
    }
    json += ']';
}

// The asset, the views and the one buffer, the binary chunk.
void appendViews(std::string& json, const Layout& layout)
{
    json += ",\"asset\":{\"generator\":";
    appendString(json, "Brevant " BREVANT_VERSION);
    json += ",\"version\":\"2.0\"},\"bufferViews\":[";
    for (size_t i = 0; i < layout.views.size(); ++i) {
        const View& view = layout.views[i];
        json += i == 0 ? "{" : ",{";
        json += "\"buffer\":0,";
        appendKey(json, "byteLength", view.length);
        if (view.offset > 0) {
            json += ',';
            appendKey(json, "byteOffset", view.offset);
        }
        if (view.target != 0) {
            json += ',';
            appendKey(json, "target", size_t(view.target));
        }
        json += '}';
    }
    json += "],\"buffers\":[{";
    appendKey(json, "byteLength", (layout.end + 3) & ~size_t(3));
    json += "}]";
}

// The skin's image (when there is one) and the one material over it.
void appendMaterial(std::string& json, const Plan& plan)
{
    if (plan.image >= 0) {
        json += ",\"images\":[{";
        appendKey(json, "bufferView", size_t(plan.image));
        json += ",\"mimeType\":\"image/png\"}]";
    }
    // A skin is the whole colour; nothing in an MD2 model is metal (the roughness of 1 is the default, left out).
    json += ",\"materials\":[{\"name\":\"skin\",\"pbrMetallicRoughness\":{";
    if (plan.image >= 0) {
        json += "\"baseColorTexture\":{\"index\":0},";
    }
    json += "\"metallicFactor\":";
    appendDouble(json, 0.0);
    json += "}}]";
}

// The one primitive's attributes, and its morph targets' (NORMAL then POSITION, as keys sort).
void appendPrimitive(std::string& json, const Plan& plan, int32_t targetCount)
{
    json += "\"primitives\":[{\"attributes\":{";
    appendKey(json, "NORMAL", size_t(plan.normals));
    json += ',';
    appendKey(json, "POSITION", size_t(plan.positions));
    if (plan.texCoords >= 0) {
        json += ',';
        appendKey(json, "TEXCOORD_0", size_t(plan.texCoords));
    }
    json += "},\"indices\":0,\"material\":0,\"mode\":4";
    if (targetCount > 0) {
        json += ",\"targets\":[";
        for (int32_t t = 0; t < targetCount; ++t) {
            json += t == 0 ? "{" : ",{";
            appendKey(json, "NORMAL", size_t(plan.firstTarget + 2 * t + 1));
            json += ',';
            appendKey(json, "POSITION", size_t(plan.firstTarget + 2 * t));
            json += '}';
        }
        json += ']';
    }
    json += "}]";
}

// The one mesh: its targets' names (the keyframes after the first), its name, its primitive and rest weights.
void appendMesh(std::string& json, const GltfExportInput& input, const Plan& plan, int32_t targetCount)
{
    json += ",\"meshes\":[{";
    if (targetCount > 0) {
        // The common convention for morph target names, which Blender and three.js read.
        json += "\"extras\":{\"targetNames\":[";
        for (int32_t frame = 1; frame <= targetCount; ++frame) {
            if (frame > 1) {
                json += ',';
            }
            appendString(json, frameNameAt(*input.model, frame));
        }
        json += "]},";
    }
    if (!input.name.empty()) {
        json += "\"name\":";
        appendString(json, input.name);
        json += ',';
    }
    appendPrimitive(json, plan, targetCount);
    if (targetCount > 0) {
        json += ",\"weights\":[";
        std::string zero;
        appendDouble(zero, 0.0);
        for (int32_t t = 0; t < targetCount; ++t) {
            if (t > 0) {
                json += ',';
            }
            json += zero;
        }
        json += ']';
    }
    json += "}]";
}

// The one node and the scene holding it, and the skin's sampler and texture.
void appendScene(std::string& json, const GltfExportInput& input, const Plan& plan)
{
    json += ",\"nodes\":[{\"mesh\":0";
    if (!input.name.empty()) {
        json += ",\"name\":";
        appendString(json, input.name);
    }
    json += "}]";
    if (plan.image >= 0) {
        json += ",\"samplers\":[{\"magFilter\":9729,\"minFilter\":9987,\"wrapS\":10497,\"wrapT\":10497}]";
    }
    json += ",\"scene\":0,\"scenes\":[{\"nodes\":[0]}]";
    if (plan.image >= 0) {
        json += ",\"textures\":[{\"sampler\":0,\"source\":0}]";
    }
}

// The document, its top-level keys in sorted order as nlohmann/json's objects keep them.
void writeJson(const GltfExportInput& input, const Plan& plan, int32_t targetCount, std::string& json)
{
    appendAccessors(json, plan.layout);
    if (!input.animations.empty() && targetCount > 0) {
        appendAnimations(json, input, plan);
    }
    appendViews(json, plan.layout);
    appendMaterial(json, plan);
    appendMesh(json, input, plan, targetCount);
    appendScene(json, input, plan);
    json += '}';
}

void putU32(std::vector<uint8_t>& bytes, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8) {
        bytes.push_back(uint8_t(value >> shift));
    }
}

// Where everything goes, in the order of the views: indices, the base, the targets, the skin, the runs.
void planLayout(const GltfExportInput& input, const ExportMesh& mesh, int32_t targetCount, Plan& plan)
{
    Layout& layout = plan.layout;
    const size_t count = mesh.sourceVertex.size();
    // Short indices where they fit, as most models' do: half the bytes.
    plan.shortIndices = count <= 65535;
    plan.indexView = addView(layout, mesh.indices.size() * (plan.shortIndices ? 2 : 4), elementArrayBufferTarget);
    addAccessor(layout, plan.indexView, plan.shortIndices ? unsignedShort : unsignedInt, mesh.indices.size(), "SCALAR");
    plan.positions = addAccessor(layout, addView(layout, count * 12, arrayBufferTarget), floatComponent, count, "VEC3");
    plan.normals = addAccessor(layout, addView(layout, count * 12, arrayBufferTarget), floatComponent, count, "VEC3");
    if (!mesh.texCoords.empty()) {
        plan.texCoords = addAccessor(layout, addView(layout, mesh.texCoords.size() * 4, arrayBufferTarget),
                                     floatComponent, count, "VEC2");
    }
    plan.firstTarget = int(layout.accessors.size());
    for (int32_t t = 0; t < targetCount; ++t) {
        addAccessor(layout, addView(layout, count * 12, arrayBufferTarget), floatComponent, count, "VEC3");
        addAccessor(layout, addView(layout, count * 12, arrayBufferTarget), floatComponent, count, "VEC3");
    }
    if (!input.skinPng.empty() && plan.texCoords >= 0) {
        plan.image = addView(layout, input.skinPng.size(), 0);
    }
    if (targetCount > 0) {
        for (const Md2Animation& run : input.animations) {
            const size_t keys = size_t(run.last - run.first + 1);
            plan.animationAccessors.push_back(
                addAccessor(layout, addView(layout, keys * 4, 0), floatComponent, keys, "SCALAR"));
            plan.animationAccessors.push_back(addAccessor(layout, addView(layout, keys * size_t(targetCount) * 4, 0),
                                                          floatComponent, keys * size_t(targetCount), "SCALAR"));
        }
    }
}

// The binary chunk, left as it comes (fresh or the last model's), sized, its padding between views and at the
// end zeroed, and the indices written.
void startBody(const ExportMesh& mesh, const Plan& plan, GltfBody& body)
{
    const Layout& layout = plan.layout;
    body.resize((layout.end + 3) & ~size_t(3));
    size_t written = 0;
    for (const View& view : layout.views) {
        std::memset(body.data() + written, 0, view.offset - written);
        written = view.offset + view.length;
    }
    std::memset(body.data() + written, 0, body.size() - written);
    const View& indices = layout.views[size_t(plan.indexView)];
    if (plan.shortIndices) {
        auto* out = reinterpret_cast<uint16_t*>(body.data() + indices.offset);
        for (size_t i = 0; i < mesh.indices.size(); ++i) {
            out[i] = uint16_t(mesh.indices[i]);
        }
    } else {
        std::memcpy(body.data() + indices.offset, mesh.indices.data(), indices.length);
    }
}

// Keyframe 0 in glTF's axes, the base every target is a delta from, and the texture coordinates.
void writeBase(const Md2Model& md2, const ExportMesh& mesh, Plan& plan, GltfBody& body)
{
    Layout& layout = plan.layout;
    const size_t count = mesh.sourceVertex.size();
    float* basePositions = floatsAt(body, layout.views[size_t(layout.accessors[size_t(plan.positions)].view)]);
    float* baseNormals = floatsAt(body, layout.views[size_t(layout.accessors[size_t(plan.normals)].view)]);
    const ModelVertex* base = md2.frames[0].vertices.get();
    for (size_t i = 0; i < count; ++i) {
        const Vec3 p = gltfPosition(base[mesh.sourceVertex[i]].position);
        const Vec3 n = gltfNormal(base[mesh.sourceVertex[i]].normal);
        float* position = basePositions + 3 * i;
        float* normal = baseNormals + 3 * i;
        position[0] = p.x;
        position[1] = p.y;
        position[2] = p.z;
        normal[0] = n.x;
        normal[1] = n.y;
        normal[2] = n.z;
    }
    setBounds(layout.accessors[size_t(plan.positions)], basePositions, count, 3);
    if (plan.texCoords >= 0) {
        std::memcpy(body.data() + layout.views[size_t(layout.accessors[size_t(plan.texCoords)].view)].offset,
                    mesh.texCoords.data(), mesh.texCoords.size() * sizeof(float));
    }
}

// What the workers writing morph targets share; each writes only its own targets' views and accessors.
struct Targets {
    const Md2Model& md2;
    const ExportMesh& mesh;
    Plan& plan;
    GltfBody& body;
    const float* basePositions;
    const float* baseNormals;
    int32_t targetCount;
    int runs;
};

// Target t (keyframe t + 1): its positions and normals less the base's, the positions' bounds taken on the way.
void writeTarget(const Targets& c, int32_t t)
{
    const size_t count = c.mesh.sourceVertex.size();
    Layout& layout = c.plan.layout;
    Accessor& positionAccessor = layout.accessors[size_t(c.plan.firstTarget + 2 * t)];
    const Accessor& normalAccessor = layout.accessors[size_t(c.plan.firstTarget + 2 * t + 1)];
    float* position = floatsAt(c.body, layout.views[size_t(positionAccessor.view)]);
    float* normal = floatsAt(c.body, layout.views[size_t(normalAccessor.view)]);
    const ModelVertex* vertices = c.md2.frames[t + 1].vertices.get();
    float low[3] = {0.0f, 0.0f, 0.0f};
    float high[3] = {0.0f, 0.0f, 0.0f};
    for (size_t i = 0; i < count; ++i) {
        const ModelVertex& vertex = vertices[c.mesh.sourceVertex[i]];
        const Vec3 p = gltfPosition(vertex.position);
        const Vec3 n = gltfNormal(vertex.normal);
        const float* fromPosition = c.basePositions + 3 * i;
        const float* fromNormal = c.baseNormals + 3 * i;
        const float deltas[3] = {morphDelta(fromPosition[0], p.x), morphDelta(fromPosition[1], p.y),
                                 morphDelta(fromPosition[2], p.z)};
        for (int k = 0; k < 3; ++k) {
            low[k] = i == 0 ? deltas[k] : std::min(low[k], deltas[k]);
            high[k] = i == 0 ? deltas[k] : std::max(high[k], deltas[k]);
        }
        const float normalDeltas[3] = {morphDelta(fromNormal[0], n.x), morphDelta(fromNormal[1], n.y),
                                       morphDelta(fromNormal[2], n.z)};
        std::memcpy(position + 3 * i, deltas, sizeof deltas);
        std::memcpy(normal + 3 * i, normalDeltas, sizeof normalDeltas);
    }
    positionAccessor.components = 3;
    for (int k = 0; k < 3; ++k) {
        positionAccessor.low[k] = low[k];
        positionAccessor.high[k] = high[k];
    }
}

// Each keyframe after the first as a morph target. Targets are independent (each its own views and accessor), so
// a large model's are shared between two workers, in up to eight runs of targets taken in turn.
void writeTargets(const Md2Model& md2, const ExportMesh& mesh, int32_t targetCount, Plan& plan, GltfBody& body)
{
    const Layout& layout = plan.layout;
    Targets targets{md2,
                    mesh,
                    plan,
                    body,
                    floatsAt(body, layout.views[size_t(layout.accessors[size_t(plan.positions)].view)]),
                    floatsAt(body, layout.views[size_t(layout.accessors[size_t(plan.normals)].view)]),
                    targetCount,
                    workerJobs(size_t(std::max(targetCount, 0)), mesh.sourceVertex.size())};
    runOnWorkers(
        2, targets.runs,
        [](int run, void* context) {
            const Targets& c = *static_cast<const Targets*>(context);
            for (int32_t t = c.targetCount * run / c.runs; t < c.targetCount * (run + 1) / c.runs; ++t) {
                writeTarget(c, t);
            }
        },
        &targets);
}

// Each run: its keyframes' times, and weights one-hot on the keyframe's target (keyframe 0 is the base itself:
// every weight 0).
void writeRuns(const GltfExportInput& input, int32_t targetCount, Plan& plan, GltfBody& body)
{
    Layout& layout = plan.layout;
    for (size_t r = 0; r < plan.animationAccessors.size() / 2; ++r) {
        const Md2Animation& run = input.animations[r];
        Accessor& timesAccessor = layout.accessors[size_t(plan.animationAccessors[2 * r])];
        float* times = floatsAt(body, layout.views[size_t(timesAccessor.view)]);
        const View& weightsView =
            layout.views[size_t(layout.accessors[size_t(plan.animationAccessors[2 * r + 1])].view)];
        float* weights = floatsAt(body, weightsView);
        std::memset(weights, 0, weightsView.length);
        const double fps = run.fps > 0.0 ? run.fps : input.fps;
        for (int32_t k = run.first; k <= run.last; ++k) {
            times[k - run.first] = static_cast<float>(double(k - run.first) / fps);
            if (k >= 1 && k <= targetCount) {
                weights[size_t(k - run.first) * size_t(targetCount) + size_t(k - 1)] = 1.0f;
            }
        }
        setBounds(timesAccessor, times, timesAccessor.count, 1);
    }
}

// The file's header, the JSON chunk (padded with spaces to four bytes) and the binary chunk's header; the
// binary chunk is already a multiple of four.
void writeHead(const std::string& json, size_t bodySize, std::vector<uint8_t>& head)
{
    const size_t jsonPadded = (json.size() + 3) & ~size_t(3);
    head.reserve(28 + jsonPadded);
    head.insert(head.end(), {'g', 'l', 'T', 'F'});
    putU32(head, 2);
    putU32(head, uint32_t(12 + 8 + jsonPadded + 8 + bodySize));
    putU32(head, uint32_t(jsonPadded));
    head.insert(head.end(), {'J', 'S', 'O', 'N'});
    head.insert(head.end(), json.begin(), json.end());
    head.resize(20 + jsonPadded, ' ');
    putU32(head, uint32_t(bodySize));
    head.insert(head.end(), {'B', 'I', 'N', 0});
}

}  // namespace

bool writeGltfParts(const GltfExportInput& input, GltfParts& parts, ExportFault* fault)
{
    parts.head.clear();
    parts.body.clear();
    if (input.model == nullptr || !exportable(*input.model, fault)) {
        return false;
    }
    const Md2Model& md2 = *input.model;
    const ExportMesh mesh = buildExportMesh(md2, input.skinWidth, input.skinHeight);
    const int32_t targetCount = md2.numFrames - 1;
    Plan plan;
    planLayout(input, mesh, targetCount, plan);
    GltfBody& body = parts.body;
    startBody(mesh, plan, body);
    writeBase(md2, mesh, plan, body);
    writeTargets(md2, mesh, targetCount, plan, body);
    if (plan.image >= 0) {
        std::memcpy(body.data() + plan.layout.views[size_t(plan.image)].offset, input.skinPng.data(),
                    input.skinPng.size());
    }
    writeRuns(input, targetCount, plan, body);
    // The JSON is about a hundred bytes for every accessor and view.
    std::string json;
    json.reserve(256 * (plan.layout.accessors.size() + 8) + 32 * size_t(std::max(targetCount, 0)));
    writeJson(input, plan, targetCount, json);
    writeHead(json, body.size(), parts.head);
    return true;
}

bool writeGltfBinary(const GltfExportInput& input, std::vector<uint8_t>& glb, ExportFault* fault)
{
    GltfParts parts;
    glb.clear();
    if (!writeGltfParts(input, parts, fault)) {
        return false;
    }
    glb.reserve(parts.head.size() + parts.body.size());
    glb.insert(glb.end(), parts.head.begin(), parts.head.end());
    glb.insert(glb.end(), parts.body.begin(), parts.body.end());
    return true;
}
