// glTF into the neutral keyframed mesh; see gltfRead.h. The JSON is parsed by nlohmann/json without exceptions,
// then copied into plain records whose every index is checked once, so posing never meets an unchecked index.
#include "convert/gltfRead.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "convert/json.h"

#include "base/littleEndian.h"
#include "base/names.h"
#include "base/workers.h"
#include "convert/md2RunNames.h"
#include "image/skinImage.h"

namespace {

using Json = nlohmann::json;

// The component type codes that glTF 2.0 uses in an accessor's componentType. componentSize maps
// each of these to its size in bytes and anything else to 0, and every reader below treats 0 as an
// unknown type.
constexpr int componentByte = 5120;
constexpr int componentUnsignedByte = 5121;
constexpr int componentShort = 5122;
constexpr int componentUnsignedShort = 5123;
constexpr int componentUnsignedInt = 5125;
constexpr int componentFloat = 5126;

// ---- small matrix and quaternion helpers, column-major as glTF stores matrices ----

struct Mat4 {
    // Starts as the identity. A node without a matrix member therefore keeps an identity matrix,
    // and so does a joint of a skin that gives no inverse bind matrices.
    double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

// Returns a times b, both column-major. When the product transforms a point, b is applied first,
// which is why worldMatrices multiplies parent by local.
Mat4 multiply(const Mat4& a, const Mat4& b)
{
    Mat4 r;
    for (int col = 0; col < 4; ++col) {
        for (int row = 0; row < 4; ++row) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) {
                // a.m[k * 4 + row] is a's element (row, k), and b.m[col * 4 + k] is b's element
                // (k, col), so this sums row of a times column col of b.
                sum += a.m[k * 4 + row] * b.m[col * 4 + k];
            }
            r.m[col * 4 + row] = sum;
        }
    }
    return r;
}

// Builds translation times rotation times scale from a unit quaternion (x, y, z, w). Each of the
// first three columns is a column of the rotation matrix, scaled by its own scale component.
// Example: the identity quaternion (0, 0, 0, 1) with scale (2, 1, 1) gives m[0] = 2, m[5] = 1 and
// m[10] = 1.
Mat4 fromTrs(const double t[3], const double q[4], const double s[3])
{
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    Mat4 r;
    r.m[0] = (1 - 2 * (y * y + z * z)) * s[0];
    r.m[1] = (2 * (x * y + z * w)) * s[0];
    r.m[2] = (2 * (x * z - y * w)) * s[0];
    r.m[3] = 0;
    r.m[4] = (2 * (x * y - z * w)) * s[1];
    r.m[5] = (1 - 2 * (x * x + z * z)) * s[1];
    r.m[6] = (2 * (y * z + x * w)) * s[1];
    r.m[7] = 0;
    r.m[8] = (2 * (x * z + y * w)) * s[2];
    r.m[9] = (2 * (y * z - x * w)) * s[2];
    r.m[10] = (1 - 2 * (x * x + y * y)) * s[2];
    r.m[11] = 0;
    // The translation fills the fourth column, and the bottom row is left as (0, 0, 0, 1).
    r.m[12] = t[0];
    r.m[13] = t[1];
    r.m[14] = t[2];
    r.m[15] = 1;
    return r;
}

// The inverse transpose of the upper 3x3 (the cofactor matrix; its scale does not matter, the result is
// normalised), which carries normals through non-uniform scale.
void normalMatrix(const Mat4& a, double n[9])
{
    const double* m = a.m;
    // Column-major 3x3: element (row, col) at m[col * 4 + row].
    auto e = [m](int row, int col) { return m[col * 4 + row]; };
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            // Cyclic indices produce each cofactor's sign without a separate (-1)^(row+col) term.
            // For example, row 0, col 0 takes rows 1 and 2 and columns 1 and 2, which is the plain
            // minor.
            const int r1 = (row + 1) % 3, r2 = (row + 2) % 3, c1 = (col + 1) % 3, c2 = (col + 2) % 3;
            // The cofactor of (row, col) is stored at n[col * 3 + row], so reading n column-major
            // gives the cofactor matrix that poseVertex multiplies normals by.
            n[col * 3 + row] = e(r1, c1) * e(r2, c2) - e(r1, c2) * e(r2, c1);
        }
    }
}

// The determinant of the upper-left 3x3, expanded along the first row with column-major indices.
// readScenePrimitives treats a negative value as a mirroring transform that reverses triangle
// winding.
double determinant3(const Mat4& a)
{
    const double* m = a.m;
    return m[0] * (m[5] * m[10] - m[9] * m[6]) - m[4] * (m[1] * m[10] - m[9] * m[2]) +
           m[8] * (m[1] * m[6] - m[5] * m[2]);
}

// Scales v to unit length. A zero, infinite or NaN length leaves v unchanged instead of dividing
// by it, so an all-zero quaternion stays all zeros.
void normalise(double* v, int n)
{
    double length = 0.0;
    for (int i = 0; i < n; ++i) {
        length += v[i] * v[i];
    }
    length = std::sqrt(length);
    if (length > 0.0 && std::isfinite(length)) {
        for (int i = 0; i < n; ++i) {
            v[i] /= length;
        }
    }
}

// ---- the document as plain records ----

struct BufferView {
    // An index into Document::buffers, range-checked in readViews.
    int buffer = 0;
    uint64_t offset = 0;
    uint64_t length = 0;
    // 0 means the elements are packed back to back; any other value was checked to lie between 4
    // and 252.
    uint64_t stride = 0;
};

struct Sparse {
    // The sparse override of an accessor: count indices in indicesView and count replacement
    // elements in valuesView. Each view stays -1 until it is read and is required by readSparse.
    uint64_t count = 0;
    int indicesView = -1;
    uint64_t indicesOffset = 0;
    int indicesType = 0;
    int valuesView = -1;
    uint64_t valuesOffset = 0;
};

struct Accessor {
    // -1 means no buffer view. The accessor's elements then read as zeros in readValues before any
    // sparse values are laid over them.
    int view = -1;
    uint64_t offset = 0;
    int componentType = 0;
    bool normalized = false;
    uint64_t count = 0;
    // Components per element, taken from the type string: SCALAR 1, VEC2 2, VEC3 3, VEC4 4, MAT2
    // 4, MAT3 9 and MAT4 16.
    int components = 0;
    bool hasSparse = false;
    Sparse sparse;
};

struct Target {
    // Accessor indices of a morph target's position and normal deltas, -1 where the target lacks
    // one.
    int position = -1;
    int normal = -1;
};

struct Primitive {
    int position = -1;
    int normal = -1;
    // The eight TEXCOORD sets and the two JOINTS and WEIGHTS sets, as readAttributes reads them.
    // Material::texCoord chooses among the eight.
    int texCoords[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int joints[2] = {-1, -1};
    int weights[2] = {-1, -1};
    int indices = -1;
    // glTF's default mode, triangles. triangleCorners turns only modes 4, 5 and 6 into triangles.
    int mode = 4;
    int material = -1;
    std::vector<Target> targets;
};

struct Mesh {
    std::string name;
    std::vector<Primitive> primitives;
    // The mesh's default morph weights, used in restPose when the node has no weights array of its
    // own.
    std::vector<double> weights;
};

struct Node {
    // When set, worldMatrices uses matrix and ignores the TRS fields, even ones an animation has
    // changed.
    bool hasMatrix = false;
    Mat4 matrix;
    double translation[3] = {0, 0, 0};
    // A quaternion (x, y, z, w), normalised right after it is read.
    double rotation[4] = {0, 0, 0, 1};
    double scale[3] = {1, 1, 1};
    int mesh = -1;
    int skin = -1;
    std::vector<int> children;
    std::vector<double> weights;
    bool hasWeights = false;
};

struct Skin {
    std::vector<int> joints;
    // An accessor of 4x4 inverse bind matrices, one per joint; -1 means every joint uses the
    // identity.
    int inverseBind = -1;
};

enum class Path { translation, rotation, scale, weights };
enum class Interpolation { linear, step, cubic };

struct Sampler {
    int input = -1;
    int output = -1;
    Interpolation interpolation = Interpolation::linear;
    // Filled by loadSampler the first time a channel needs this sampler, so empty means not yet
    // loaded.
    std::vector<float> times;   // read when sampled
    std::vector<float> values;  // components per element of the output, all of them
    size_t width = 0;           // values a key (three times as many for CUBICSPLINE), once read
};

struct Channel {
    // Each index was range-checked when read; a channel lacking either one is not kept.
    int sampler = -1;
    int node = -1;
    Path path = Path::translation;
};

struct Animation {
    std::string name;
    std::vector<Sampler> samplers;
    std::vector<Channel> channels;
};

struct Material {
    std::string name;
    // RGBA base colour factor, clamped to 0 to 1 and scaled to bytes in readMaterialPictures.
    double colour[4] = {1, 1, 1, 1};
    int texture = -1;
    // Which TEXCOORD set the base colour texture reads from, checked to be below 8.
    int texCoord = 0;
};

struct Document {
    std::vector<std::vector<uint8_t>> buffers;
    std::vector<BufferView> views;
    std::vector<Accessor> accessors;
    std::vector<Mesh> meshes;
    std::vector<Node> nodes;
    std::vector<Skin> skins;
    std::vector<Animation> animations;
    std::vector<Material> materials;
    std::vector<int> textureImages;  // per texture: its image, -1 for none
    // The node indices the chosen scene lists. When empty, findSceneRoots fills it with every node
    // that has no parent.
    std::vector<int> sceneRoots;
};

struct Reader {
    const FileSource& source;
    // Prefixed to each relative URI's decoded path before that file is read.
    std::string folder;
    // The GLB binary chunk, read by buffer 0 when it has no uri; null for a plain JSON file.
    const uint8_t* binChunk = nullptr;
    size_t binSize = 0;
    // The running sum of every buffer's byteLength, checked against gltfMaxBufferTotal before each
    // addition.
    uint64_t bufferTotal = 0;
    // Every fail writes its message here. A caller can tell "member absent" from "already failed"
    // by whether this is still empty.
    std::string& reason;
    Json images;                  // the images array, read only for the materials used
    bool* noAnimation = nullptr;  // set when the animation asked for is not in the model
};

// Formats the message into reason, cut to fit the 256-byte buffer, and always returns false so
// callers can write return fail(...).
bool fail(std::string& reason, const char* format, ...)
{
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    reason = text;
    return false;
}

// ---- JSON access that never throws: every value's type is checked before it is taken ----

const Json* member(const Json& object, const char* key)
{
    // Anything but an object has no members here, so callers can look up keys without checking the
    // type first.
    if (!object.is_object()) {
        return nullptr;
    }
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// An optional index member: absent leaves index as it is; anything but an integer in [0, limit) fails.
bool indexMember(const Json& object, const char* key, size_t limit, int& index, std::string& reason, const char* owner,
                 size_t ownerIndex)
{
    const Json* value = member(object, key);
    if (value == nullptr) {
        return true;
    }
    // Only JSON integers count as indices; a float such as 1.0 is refused.
    if (!value->is_number_integer()) {
        return fail(reason, "%s %zu: %s is not an index", owner, ownerIndex, key);
    }
    const int64_t got = value->get<int64_t>();
    // Checked at 64 bits before narrowing to int, so a stored index always lies in [0, limit).
    if (got < 0 || uint64_t(got) >= limit) {
        return fail(reason, "%s %zu: %s %lld is out of range (%zu there)", owner, ownerIndex, key,
                    static_cast<long long>(got), limit);
    }
    index = int(got);
    return true;
}

bool countMember(const Json& object, const char* key, uint64_t& count, bool required, std::string& reason,
                 const char* owner, size_t ownerIndex)
{
    const Json* value = member(object, key);
    if (value == nullptr) {
        // An absent optional count leaves count as it was, so the caller's default stands, usually
        // 0.
        return required ? fail(reason, "%s %zu has no %s", owner, ownerIndex, key) : true;
    }
    // Refuses negative integers and any non-integer number.
    if (!value->is_number_integer() || value->get<int64_t>() < 0) {
        return fail(reason, "%s %zu: %s is not a count", owner, ownerIndex, key);
    }
    count = uint64_t(value->get<int64_t>());
    return true;
}

bool numbersMember(const Json& object, const char* key, double* out, size_t count, std::string& reason,
                   const char* owner, size_t ownerIndex)
{
    const Json* value = member(object, key);
    if (value == nullptr) {
        return true;
    }
    // The array must hold exactly count entries: 3 for translation, 4 for rotation, 16 for matrix.
    if (!value->is_array() || value->size() != count) {
        return fail(reason, "%s %zu: %s is not %zu numbers", owner, ownerIndex, key, count);
    }
    for (size_t i = 0; i < count; ++i) {
        const Json& number = (*value)[i];
        // NaN and infinity are refused, so transforms built from these values start out finite.
        if (!number.is_number() || !std::isfinite(number.get<double>())) {
            return fail(reason, "%s %zu: %s is not %zu numbers", owner, ownerIndex, key, count);
        }
        out[i] = number.get<double>();
    }
    return true;
}

const Json& arrayMember(const Json& object, const char* key)
{
    // One shared empty array lets callers loop over an absent or non-array member as over nothing.
    // It is static because it is returned by reference and must outlive every call.
    static const Json empty = Json::array();
    const Json* value = member(object, key);
    return value != nullptr && value->is_array() ? *value : empty;
}

std::string stringMember(const Json& object, const char* key)
{
    const Json* value = member(object, key);
    // An absent or non-string member gives the empty string, which callers read as "no name".
    return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

// ---- URIs and buffers ----

int hexValue(char c)
{
    // Returns -1 for anything that is not a hex digit. gltfRelativeUri relies on this to leave a
    // '%' that starts no escape as plain text.
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool decodeBase64(const char* text, size_t length, std::vector<uint8_t>& out)
{
    // Decoded size known from the text's length, which the capped file already bounds.
    out.clear();
    // Four characters give at most three bytes; the extra three allow for an unpadded tail.
    out.reserve(length / 4 * 3 + 3);
    // bits keeps the undelivered bits at its low end. Older bits shift off the top, but only the
    // low held bits are ever read, and held never reaches 14.
    uint32_t bits = 0;
    int held = 0;
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        int value = -1;
        if (c >= 'A' && c <= 'Z') {
            value = c - 'A';
        } else if (c >= 'a' && c <= 'z') {
            value = c - 'a' + 26;
        } else if (c >= '0' && c <= '9') {
            value = c - '0' + 52;
        } else if (c == '+' || c == '-') {
            value = 62;
        } else if (c == '/' || c == '_') {
            value = 63;
        } else if (c == '=') {
            break;
        } else {
            // Whitespace, or any other character outside the alphabets, makes the whole payload
            // invalid.
            return false;
        }
        bits = (bits << 6) | uint32_t(value);
        held += 6;
        // Every eight gathered bits give one byte. Example: "QQ==" gives 16 and then 16, twelve
        // bits. One byte, 1040 >> 4 = 65, is emitted, and the four left-over bits are dropped at
        // '='.
        if (held >= 8) {
            held -= 8;
            out.push_back(uint8_t(bits >> held));
        }
    }
    return true;
}

bool isDataUri(const std::string& uri)
{
    // compare with a length past the end of a short string compares only what is there, so "dat"
    // simply does not match.
    return uri.compare(0, 5, "data:") == 0;
}

bool decodeDataUri(const std::string& uri, std::vector<uint8_t>& out, std::string& mime)
{
    const size_t comma = uri.find(',');
    if (comma == std::string::npos) {
        return false;
    }
    // The text between "data:" and the comma, such as "application/octet-stream;base64". The part
    // before ";base64" becomes mime.
    const std::string head = uri.substr(5, comma - 5);
    const size_t base64 = head.find(";base64");
    // Only base64 payloads are accepted; a data URI without ";base64" fails.
    if (base64 == std::string::npos) {
        return false;
    }
    mime = head.substr(0, base64);
    return decodeBase64(uri.data() + comma + 1, uri.size() - comma - 1, out);
}

// Reads a named file beside the model: a data URI, or a relative path checked before anything is opened.
bool readUri(Reader& reader, const std::string& uri, uint64_t maxSize, std::vector<uint8_t>& out, const char* owner,
             size_t ownerIndex)
{
    if (isDataUri(uri)) {
        std::string mime;
        if (!decodeDataUri(uri, out, mime)) {
            return fail(reader.reason, "%s %zu: its data URI is not base64", owner, ownerIndex);
        }
        return true;
    }
    std::string decoded;
    std::string why;
    // The path is percent-decoded and vetted before any file is opened: no scheme, drive, absolute
    // path or ".." segment.
    if (!gltfRelativeUri(uri, decoded, why)) {
        return fail(reader.reason, "%s %zu: %s", owner, ownerIndex, why.c_str());
    }
    FileBytes file;
    FileReadFault fault;
    // readSourceFile is given maxSize, so a buffer or image URI cannot pull in more than its own
    // cap.
    if (!readSourceFile(reader.source, reader.folder + decoded, maxSize, file, fault)) {
        return fail(reader.reason, "%s %zu (%s): %s", owner, ownerIndex, decoded.c_str(), fault.text);
    }
    // Copied into out, the vector the caller passed in.
    out.assign(file.bytes.get(), file.bytes.get() + file.size);
    return true;
}

bool readBuffers(Reader& reader, const Json& root, Document& doc)
{
    const Json& buffers = arrayMember(root, "buffers");
    // Sized up front so that buffer i is filled at index i, whatever the order of failures.
    doc.buffers.resize(buffers.size());
    for (size_t i = 0; i < buffers.size(); ++i) {
        const Json& buffer = buffers[i];
        uint64_t length = 0;
        if (!countMember(buffer, "byteLength", length, true, reader.reason, "buffer", i)) {
            return false;
        }
        // Each buffer is capped on its own and all of them together. bufferTotal grows only after
        // this check passes, and the message reports whichever cap was exceeded, in megabytes.
        if (length > gltfMaxFileSize || reader.bufferTotal + length > gltfMaxBufferTotal) {
            return fail(reader.reason, "buffer %zu: %llu bytes, over the %llu MB allowed", i,
                        static_cast<unsigned long long>(length),
                        static_cast<unsigned long long>(
                            (length > gltfMaxFileSize ? gltfMaxFileSize : gltfMaxBufferTotal) >> 20));
        }
        reader.bufferTotal += length;
        const Json* uri = member(buffer, "uri");
        std::vector<uint8_t>& bytes = doc.buffers[i];
        if (uri == nullptr) {
            // Only buffer 0 may omit its uri, and only in a GLB file that has a binary chunk.
            if (i != 0 || reader.binChunk == nullptr) {
                return fail(reader.reason, "buffer %zu has no uri and no binary chunk", i);
            }
            // The chunk may be longer than byteLength, since GLB pads it to four bytes, so only
            // length bytes are copied.
            if (length > reader.binSize) {
                return fail(reader.reason, "buffer 0: %llu bytes, more than the %zu of the binary chunk",
                            static_cast<unsigned long long>(length), reader.binSize);
            }
            bytes.assign(reader.binChunk, reader.binChunk + length);
            continue;
        }
        if (!uri->is_string()) {
            return fail(reader.reason, "buffer %zu: its uri is not a string", i);
        }
        if (!readUri(reader, uri->get<std::string>(), gltfMaxFileSize, bytes, "buffer", i)) {
            return false;
        }
        // A shorter file fails, and a longer one is cut back by the resize below. Every buffer
        // therefore holds exactly byteLength bytes, which is the size readViews checks views
        // against.
        if (bytes.size() < length) {
            return fail(reader.reason, "buffer %zu holds %zu bytes, less than its byteLength %llu", i, bytes.size(),
                        static_cast<unsigned long long>(length));
        }
        bytes.resize(length);
    }
    return true;
}

bool readViews(Reader& reader, const Json& root, Document& doc)
{
    const Json& views = arrayMember(root, "bufferViews");
    for (size_t i = 0; i < views.size(); ++i) {
        const Json& json = views[i];
        BufferView view;
        // indexMember succeeds when the member is absent, so the extra member check makes buffer
        // required. The state of reason tells the two failures apart.
        if (!indexMember(json, "buffer", doc.buffers.size(), view.buffer, reader.reason, "buffer view", i) ||
            member(json, "buffer") == nullptr) {
            return reader.reason.empty() ? fail(reader.reason, "buffer view %zu has no buffer", i) : false;
        }
        if (!countMember(json, "byteOffset", view.offset, false, reader.reason, "buffer view", i) ||
            !countMember(json, "byteLength", view.length, true, reader.reason, "buffer view", i) ||
            !countMember(json, "byteStride", view.stride, false, reader.reason, "buffer view", i)) {
            return false;
        }
        const uint64_t size = doc.buffers[size_t(view.buffer)].size();
        // Written as length > size - offset so the check cannot overflow. Example: with size 100,
        // offset 90 and length 20, 20 > 10 fails.
        if (view.offset > size || view.length > size - view.offset) {
            return fail(reader.reason, "buffer view %zu reaches past the end of buffer %d", i, view.buffer);
        }
        // glTF's range for byteStride; 0 here means the member was absent.
        if (view.stride != 0 && (view.stride < 4 || view.stride > 252)) {
            return fail(reader.reason, "buffer view %zu: byteStride %llu is not 4 to 252", i,
                        static_cast<unsigned long long>(view.stride));
        }
        doc.views.push_back(view);
    }
    return true;
}

int componentSize(int type)
{
    switch (type) {
    case componentByte:
    case componentUnsignedByte:
        return 1;
    case componentShort:
    case componentUnsignedShort:
        return 2;
    case componentUnsignedInt:
    case componentFloat:
        return 4;
    default:
        return 0;
    }
}

int typeComponents(const std::string& type)
{
    static const char* const names[] = {"SCALAR", "VEC2", "VEC3", "VEC4", "MAT2", "MAT3", "MAT4"};
    static const int counts[] = {1, 2, 3, 4, 4, 9, 16};
    for (size_t i = 0; i < 7; ++i) {
        if (type == names[i]) {
            return counts[i];
        }
    }
    return 0;
}

// A run of count elements of elementSize bytes, stride apart, from offset in a view must lie inside it.
bool fitsView(const Document& doc, int view, uint64_t offset, uint64_t stride, uint64_t elementSize, uint64_t count)
{
    // The caller has already range-checked view. stride is never 0 here: it is a view's stride (at
    // least 4) or an element size (at least 1).
    const uint64_t length = doc.views[size_t(view)].length;
    if (count == 0) {
        // With no elements, only the start offset has to lie within the view.
        return offset <= length;
    }
    if (offset > length || elementSize > length - offset) {
        return false;
    }
    // The last element starts at offset + (count - 1) * stride; dividing instead of multiplying
    // avoids overflow. Example: view length 100, offset 4, elementSize 12 and stride 16 give (100
    // - 4 - 12) / 16 = 5, so up to 6 elements fit.
    return (count - 1) <= (length - offset - elementSize) / stride;
}

// An accessor's view, offset, count, component type and type, each checked alone and the count against the caps.
bool readAccessorFields(Reader& reader, const Json& json, size_t i, const Document& doc, Accessor& a)
{
    if (!indexMember(json, "bufferView", doc.views.size(), a.view, reader.reason, "accessor", i) ||
        !countMember(json, "byteOffset", a.offset, false, reader.reason, "accessor", i) ||
        !countMember(json, "count", a.count, true, reader.reason, "accessor", i)) {
        return false;
    }
    const Json* type = member(json, "componentType");
    // An absent or non-integer component type becomes 0, which componentSize rejects just below.
    a.componentType = type != nullptr && type->is_number_integer() ? int(type->get<int64_t>()) : 0;
    if (componentSize(a.componentType) == 0) {
        return fail(reader.reason, "accessor %zu: unknown component type", i);
    }
    a.components = typeComponents(stringMember(json, "type"));
    if (a.components == 0) {
        return fail(reader.reason, "accessor %zu: unknown type", i);
    }
    const Json* normalized = member(json, "normalized");
    // Anything but a JSON true counts as not normalised.
    a.normalized = normalized != nullptr && normalized->is_boolean() && normalized->get<bool>();
    // The cap limits values, not elements, so it is divided by the components. A MAT4 accessor may
    // therefore hold a sixteenth as many elements as a SCALAR one. A count of 0 is refused too.
    if (a.count == 0 || a.count > gltfMaxAccessorValues / uint64_t(a.components)) {
        return fail(reader.reason, "accessor %zu: count %llu is not 1 to %llu", i,
                    static_cast<unsigned long long>(a.count),
                    static_cast<unsigned long long>(gltfMaxAccessorValues / uint64_t(a.components)));
    }
    return true;
}

// Its elements inside its view without overlapping, or, without a view, no more zeros than the cap allows.
bool placeAccessor(Reader& reader, size_t i, const Document& doc, const Accessor& a, uint64_t elementSize)
{
    if (a.view < 0) {
        // An accessor without a view becomes zeros in readValues, so its size is capped by
        // gltfMaxEmptyAccessorValues instead of by a view.
        if (a.count * uint64_t(a.components) > gltfMaxEmptyAccessorValues) {
            return fail(reader.reason, "accessor %zu: %llu elements without a buffer view, over the %llu allowed", i,
                        static_cast<unsigned long long>(a.count),
                        static_cast<unsigned long long>(gltfMaxEmptyAccessorValues / uint64_t(a.components)));
        }
        return true;
    }
    // A view stride of 0 means tightly packed, so each step is one element.
    const uint64_t stride = doc.views[size_t(a.view)].stride != 0 ? doc.views[size_t(a.view)].stride : elementSize;
    // A single element cannot overlap another, so a stride shorter than the element is allowed
    // when count is 1.
    if (stride < elementSize && a.count > 1) {
        return fail(reader.reason, "accessor %zu: its elements overlap in buffer view %d", i, a.view);
    }
    if (!fitsView(doc, a.view, a.offset, stride, elementSize, a.count)) {
        return fail(reader.reason, "accessor %zu reaches past the end of buffer view %d", i, a.view);
    }
    return true;
}

// The sparse part: as many indices (of an unsigned type) and values as it counts, each inside its view.
bool readSparse(Reader& reader, const Json& sparse, size_t i, const Document& doc, uint64_t elementSize, Accessor& a)
{
    // Set before validation. On failure readAccessors returns false and never stores a.
    a.hasSparse = true;
    const Json* indices = member(sparse, "indices");
    const Json* values = member(sparse, "values");
    if (!countMember(sparse, "count", a.sparse.count, true, reader.reason, "accessor", i)) {
        return false;
    }
    // The sparse count must lie between 1 and the accessor's own element count.
    if (indices == nullptr || values == nullptr || a.sparse.count == 0 || a.sparse.count > a.count) {
        return fail(reader.reason, "accessor %zu: its sparse part is incomplete", i);
    }
    if (!indexMember(*indices, "bufferView", doc.views.size(), a.sparse.indicesView, reader.reason, "accessor", i) ||
        !indexMember(*values, "bufferView", doc.views.size(), a.sparse.valuesView, reader.reason, "accessor", i) ||
        !countMember(*indices, "byteOffset", a.sparse.indicesOffset, false, reader.reason, "accessor", i) ||
        !countMember(*values, "byteOffset", a.sparse.valuesOffset, false, reader.reason, "accessor", i)) {
        return false;
    }
    const Json* indexType = member(*indices, "componentType");
    a.sparse.indicesType = indexType != nullptr && indexType->is_number_integer() ? int(indexType->get<int64_t>()) : 0;
    const int indexSize = componentSize(a.sparse.indicesType);
    // Both sparse views are required, and indices must be unsigned byte, unsigned short or
    // unsigned int.
    if (a.sparse.indicesView < 0 || a.sparse.valuesView < 0 ||
        (a.sparse.indicesType != componentUnsignedByte && a.sparse.indicesType != componentUnsignedShort &&
         a.sparse.indicesType != componentUnsignedInt)) {
        return fail(reader.reason, "accessor %zu: its sparse part is incomplete", i);
    }
    // Sparse indices are packed, one index size apart. Sparse values are packed too, one element
    // size apart.
    if (!fitsView(doc, a.sparse.indicesView, a.sparse.indicesOffset, uint64_t(indexSize), uint64_t(indexSize),
                  a.sparse.count) ||
        !fitsView(doc, a.sparse.valuesView, a.sparse.valuesOffset, elementSize, elementSize, a.sparse.count)) {
        return fail(reader.reason, "accessor %zu: its sparse part reaches past its buffer view", i);
    }
    return true;
}

bool readAccessors(Reader& reader, const Json& root, Document& doc)
{
    const Json& accessors = arrayMember(root, "accessors");
    // Accessors are appended in JSON order, so an index into doc.accessors equals the accessor's
    // position in the file.
    for (size_t i = 0; i < accessors.size(); ++i) {
        Accessor a;
        if (!readAccessorFields(reader, accessors[i], i, doc, a)) {
            return false;
        }
        // At most 4 bytes times 16 components, 64 bytes.
        const uint64_t elementSize = uint64_t(componentSize(a.componentType)) * uint64_t(a.components);
        if (!placeAccessor(reader, i, doc, a, elementSize)) {
            return false;
        }
        const Json* sparse = member(accessors[i], "sparse");
        if (sparse != nullptr && !readSparse(reader, *sparse, i, doc, elementSize, a)) {
            return false;
        }
        doc.accessors.push_back(a);
    }
    return true;
}

// A normalised signed value is divided by its maximum and clamped at -1, so both -127 and -128 as
// bytes give -1. A normalised unsigned value is divided by its maximum. Example: a normalised
// short of 16384 gives about 0.5.
double readComponent(const uint8_t* at, int type, bool normalized)
{
    switch (type) {
    case componentByte: {
        const double v = double(int8_t(at[0]));
        return normalized ? std::max(v / 127.0, -1.0) : v;
    }
    case componentUnsignedByte:
        return normalized ? at[0] / 255.0 : at[0];
    case componentShort: {
        const double v = double(readS16le(at));
        return normalized ? std::max(v / 32767.0, -1.0) : v;
    }
    case componentUnsignedShort:
        return normalized ? readU16le(at) / 65535.0 : readU16le(at);
    case componentUnsignedInt:
        return double(readU32le(at));
    default:
        // Every other known type is handled above, so this is the float case.
        return double(readF32le(at));
    }
}

const uint8_t* viewBytes(const Document& doc, int view)
{
    const BufferView& v = doc.views[size_t(view)];
    // The start of the view inside its buffer; readViews checked this range.
    return doc.buffers[size_t(v.buffer)].data() + v.offset;
}

// Every element of accessor index as doubles, components after components. The accessor must have the given
// number of components and one of the allowed component types; what says what it is for, in the reason.
bool readValues(Reader& reader, const Document& doc, int index, int components, std::initializer_list<int> types,
                std::vector<double>& out, const char* what)
{
    const Accessor& a = doc.accessors[size_t(index)];
    // Component types are checked where the values are used, not when the accessor is read,
    // because each use allows different types.
    if (a.components != components || std::find(types.begin(), types.end(), a.componentType) == types.end()) {
        return fail(reader.reason, "accessor %d: the wrong type for %s", index, what);
    }
    const size_t n = size_t(a.count) * size_t(components);
    // Zeros come first, so an accessor without a view stays zeros and sparse values replace only
    // the elements they index.
    out.assign(n, 0.0);
    const int size = componentSize(a.componentType);
    const uint64_t elementSize = uint64_t(size) * uint64_t(components);
    if (a.view >= 0) {
        const uint64_t stride = doc.views[size_t(a.view)].stride != 0 ? doc.views[size_t(a.view)].stride : elementSize;
        const uint8_t* base = viewBytes(doc, a.view) + a.offset;
        for (uint64_t e = 0; e < a.count; ++e) {
            // fitsView, checked when the accessor was read, keeps every element inside its view.
            const uint8_t* at = base + e * stride;
            for (int c = 0; c < components; ++c) {
                out[size_t(e) * size_t(components) + size_t(c)] =
                    readComponent(at + c * size, a.componentType, a.normalized);
            }
        }
    }
    if (a.hasSparse) {
        const int indexSize = componentSize(a.sparse.indicesType);
        const uint8_t* indices = viewBytes(doc, a.sparse.indicesView) + a.sparse.indicesOffset;
        const uint8_t* values = viewBytes(doc, a.sparse.valuesView) + a.sparse.valuesOffset;
        for (uint64_t s = 0; s < a.sparse.count; ++s) {
            // Sparse indices are range-checked here, the first time their values are read.
            const uint64_t target =
                uint64_t(readComponent(indices + s * uint64_t(indexSize), a.sparse.indicesType, false));
            if (target >= a.count) {
                return fail(reader.reason, "accessor %d: sparse index %llu is out of range (%llu elements)", index,
                            static_cast<unsigned long long>(target), static_cast<unsigned long long>(a.count));
            }
            for (int c = 0; c < components; ++c) {
                out[size_t(target) * size_t(components) + size_t(c)] =
                    readComponent(values + s * elementSize + uint64_t(c * size), a.componentType, a.normalized);
            }
        }
    }
    // A float accessor may still hold NaN or infinity; refusing them keeps every posed value
    // finite.
    for (const double v : out) {
        if (!std::isfinite(v)) {
            return fail(reader.reason, "accessor %d holds a value that is not a finite number", index);
        }
    }
    return true;
}

// ---- the rest of the document ----

// A primitive's attribute accessors: POSITION, NORMAL, eight TEXCOORD sets, two JOINTS and WEIGHTS sets.
bool readAttributes(Reader& reader, const Json& attributes, size_t i, size_t accessors, Primitive& primitive)
{
    // Large enough for the longest key, "TEXCOORD_7".
    char key[16];
    // ok ends the chain at the first failure, so reason keeps that first message.
    bool ok = indexMember(attributes, "POSITION", accessors, primitive.position, reader.reason, "mesh", i) &&
              indexMember(attributes, "NORMAL", accessors, primitive.normal, reader.reason, "mesh", i);
    for (int set = 0; ok && set < 8; ++set) {
        std::snprintf(key, sizeof key, "TEXCOORD_%d", set);
        ok = indexMember(attributes, key, accessors, primitive.texCoords[set], reader.reason, "mesh", i);
    }
    for (int set = 0; ok && set < 2; ++set) {
        std::snprintf(key, sizeof key, "JOINTS_%d", set);
        ok = indexMember(attributes, key, accessors, primitive.joints[set], reader.reason, "mesh", i);
        std::snprintf(key, sizeof key, "WEIGHTS_%d", set);
        ok = ok && indexMember(attributes, key, accessors, primitive.weights[set], reader.reason, "mesh", i);
    }
    return ok;
}

// Primitive p of mesh i: its attributes, indices, material, mode and morph targets, each index in range.
bool readPrimitiveFields(Reader& reader, const Json& json, size_t i, size_t p, const Document& doc,
                         size_t materialCount, Primitive& primitive)
{
    const size_t accessors = doc.accessors.size();
    const Json* attributes = member(json, "attributes");
    if (attributes == nullptr || !attributes->is_object()) {
        return fail(reader.reason, "mesh %zu primitive %zu has no attributes", i, p);
    }
    if (!readAttributes(reader, *attributes, i, accessors, primitive) ||
        !indexMember(json, "indices", accessors, primitive.indices, reader.reason, "mesh", i) ||
        !indexMember(json, "material", materialCount, primitive.material, reader.reason, "mesh", i)) {
        return false;
    }
    if (const Json* mode = member(json, "mode")) {
        // Modes 0 to 6 are glTF's modes, from points to triangle fans.
        if (!mode->is_number_integer() || mode->get<int64_t>() < 0 || mode->get<int64_t>() > 6) {
            return fail(reader.reason, "mesh %zu primitive %zu: unknown mode", i, p);
        }
        primitive.mode = int(mode->get<int64_t>());
    }
    // A target with neither attribute is still kept, so target t stays aligned with morph weight
    // t.
    for (const Json& targetJson : arrayMember(json, "targets")) {
        Target target;
        if (!indexMember(targetJson, "POSITION", accessors, target.position, reader.reason, "mesh", i) ||
            !indexMember(targetJson, "NORMAL", accessors, target.normal, reader.reason, "mesh", i)) {
            return false;
        }
        primitive.targets.push_back(target);
    }
    return true;
}

bool readMeshes(Reader& reader, const Json& root, Document& doc, size_t materialCount)
{
    const Json& meshes = arrayMember(root, "meshes");
    for (size_t i = 0; i < meshes.size(); ++i) {
        Mesh mesh;
        mesh.name = stringMember(meshes[i], "name");
        const Json& primitives = arrayMember(meshes[i], "primitives");
        for (size_t p = 0; p < primitives.size(); ++p) {
            Primitive primitive;
            if (!readPrimitiveFields(reader, primitives[p], i, p, doc, materialCount, primitive)) {
                return false;
            }
            // Morph weights apply to a whole node or mesh, so every primitive must have the same
            // number of targets.
            if (!mesh.primitives.empty() && mesh.primitives[0].targets.size() != primitive.targets.size()) {
                return fail(reader.reason, "mesh %zu: its primitives have different numbers of morph targets", i);
            }
            mesh.primitives.push_back(std::move(primitive));
        }
        for (const Json& w : arrayMember(meshes[i], "weights")) {
            // A weight that is not a number becomes 0.
            mesh.weights.push_back(w.is_number() ? w.get<double>() : 0.0);
        }
        doc.meshes.push_back(std::move(mesh));
    }
    return true;
}

bool readNodes(Reader& reader, const Json& root, Document& doc)
{
    const Json& nodes = arrayMember(root, "nodes");
    const size_t count = nodes.size();
    // Sized first so that children and skin joints can be range-checked against count.
    doc.nodes.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const Json& json = nodes[i];
        Node& node = doc.nodes[i];
        if (!indexMember(json, "mesh", doc.meshes.size(), node.mesh, reader.reason, "node", i) ||
            !numbersMember(json, "translation", node.translation, 3, reader.reason, "node", i) ||
            !numbersMember(json, "rotation", node.rotation, 4, reader.reason, "node", i) ||
            !numbersMember(json, "scale", node.scale, 3, reader.reason, "node", i) ||
            !numbersMember(json, "matrix", node.matrix.m, 16, reader.reason, "node", i)) {
            return false;
        }
        // Decided by presence alone; numbersMember has already refused a malformed matrix.
        node.hasMatrix = member(json, "matrix") != nullptr;
        normalise(node.rotation, 4);
        for (const Json& child : arrayMember(json, "children")) {
            // Only the range is checked here; linkNodes later refuses a node with two parents and
            // any cycle.
            if (!child.is_number_integer() || child.get<int64_t>() < 0 || uint64_t(child.get<int64_t>()) >= count) {
                return fail(reader.reason, "node %zu: a child is out of range (%zu nodes)", i, count);
            }
            node.children.push_back(int(child.get<int64_t>()));
        }
        // hasWeights records that the array is present, even if it is empty, and restPose then
        // prefers it over the mesh's weights.
        if (const Json* weights = member(json, "weights"); weights != nullptr && weights->is_array()) {
            node.hasWeights = true;
            for (const Json& w : *weights) {
                node.weights.push_back(w.is_number() ? w.get<double>() : 0.0);
            }
        }
    }
    // Skins after nodes, since their joints are nodes; then each node's skin.
    const Json& skins = arrayMember(root, "skins");
    for (size_t i = 0; i < skins.size(); ++i) {
        Skin skin;
        if (!indexMember(skins[i], "inverseBindMatrices", doc.accessors.size(), skin.inverseBind, reader.reason, "skin",
                         i)) {
            return false;
        }
        for (const Json& joint : arrayMember(skins[i], "joints")) {
            if (!joint.is_number_integer() || joint.get<int64_t>() < 0 || uint64_t(joint.get<int64_t>()) >= count) {
                return fail(reader.reason, "skin %zu: a joint is out of range (%zu nodes)", i, count);
            }
            skin.joints.push_back(int(joint.get<int64_t>()));
        }
        // A skin needs at least one joint for its joint indices to refer to.
        if (skin.joints.empty()) {
            return fail(reader.reason, "skin %zu has no joints", i);
        }
        doc.skins.push_back(std::move(skin));
    }
    // A second pass, because a node's skin index can only be checked once every skin has been
    // read.
    for (size_t i = 0; i < count; ++i) {
        if (!indexMember(nodes[i], "skin", doc.skins.size(), doc.nodes[i].skin, reader.reason, "node", i)) {
            return false;
        }
    }
    return true;
}

// Sampler s of animation i: its input and output accessors and its interpolation.
bool readSampler(Reader& reader, const Json& json, size_t i, size_t s, const Document& doc, Sampler& sampler)
{
    if (!indexMember(json, "input", doc.accessors.size(), sampler.input, reader.reason, "animation", i) ||
        !indexMember(json, "output", doc.accessors.size(), sampler.output, reader.reason, "animation", i)) {
        return false;
    }
    // indexMember lets absent members pass, but a sampler needs both its input and its output.
    if (sampler.input < 0 || sampler.output < 0) {
        return fail(reader.reason, "animation %zu: sampler %zu lacks its input or output", i, s);
    }
    const std::string interpolation = stringMember(json, "interpolation");
    // An absent interpolation, or "LINEAR", keeps the linear default.
    if (interpolation == "STEP") {
        sampler.interpolation = Interpolation::step;
    } else if (interpolation == "CUBICSPLINE") {
        sampler.interpolation = Interpolation::cubic;
    } else if (!interpolation.empty() && interpolation != "LINEAR") {
        return fail(reader.reason, "animation %zu: sampler %zu has unknown interpolation", i, s);
    }
    return true;
}

// Channel c of animation i, kept when it moves a node by a path this reader poses (an extension's path, or a
// channel without a node, moves nothing here).
bool readChannel(Reader& reader, const Json& json, size_t i, size_t c, const Document& doc, Animation& animation)
{
    Channel channel;
    const Json* target = member(json, "target");
    // Samplers are read before channels, so the sampler index can be checked against their count.
    if (target == nullptr ||
        !indexMember(json, "sampler", animation.samplers.size(), channel.sampler, reader.reason, "animation", i) ||
        !indexMember(*target, "node", doc.nodes.size(), channel.node, reader.reason, "animation", i)) {
        // If reason is still empty, indexMember did not fail, so the target object was missing.
        return reader.reason.empty() ? fail(reader.reason, "animation %zu: channel %zu has no target", i, c) : false;
    }
    const std::string path = stringMember(*target, "path");
    if (path == "translation") {
        channel.path = Path::translation;
    } else if (path == "rotation") {
        channel.path = Path::rotation;
    } else if (path == "scale") {
        channel.path = Path::scale;
    } else if (path == "weights") {
        channel.path = Path::weights;
    } else {
        // Any other path is skipped without failing, so such a channel moves nothing.
        return true;
    }
    // A channel whose sampler or node was absent is dropped.
    if (channel.sampler >= 0 && channel.node >= 0) {
        animation.channels.push_back(channel);
    }
    return true;
}

bool readAnimations(Reader& reader, const Json& root, Document& doc)
{
    const Json& animations = arrayMember(root, "animations");
    for (size_t i = 0; i < animations.size(); ++i) {
        Animation animation;
        animation.name = stringMember(animations[i], "name");
        const Json& samplers = arrayMember(animations[i], "samplers");
        for (size_t s = 0; s < samplers.size(); ++s) {
            Sampler sampler;
            if (!readSampler(reader, samplers[s], i, s, doc, sampler)) {
                return false;
            }
            animation.samplers.push_back(std::move(sampler));
        }
        const Json& channels = arrayMember(animations[i], "channels");
        for (size_t c = 0; c < channels.size(); ++c) {
            if (!readChannel(reader, channels[c], i, c, doc, animation)) {
                return false;
            }
        }
        doc.animations.push_back(std::move(animation));
    }
    return true;
}

bool readMaterials(Reader& reader, const Json& root, Document& doc)
{
    const Json& images = arrayMember(root, "images");
    const Json& textures = arrayMember(root, "textures");
    // Textures are resolved to image indices first, so material texture indices can be checked
    // against them.
    for (size_t i = 0; i < textures.size(); ++i) {
        int image = -1;
        if (!indexMember(textures[i], "source", images.size(), image, reader.reason, "texture", i)) {
            return false;
        }
        doc.textureImages.push_back(image);
    }
    // The images array is kept for readImage, which decodes only the images of materials that
    // triangles use.
    reader.images = images;
    const Json& materials = arrayMember(root, "materials");
    for (size_t i = 0; i < materials.size(); ++i) {
        Material material;
        material.name = stringMember(materials[i], "name");
        if (const Json* pbr = member(materials[i], "pbrMetallicRoughness")) {
            if (!numbersMember(*pbr, "baseColorFactor", material.colour, 4, reader.reason, "material", i)) {
                return false;
            }
            if (const Json* texture = member(*pbr, "baseColorTexture")) {
                if (!indexMember(*texture, "index", doc.textureImages.size(), material.texture, reader.reason,
                                 "material", i)) {
                    return false;
                }
                uint64_t set = 0;
                if (!countMember(*texture, "texCoord", set, false, reader.reason, "material", i)) {
                    return false;
                }
                // Matches the eight TEXCOORD sets a Primitive holds, so readTexCoords can index
                // texCoords[set] directly.
                if (set >= 8) {
                    return fail(reader.reason, "material %zu: texCoord %llu is out of range", i,
                                static_cast<unsigned long long>(set));
                }
                material.texCoord = int(set);
            }
        }
        doc.materials.push_back(material);
    }
    return true;
}

bool readImage(Reader& reader, const Document& doc, int index, SkinImage& image)
{
    // index came from textureImages, which was checked against this same images array.
    const Json& json = reader.images[size_t(index)];
    std::vector<uint8_t> bytes;
    int view = -1;
    if (!indexMember(json, "bufferView", doc.views.size(), view, reader.reason, "image", size_t(index))) {
        return false;
    }
    if (view >= 0) {
        const uint8_t* at = viewBytes(doc, view);
        // The whole view is taken as the image file's bytes.
        bytes.assign(at, at + doc.views[size_t(view)].length);
    } else {
        const Json* uri = member(json, "uri");
        if (uri == nullptr || !uri->is_string()) {
            return fail(reader.reason, "image %d has neither a buffer view nor a uri", index);
        }
        if (!readUri(reader, uri->get<std::string>(), gltfMaxImageFileSize, bytes, "image", size_t(index))) {
            return false;
        }
    }
    std::string why;
    // Any decoding failure fails the whole read, and the decoder's text becomes the reason.
    if (decodeSkinImage(bytes.data(), bytes.size(), image, &why) != SkinFault::none) {
        return fail(reader.reason, "image %d: %s", index, why.c_str());
    }
    return true;
}

// ---- sampling ----

double sampleTime(const Sampler& sampler, double time, size_t& key, double& fraction, double& span)
{
    const std::vector<float>& times = sampler.times;
    // Compared as float, the type the times are stored in. The result is the first key after time,
    // so key becomes the last key at or before it.
    const auto after = std::upper_bound(times.begin(), times.end(), float(time));
    // A time before the first key holds key 0 with fraction 0.
    if (after == times.begin()) {
        key = 0;
        fraction = 0.0;
        span = 0.0;
        return 0.0;
    }
    key = size_t(after - times.begin()) - 1;
    // Past the last key, or between two keys at the same time, the current key is held with
    // fraction 0.
    if (after == times.end() || times[key + 1] <= times[key]) {
        fraction = 0.0;
        span = 0.0;
        return 0.0;
    }
    span = double(times[key + 1]) - double(times[key]);
    // Example: times {0, 1, 2} at time 1.5. upper_bound finds index 2, so key is 1, span is 1 and
    // fraction is 0.5.
    fraction = (time - double(times[key])) / span;
    return fraction;
}

// The sampler's value at time, width components, into out; rotation slerps along the shorter arc.
void evaluate(const Sampler& sampler, double time, size_t width, bool rotation, double* out)
{
    size_t key = 0;
    double t = 0.0;
    double span = 0.0;
    sampleTime(sampler, time, key, t, span);
    const bool cubic = sampler.interpolation == Interpolation::cubic;
    // CUBICSPLINE stores an in-tangent, a value and an out-tangent for each key. A key therefore
    // spans three widths, and value() skips the in-tangent.
    const size_t stride = cubic ? 3 * width : width;
    const float* values = sampler.values.data();
    auto value = [&](size_t k, size_t c) { return double(values[k * stride + (cubic ? width : 0) + c]); };
    const bool last = key + 1 >= sampler.times.size() || span <= 0.0;
    // The key's value is held at or past the last key, for a zero span, for STEP, and at or before
    // the key's own time.
    if (last || sampler.interpolation == Interpolation::step || t <= 0.0) {
        for (size_t c = 0; c < width; ++c) {
            out[c] = value(key, c);
        }
    } else if (cubic) {
        const double t2 = t * t, t3 = t2 * t;
        // The Hermite basis functions. The tangents are scaled by the span in seconds, as glTF's
        // cubic spline defines.
        const double h00 = 2 * t3 - 3 * t2 + 1, h10 = t3 - 2 * t2 + t, h01 = -2 * t3 + 3 * t2, h11 = t3 - t2;
        for (size_t c = 0; c < width; ++c) {
            // The out-tangent of this key and the in-tangent of the next key.
            const double outTangent = values[key * stride + 2 * width + c];
            const double inTangent = values[(key + 1) * stride + c];
            out[c] = h00 * value(key, c) + h10 * span * outTangent + h01 * value(key + 1, c) + h11 * span * inTangent;
        }
    } else if (rotation) {
        double a[4], b[4];
        for (size_t c = 0; c < 4; ++c) {
            a[c] = value(key, c);
            b[c] = value(key + 1, c);
        }
        double dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
        // q and -q are the same rotation, so negating b makes the interpolation take the shorter
        // arc.
        if (dot < 0.0) {
            dot = -dot;
            for (double& v : b) {
                v = -v;
            }
        }
        double wa = 1.0 - t, wb = t;
        // For nearly parallel quaternions sin(angle) approaches 0. The linear weights are kept
        // instead, and the normalise below restores unit length.
        if (dot < 0.9995) {
            const double angle = std::acos(std::min(dot, 1.0));
            const double sine = std::sin(angle);
            wa = std::sin((1.0 - t) * angle) / sine;
            wb = std::sin(t * angle) / sine;
        }
        for (size_t c = 0; c < 4; ++c) {
            out[c] = wa * a[c] + wb * b[c];
        }
    } else {
        for (size_t c = 0; c < width; ++c) {
            out[c] = value(key, c) * (1.0 - t) + value(key + 1, c) * t;
        }
    }
    // Step and cubic rotations are normalised too.
    if (rotation) {
        normalise(out, 4);
    }
}

// Reads a sampler's keys and checks its output against what its channel needs: width components a key.
bool loadSampler(Reader& reader, const Document& doc, Sampler& sampler, size_t width, size_t animation)
{
    // A sampler shared by several channels is loaded once, and each later channel must need the
    // same width.
    if (!sampler.times.empty()) {
        return sampler.width == width
                   ? true
                   : fail(reader.reason, "animation %zu: one sampler drives channels of different kinds", animation);
    }
    std::vector<double> values;
    // Times must be float scalars.
    if (!readValues(reader, doc, sampler.input, 1, {componentFloat}, values, "animation times")) {
        return false;
    }
    for (size_t k = 0; k < values.size(); ++k) {
        // Equal neighbouring times are allowed; sampleTime treats them as a zero span and holds
        // the key.
        if (k > 0 && values[k] < values[k - 1]) {
            return fail(reader.reason, "animation %zu: the times of accessor %d go backwards", animation,
                        sampler.input);
        }
    }
    sampler.times.assign(values.begin(), values.end());
    const Accessor& output = doc.accessors[size_t(sampler.output)];
    const uint64_t perKey = sampler.interpolation == Interpolation::cubic ? 3 : 1;
    // Example: 5 keys of a CUBICSPLINE rotation need 5 * 3 * 4 = 60 values.
    const uint64_t needed = uint64_t(sampler.times.size()) * perKey * width;
    // Compared as a total of values, count times components, which is how evaluate indexes the
    // flat values.
    if (uint64_t(output.count) * uint64_t(output.components) != needed) {
        return fail(reader.reason, "animation %zu: accessor %d holds %llu values where its %zu keys need %llu",
                    animation, sampler.output,
                    static_cast<unsigned long long>(output.count * uint64_t(output.components)), sampler.times.size(),
                    static_cast<unsigned long long>(needed));
    }
    const int components = output.components;
    // Integer outputs are accepted alongside float; readComponent scales them if the accessor is
    // normalised.
    if (!readValues(reader, doc, sampler.output, components,
                    {componentFloat, componentByte, componentUnsignedByte, componentShort, componentUnsignedShort},
                    values, "animation values")) {
        return false;
    }
    sampler.values.assign(values.begin(), values.end());
    sampler.width = width;
    return true;
}

// ---- posing ----

struct PrimitiveData {
    int node = -1;
    int meshIndex = -1;
    size_t vertexBase = 0;  // the first of its vertices in the posed mesh
    size_t vertexCount = 0;
    std::vector<double> positions;
    std::vector<double> normals;  // empty when it has none
    // One entry per morph target, empty where that target has no position deltas.
    std::vector<std::vector<double>> targetPositions;
    std::vector<std::vector<double>> targetNormals;
    // Four joint indices and four weights per vertex for each set; a set that was not read stays
    // empty.
    std::vector<double> joints[2];
    std::vector<double> weights[2];
    // True only when the node has a skin and the primitive has its first JOINTS and WEIGHTS set.
    bool skinned = false;
    // Per vertex, the joints that move it (those with a weight, in the order the sets list them) and their
    // weights; vertex v's are influenceStart[v] to influenceStart[v + 1] - 1.
    std::vector<uint32_t> influenceStart;
    // Example: if two joints move vertex 0 and one joint moves vertex 1, influenceStart is {0, 2,
    // 3}.
    std::vector<uint32_t> influenceJoint;
    std::vector<double> influenceWeight;
};

struct NodePose {
    // A node's animatable state. restPose refills it every keyframe before an animation overwrites
    // the channels it drives.
    double translation[3];
    double rotation[4];
    double scale[3];
    std::vector<double> weights;
};

}  // namespace

namespace {

// Where a primitive sits in the document, for the faults that name it.
struct PrimitiveSite {
    size_t mesh = 0;
    size_t primitive = 0;
};

// Every attribute of a primitive holds as many elements as its POSITION; an absent one (below 0) passes.
bool sameCount(Reader& reader, const Document& doc, PrimitiveSite site, int accessor, const char* name, size_t n)
{
    if (accessor >= 0 && doc.accessors[size_t(accessor)].count != n) {
        return fail(reader.reason, "mesh %zu primitive %zu: %s has %llu elements, POSITION %zu", site.mesh,
                    site.primitive, name, static_cast<unsigned long long>(doc.accessors[size_t(accessor)].count), n);
    }
    return true;
}

// POSITION and NORMAL, and each morph target's deltas of both (empty where the target has none).
bool readVertexAttributes(Reader& reader, const Document& doc, const Primitive& primitive, PrimitiveSite site,
                          PrimitiveData& data)
{
    if (primitive.position < 0) {
        return fail(reader.reason, "mesh %zu primitive %zu has no POSITION", site.mesh, site.primitive);
    }
    // Positions must be float VEC3. Their count n is the count every other attribute must match.
    if (!readValues(reader, doc, primitive.position, 3, {componentFloat}, data.positions, "POSITION")) {
        return false;
    }
    const size_t n = data.positions.size() / 3;
    data.vertexCount = n;
    if (!sameCount(reader, doc, site, primitive.normal, "NORMAL", n)) {
        return false;
    }
    if (primitive.normal >= 0 &&
        !readValues(reader, doc, primitive.normal, 3, {componentFloat}, data.normals, "NORMAL")) {
        return false;
    }
    for (const Target& target : primitive.targets) {
        std::vector<double> positions;
        std::vector<double> normals;
        if (!sameCount(reader, doc, site, target.position, "a morph target", n) ||
            !sameCount(reader, doc, site, target.normal, "a morph target", n)) {
            return false;
        }
        // Morph deltas may be float, byte or short, read as normalised when the accessor says so.
        if (target.position >= 0 &&
            !readValues(reader, doc, target.position, 3, {componentFloat, componentByte, componentShort}, positions,
                        "a morph target")) {
            return false;
        }
        if (target.normal >= 0 &&
            !readValues(reader, doc, target.normal, 3, {componentFloat, componentByte, componentShort}, normals,
                        "a morph target")) {
            return false;
        }
        // Pushed even when empty, so index t still matches target t's weight.
        data.targetPositions.push_back(std::move(positions));
        data.targetNormals.push_back(std::move(normals));
    }
    return true;
}

// Per vertex, the joints with a weight among both sets, in the order the sets list them.
void gatherInfluences(PrimitiveData& data, size_t jointCount)
{
    data.influenceStart.reserve(data.vertexCount + 1);
    for (size_t v = 0; v < data.vertexCount; ++v) {
        // Marks where vertex v's influences begin.
        data.influenceStart.push_back(uint32_t(data.influenceJoint.size()));
        for (int set = 0; set < 2; ++set) {
            // A set that was not read is skipped. Joints and weights of a set are read together,
            // so weights[set] is filled whenever joints[set] is.
            for (size_t k = 0; k < 4 && !data.joints[set].empty(); ++k) {
                const double w = data.weights[set][4 * v + k];
                const double joint = data.joints[set][4 * v + k];
                // Zero weights are left out, and so are joints past the skin's list.
                // readSkinWeights has already refused any out-of-range joint that carries weight.
                if (w != 0.0 && joint < double(jointCount)) {
                    data.influenceJoint.push_back(uint32_t(joint));
                    data.influenceWeight.push_back(w);
                }
            }
        }
    }
    // The last entry closes the final vertex's range, so there are vertexCount + 1 entries in all.
    data.influenceStart.push_back(uint32_t(data.influenceJoint.size()));
}

// JOINTS and WEIGHTS, both sets, when the node has a skin and the primitive the first set; a weighted joint past
// the skin's is refused.
bool readSkinWeights(Reader& reader, const Document& doc, const Primitive& primitive, const Node& node,
                     PrimitiveSite site, PrimitiveData& data)
{
    data.skinned = node.skin >= 0 && primitive.joints[0] >= 0 && primitive.weights[0] >= 0;
    if (!data.skinned) {
        return true;
    }
    const size_t jointCount = doc.skins[size_t(node.skin)].joints.size();
    const size_t n = data.vertexCount;
    for (int set = 0; set < 2; ++set) {
        // A set that lacks either its JOINTS or its WEIGHTS accessor is ignored.
        if (primitive.joints[set] < 0 || primitive.weights[set] < 0) {
            continue;
        }
        if (!sameCount(reader, doc, site, primitive.joints[set], "JOINTS", n) ||
            !sameCount(reader, doc, site, primitive.weights[set], "WEIGHTS", n) ||
            !readValues(reader, doc, primitive.joints[set], 4, {componentUnsignedByte, componentUnsignedShort},
                        data.joints[set], "JOINTS") ||
            !readValues(reader, doc, primitive.weights[set], 4,
                        {componentFloat, componentUnsignedByte, componentUnsignedShort}, data.weights[set],
                        "WEIGHTS")) {
            return false;
        }
        for (size_t v = 0; v < data.joints[set].size(); ++v) {
            // Entry v is slot v % 4 of vertex v / 4. With a zero weight, an out-of-range joint is
            // tolerated and later left out.
            if (data.joints[set][v] >= double(jointCount) && data.weights[set][v] != 0.0) {
                return fail(reader.reason, "mesh %zu primitive %zu: joint %.0f is out of range (skin %d has %zu)",
                            site.mesh, site.primitive, data.joints[set][v], node.skin, jointCount);
            }
        }
    }
    gatherInfluences(data, jointCount);
    return true;
}

// The primitive's indices, each checked against its n vertices, or 0 to n - 1 when it has none.
bool readTriangleIndices(Reader& reader, const Document& doc, const Primitive& primitive, PrimitiveSite site, size_t n,
                         std::vector<uint32_t>& indices)
{
    if (primitive.indices < 0) {
        // Without indices, vertex i is index i, so the mode reads the vertices in order.
        indices.resize(n);
        for (size_t i = 0; i < n; ++i) {
            indices[i] = uint32_t(i);
        }
        return true;
    }
    std::vector<double> values;
    if (!readValues(reader, doc, primitive.indices, 1,
                    {componentUnsignedByte, componentUnsignedShort, componentUnsignedInt}, values, "indices")) {
        return false;
    }
    indices.reserve(values.size());
    for (const double v : values) {
        // Checked once here, so no corner ever names a vertex past the primitive's own.
        if (v >= double(n)) {
            return fail(reader.reason, "mesh %zu primitive %zu: index %.0f is out of range (%zu vertices)", site.mesh,
                        site.primitive, v, n);
        }
        indices.push_back(uint32_t(v));
    }
    return true;
}

// glTF winds counter-clockwise seen from outside, MD2 clockwise; a mirroring transform flips glTF's. Reversed as
// (c, b, a), the order the viewer's export reverses MD2's in, so a round trip keeps corners.
void addCorners(std::vector<int32_t>& corners, uint32_t a, uint32_t b, uint32_t c, bool flip)
{
    // Unflipped, the corners come out as (c, b, a); for example, a 0, b 1, c 2 gives 2, 1, 0. A
    // flipped triangle keeps 0, 1, 2, because its mirroring has already reversed the winding.
    corners.push_back(int32_t(flip ? a : c));
    corners.push_back(int32_t(b));
    corners.push_back(int32_t(flip ? c : a));
}

// Triangles, read as the mode lays them out, in MD2's order (clockwise from outside). Points and lines draw no
// triangles and give none.
std::vector<int32_t> triangleCorners(int mode, const std::vector<uint32_t>& indices, bool flip)
{
    std::vector<int32_t> corners;
    if (mode == 4) {
        // Indices left over after the last full group of three are ignored.
        for (size_t i = 0; i + 2 < indices.size(); i += 3) {
            addCorners(corners, indices[i], indices[i + 1], indices[i + 2], flip);
        }
    } else if (mode == 5) {
        for (size_t i = 0; i + 2 < indices.size(); ++i) {
            // Every odd strip triangle has its first two indices swapped, so all triangles keep
            // one winding. Example: strip {0, 1, 2, 3} gives (0, 1, 2) and then (2, 1, 3).
            if (i % 2 == 0) {
                addCorners(corners, indices[i], indices[i + 1], indices[i + 2], flip);
            } else {
                addCorners(corners, indices[i + 1], indices[i], indices[i + 2], flip);
            }
        }
    } else if (mode == 6) {
        for (size_t i = 1; i + 1 < indices.size(); ++i) {
            // The fan triangle (0, i, i + 1) is passed rotated as (i, i + 1, 0), which keeps its
            // winding.
            addCorners(corners, indices[i], indices[i + 1], indices[0], flip);
        }
    }
    return corners;
}

// Texture coordinates from the set the material names; none without a material or that set.
bool readTexCoords(Reader& reader, const Document& doc, const Primitive& primitive, PrimitiveSite site, size_t n,
                   std::vector<double>& uv)
{
    if (primitive.material < 0) {
        return true;
    }
    // set is below 8, as readMaterials checked.
    const int set = doc.materials[size_t(primitive.material)].texCoord;
    const int accessor = primitive.texCoords[set];
    if (accessor < 0) {
        return true;
    }
    return sameCount(reader, doc, site, accessor, "TEXCOORD", n) &&
           readValues(reader, doc, accessor, 2, {componentFloat, componentUnsignedByte, componentUnsignedShort}, uv,
                      "TEXCOORD");
}

void appendTriangles(const std::vector<int32_t>& corners, const std::vector<double>& uv, int material,
                     size_t vertexBase, PosedMesh& out)
{
    for (size_t i = 0; i + 2 < corners.size(); i += 3) {
        PosedTriangle triangle;
        triangle.material = material;
        for (int k = 0; k < 3; ++k) {
            const size_t v = size_t(corners[i + size_t(k)]);
            // A primitive-local vertex number becomes a posed-mesh vertex number by adding the
            // primitive's base.
            triangle.vertex[k] = int32_t(vertexBase + v);
            // Without texture coordinates, the triangle keeps PosedTriangle's own default texture
            // coordinates.
            if (!uv.empty()) {
                triangle.texCoord[k][0] = float(uv[2 * v]);
                triangle.texCoord[k][1] = float(uv[2 * v + 1]);
            }
        }
        out.triangles.push_back(triangle);
    }
}

// One primitive's vertices into data and its triangles into out, numbered from data.vertexBase.
bool readPrimitive(Reader& reader, const Document& doc, const Primitive& primitive, const Node& node,
                   PrimitiveSite site, PrimitiveData& data, PosedMesh& out, bool flip)
{
    std::vector<uint32_t> indices;
    // Vertex attributes come first because they set vertexCount, which the skin data and the
    // indices are checked against.
    if (!readVertexAttributes(reader, doc, primitive, site, data) ||
        !readSkinWeights(reader, doc, primitive, node, site, data) ||
        !readTriangleIndices(reader, doc, primitive, site, data.vertexCount, indices)) {
        return false;
    }
    const std::vector<int32_t> corners = triangleCorners(primitive.mode, indices, flip);
    std::vector<double> uv;
    if (!readTexCoords(reader, doc, primitive, site, data.vertexCount, uv)) {
        return false;
    }
    appendTriangles(corners, uv, primitive.material, data.vertexBase, out);
    return true;
}

}  // namespace

namespace {

struct Poser {
    Reader& reader;
    Document& doc;
    // parent[i] is -1 for a root.
    std::vector<int> parent;
    std::vector<int> order;  // every node, parents before children
    std::vector<NodePose> poses;
    std::vector<Mat4> world;
    std::vector<std::vector<Mat4>> inverseBind;
};

void restPose(Poser& poser)
{
    poser.poses.resize(poser.doc.nodes.size());
    for (size_t i = 0; i < poser.doc.nodes.size(); ++i) {
        const Node& node = poser.doc.nodes[i];
        NodePose& pose = poser.poses[i];
        std::copy(node.translation, node.translation + 3, pose.translation);
        std::copy(node.rotation, node.rotation + 4, pose.rotation);
        std::copy(node.scale, node.scale + 3, pose.scale);
        // The node's own weights if it has an array or has no mesh; otherwise the mesh's defaults.
        pose.weights = node.hasWeights || node.mesh < 0 ? node.weights : poser.doc.meshes[size_t(node.mesh)].weights;
        // As many weights as the mesh has targets, missing ones 0, so an animation can set every one.
        const size_t targets = node.mesh >= 0 && !poser.doc.meshes[size_t(node.mesh)].primitives.empty()
                                   ? poser.doc.meshes[size_t(node.mesh)].primitives[0].targets.size()
                                   : 0;
        pose.weights.resize(targets, 0.0);
    }
}

void worldMatrices(Poser& poser)
{
    poser.world.resize(poser.doc.nodes.size());
    // order lists parents first, so world[up] is ready before any child uses it.
    for (const int i : poser.order) {
        const Node& node = poser.doc.nodes[size_t(i)];
        const NodePose& pose = poser.poses[size_t(i)];
        // A node given as a matrix ignores its pose; a TRS node builds its local matrix from the
        // current pose, animated or not.
        const Mat4 local = node.hasMatrix ? node.matrix : fromTrs(pose.translation, pose.rotation, pose.scale);
        const int up = poser.parent[size_t(i)];
        poser.world[size_t(i)] = up >= 0 ? multiply(poser.world[size_t(up)], local) : local;
    }
}

void applyAnimation(Poser& poser, const Animation& animation, double time)
{
    // Channels are applied in order, so a later channel on the same node and path overwrites an
    // earlier one.
    for (const Channel& channel : animation.channels) {
        const Sampler& sampler = animation.samplers[size_t(channel.sampler)];
        NodePose& pose = poser.poses[size_t(channel.node)];
        switch (channel.path) {
        case Path::translation:
            evaluate(sampler, time, 3, false, pose.translation);
            break;
        case Path::rotation:
            evaluate(sampler, time, 4, true, pose.rotation);
            break;
        case Path::scale:
            evaluate(sampler, time, 3, false, pose.scale);
            break;
        case Path::weights:
            // The sampler's width is the node's target count, checked when it was read.
            evaluate(sampler, time, std::min(sampler.width, pose.weights.size()), false, pose.weights.data());
            break;
        }
    }
}

// The hierarchy as parents, checked to be a forest: no node with two parents, no cycle.
bool linkNodes(Poser& poser)
{
    const size_t count = poser.doc.nodes.size();
    poser.parent.assign(count, -1);
    for (size_t i = 0; i < count; ++i) {
        for (const int child : poser.doc.nodes[i].children) {
            // A second parent, or a node listing itself as a child, is refused before the cycle
            // check.
            if (poser.parent[size_t(child)] >= 0 || child == int(i)) {
                return fail(poser.reader.reason, "node %d has more than one parent", child);
            }
            poser.parent[size_t(child)] = int(i);
        }
    }
    // Depth-first from every parentless node. Since no node has two parents, each reachable node
    // is pushed exactly once.
    std::vector<int> stack;
    for (size_t i = 0; i < count; ++i) {
        if (poser.parent[i] < 0) {
            stack.push_back(int(i));
        }
    }
    while (!stack.empty()) {
        const int node = stack.back();
        stack.pop_back();
        poser.order.push_back(node);
        for (const int child : poser.doc.nodes[size_t(node)].children) {
            stack.push_back(child);
        }
    }
    // Nodes on a cycle all have parents but no root above them, so the walk never reaches them.
    // Example: 0 lists 1 and 1 lists 0; there are no roots, the order stays empty, and 0 != 2
    // fails.
    if (poser.order.size() != count) {
        return fail(poser.reader.reason, "the node hierarchy has a cycle");
    }
    return true;
}

// The scene's mesh nodes, parents before children, in the order the scene lists them.
void meshNodes(const Document& doc, std::vector<int>& out)
{
    // Pushed in reverse so that the first listed root is popped first.
    std::vector<int> stack(doc.sceneRoots.rbegin(), doc.sceneRoots.rend());
    std::vector<uint8_t> seen(doc.nodes.size(), 0);
    while (!stack.empty()) {
        const int node = stack.back();
        stack.pop_back();
        // seen skips a node already visited from another root.
        if (seen[size_t(node)] != 0) {
            continue;
        }
        seen[size_t(node)] = 1;
        if (doc.nodes[size_t(node)].mesh >= 0) {
            out.push_back(node);
        }
        const std::vector<int>& children = doc.nodes[size_t(node)].children;
        // Children are pushed in reverse so they are visited in listed order, giving a preorder
        // walk.
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
}

// What posing a primitive's vertices in one keyframe needs: its node's world matrix and morph weights, and its
// skin's joint matrices (world times inverse bind).
struct PrimitivePose {
    // Points into one keyframe's FramePose; joints stays null for an unskinned primitive.
    const Mat4* world = nullptr;
    const std::vector<double>* weights = nullptr;
    const Mat4* joints = nullptr;
};

// Influences [first, end) of one vertex: the weighted sum of their joint matrices' upper three rows, as columns,
// in locals the compiler keeps in registers.
inline void sumJointColumns(const PrimitivePose& pose, const uint32_t* joint, const double* weight, uint32_t first,
                            uint32_t end, double* c0, double* c1, double* c2, double* c3)
{
    // Column k of the blended matrix is the weighted sum of each joint's column k. Only rows 0 to
    // 2 are summed, because row 3 never reaches a position or a normal.
    for (uint32_t i = first; i < end; ++i) {
        const double w = weight[i];
        const double* j = pose.joints[joint[i]].m;
        for (int row = 0; row < 3; ++row) {
            c0[row] += w * j[row];
            c1[row] += w * j[4 + row];
            c2[row] += w * j[8 + row];
            c3[row] += w * j[12 + row];
        }
    }
}

// poseVertex for every vertex of a skinned primitive without normals or morph targets, the common case: the same
// sums in the same order, with SSE2 two rows of a column at a time.
void poseSkinnedPositions(const PrimitivePose& pose, const PrimitiveData& data, Vec3* positions)
{
    // The influence ranges built by gatherInfluences; vertex v's run from start[v] to start[v +
    // 1].
    const uint32_t* start = data.influenceStart.data();
    const uint32_t* joint = data.influenceJoint.data();
    const double* weight = data.influenceWeight.data();
    const double* source = data.positions.data();
    for (size_t v = 0; v < data.vertexCount; ++v) {
        const double* p = source + 3 * v;
#if defined(__SSE2__)
        // Rows 0 and 1 of each column in one register, rows 2 and 3 (unused) in another; named, so they stay in
        // registers.
        __m128d c0a = _mm_setzero_pd();
        __m128d c0b = _mm_setzero_pd();
        __m128d c1a = _mm_setzero_pd();
        __m128d c1b = _mm_setzero_pd();
        __m128d c2a = _mm_setzero_pd();
        __m128d c2b = _mm_setzero_pd();
        __m128d c3a = _mm_setzero_pd();
        __m128d c3b = _mm_setzero_pd();
        for (uint32_t i = start[v]; i < start[v + 1]; ++i) {
            const __m128d w = _mm_set1_pd(weight[i]);
            const double* j = pose.joints[joint[i]].m;
            // Each load takes two adjacent doubles of one column: offset 0 gives rows 0 and 1,
            // offset 2 gives rows 2 and 3.
            c0a = _mm_add_pd(c0a, _mm_mul_pd(w, _mm_loadu_pd(j)));
            c0b = _mm_add_pd(c0b, _mm_mul_pd(w, _mm_loadu_pd(j + 2)));
            c1a = _mm_add_pd(c1a, _mm_mul_pd(w, _mm_loadu_pd(j + 4)));
            c1b = _mm_add_pd(c1b, _mm_mul_pd(w, _mm_loadu_pd(j + 6)));
            c2a = _mm_add_pd(c2a, _mm_mul_pd(w, _mm_loadu_pd(j + 8)));
            c2b = _mm_add_pd(c2b, _mm_mul_pd(w, _mm_loadu_pd(j + 10)));
            c3a = _mm_add_pd(c3a, _mm_mul_pd(w, _mm_loadu_pd(j + 12)));
            c3b = _mm_add_pd(c3b, _mm_mul_pd(w, _mm_loadu_pd(j + 14)));
        }
        const __m128d x = _mm_set1_pd(p[0]);
        const __m128d y = _mm_set1_pd(p[1]);
        const __m128d z = _mm_set1_pd(p[2]);
        // movedA holds rows 0 and 1 of the moved position and movedB rows 2 and 3; row 3 is stored
        // but never read.
        const __m128d movedA =
            _mm_add_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(c0a, x), _mm_mul_pd(c1a, y)), _mm_mul_pd(c2a, z)), c3a);
        const __m128d movedB =
            _mm_add_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(c0b, x), _mm_mul_pd(c1b, y)), _mm_mul_pd(c2b, z)), c3b);
        double moved[4];
        _mm_storeu_pd(moved, movedA);
        _mm_storeu_pd(moved + 2, movedB);
#else
        // Without SSE2, the same column sums as poseVertex, through sumJointColumns.
        double c0[3] = {};
        double c1[3] = {};
        double c2[3] = {};
        double c3[3] = {};
        sumJointColumns(pose, joint, weight, start[v], start[v + 1], c0, c1, c2, c3);
        double moved[3];
        for (int row = 0; row < 3; ++row) {
            moved[row] = c0[row] * p[0] + c1[row] * p[1] + c2[row] * p[2] + c3[row];
        }
#endif
        // The same axis change as poseVertex: glTF's (x, y, z) becomes (z, x, y).
        positions[v] = {float(moved[2]), float(moved[0]), float(moved[1])};
    }
}

inline void poseVertex(const PrimitivePose& pose, const PrimitiveData& data, size_t v, Vec3& position, Vec3& normal,
                       bool& hasNormal)
{
    // Copied so that morph deltas can be added without touching data.
    double p[3] = {data.positions[3 * v], data.positions[3 * v + 1], data.positions[3 * v + 2]};
    double n[3] = {0, 0, 0};
    hasNormal = !data.normals.empty();
    if (hasNormal) {
        std::copy(data.normals.begin() + std::ptrdiff_t(3 * v), data.normals.begin() + std::ptrdiff_t(3 * v + 3), n);
    }
    // Targets beyond the pose's weights are ignored, and a target with weight 0 is skipped.
    for (size_t t = 0; t < data.targetPositions.size() && t < pose.weights->size(); ++t) {
        const double w = (*pose.weights)[t];
        if (w == 0.0) {
            continue;
        }
        for (int c = 0; c < 3; ++c) {
            // A target without position or normal deltas adds nothing to that attribute.
            if (!data.targetPositions[t].empty()) {
                p[c] += w * data.targetPositions[t][3 * v + size_t(c)];
            }
            if (hasNormal && !data.targetNormals[t].empty()) {
                n[c] += w * data.targetNormals[t][3 * v + size_t(c)];
            }
        }
    }
    // The matrix's upper three rows (points and normals read no more) as columns, summed in locals the compiler
    // keeps in registers, in the same order as a whole-matrix sum.
    double c0[3] = {};
    double c1[3] = {};
    double c2[3] = {};
    double c3[3] = {};
    if (data.skinned) {
        // A skinned vertex uses the weighted blend of its joints' matrices in place of the node's
        // world matrix.
        sumJointColumns(pose, data.influenceJoint.data(), data.influenceWeight.data(), data.influenceStart[v],
                        data.influenceStart[v + 1], c0, c1, c2, c3);
    } else {
        for (int row = 0; row < 3; ++row) {
            c0[row] = pose.world->m[row];
            c1[row] = pose.world->m[4 + row];
            c2[row] = pose.world->m[8 + row];
            c3[row] = pose.world->m[12 + row];
        }
    }
    double moved[3];
    for (int row = 0; row < 3; ++row) {
        moved[row] = c0[row] * p[0] + c1[row] * p[1] + c2[row] * p[2] + c3[row];
    }
    // glTF's (x, y, z), +Y up and front +Z, is MD2's (z, x, y): Z up, front +X.
    position = {float(moved[2]), float(moved[0]), float(moved[1])};
    if (hasNormal) {
        Mat4 matrix;
        for (int row = 0; row < 3; ++row) {
            matrix.m[row] = c0[row];
            matrix.m[4 + row] = c1[row];
            matrix.m[8 + row] = c2[row];
            matrix.m[12 + row] = c3[row];
        }
        double nm[9];
        // The normal matrix is the cofactor of the same blended or world matrix, so non-uniform
        // scale and skinning act on normals consistently with positions.
        normalMatrix(matrix, nm);
        double r[3];
        for (int row = 0; row < 3; ++row) {
            r[row] = nm[row] * n[0] + nm[3 + row] * n[1] + nm[6 + row] * n[2];
        }
        // Normalising removes the determinant scale the cofactor matrix carries.
        normalise(r, 3);
        // The same axis change as the position. Example: glTF (1, 2, 3) becomes MD2 (3, 1, 2).
        normal = {float(r[2]), float(r[0]), float(r[1])};
    }
}

}  // namespace

bool gltfRelativeUri(const std::string& uri, std::string& decoded, std::string& reason)
{
    decoded.clear();
    for (size_t i = 0; i < uri.size(); ++i) {
        // A '%' followed by two hex digits decodes to one byte; any other '%' is kept as text.
        // Example: "my%20skin.png" decodes to "my skin.png".
        if (uri[i] == '%' && i + 2 < uri.size() + 0 && hexValue(uri[i + 1]) >= 0 && hexValue(uri[i + 2]) >= 0) {
            decoded.push_back(char(hexValue(uri[i + 1]) * 16 + hexValue(uri[i + 2])));
            i += 2;
        } else {
            decoded.push_back(uri[i]);
        }
    }
    if (decoded.empty()) {
        reason = "its uri is empty";
        return false;
    }
    if (decoded.find('\0') != std::string::npos) {
        reason = "its uri holds a zero byte";
        return false;
    }
    // The colon test runs on the raw URI. A colon before any '/', '\\', '?' or '#' marks a scheme
    // or a drive, such as "http:" or "C:".
    const size_t colon = uri.find(':');
    const size_t slash = uri.find_first_of("/\\?#");
    if (colon != std::string::npos && (slash == std::string::npos || colon < slash)) {
        reason = "its uri \"" + uri.substr(0, 80) + "\" is not a file beside the model (a URL or a drive)";
        return false;
    }
    // After decoding, a colon anywhere is refused.
    if (decoded.find(':') != std::string::npos) {
        reason = "its uri \"" + uri.substr(0, 80) + "\" names a drive or stream";
        return false;
    }
    if (decoded[0] == '/' || decoded[0] == '\\') {
        reason = "its uri \"" + uri.substr(0, 80) + "\" is an absolute path";
        return false;
    }
    // Tests each segment between separators, including the empty last one after a trailing
    // separator.
    size_t start = 0;
    while (start <= decoded.size()) {
        const size_t end = std::min(decoded.find_first_of("/\\", start), decoded.size());
        // Only a whole ".." segment fails; "..a" passes. Example: "textures\\..\\x.png" fails at
        // its second segment.
        if (decoded.compare(start, end - start, "..") == 0 && end - start == 2) {
            reason = "its uri \"" + uri.substr(0, 80) + "\" climbs out of the model's folder";
            return false;
        }
        start = end + 1;
    }
    // Backslashes become forward slashes in the path later joined to the folder.
    for (char& c : decoded) {
        c = c == '\\' ? '/' : c;
    }
    return true;
}

namespace {

bool parseDocument(Reader& reader, const Json& root, Document& doc)
{
    if (!root.is_object()) {
        return fail(reader.reason, "not a glTF document: the JSON is not an object");
    }
    const Json* asset = member(root, "asset");
    const Json* version = asset != nullptr ? member(*asset, "version") : nullptr;
    // Any version string that begins with "2." is accepted.
    if (version == nullptr || !version->is_string() || version->get<std::string>().compare(0, 2, "2.") != 0) {
        return fail(reader.reason, "not glTF 2.0: asset.version is missing or another");
    }
    for (const Json& required : arrayMember(root, "extensionsRequired")) {
        // KHR_materials_unlit is the only required extension allowed through, since it needs
        // nothing this reader lacks. Entries that are not strings are skipped.
        if (required.is_string() && required.get<std::string>() != "KHR_materials_unlit") {
            return fail(reader.reason, "the model requires extension %s, which this reader lacks",
                        required.get<std::string>().substr(0, 60).c_str());
        }
    }
    // Counted from the JSON so meshes can check material indices; readMaterials reads the same
    // array.
    const size_t materialCount = arrayMember(root, "materials").size();
    // The order matters: each reader checks indices against what came before it. Views are checked
    // against buffers, accessors against views, meshes against accessors and materials, nodes
    // against meshes, and animations against nodes and accessors.
    if (!readBuffers(reader, root, doc) || !readViews(reader, root, doc) || !readAccessors(reader, root, doc) ||
        !readMaterials(reader, root, doc) || !readMeshes(reader, root, doc, materialCount) ||
        !readNodes(reader, root, doc) || !readAnimations(reader, root, doc)) {
        return false;
    }
    const Json& scenes = arrayMember(root, "scenes");
    // With scenes but no scene member, scene 0 is used. With no scenes, -1 leaves sceneRoots
    // empty, and findSceneRoots then uses every parentless node.
    int scene = scenes.empty() ? -1 : 0;
    if (!indexMember(root, "scene", scenes.size(), scene, reader.reason, "document", 0)) {
        return false;
    }
    if (scene >= 0) {
        for (const Json& node : arrayMember(scenes[size_t(scene)], "nodes")) {
            if (!node.is_number_integer() || node.get<int64_t>() < 0 ||
                uint64_t(node.get<int64_t>()) >= doc.nodes.size()) {
                return fail(reader.reason, "scene %d: a node is out of range (%zu nodes)", scene, doc.nodes.size());
            }
            doc.sceneRoots.push_back(int(node.get<int64_t>()));
        }
    }
    return true;
}

// The node tree linked, and the scene's roots: those the document names, or every node without a parent.
bool findSceneRoots(Poser& poser)
{
    Document& doc = poser.doc;
    if (!linkNodes(poser)) {
        return false;
    }
    // With no scene listing, every parentless node becomes a root.
    if (doc.sceneRoots.empty()) {
        for (size_t i = 0; i < doc.nodes.size(); ++i) {
            if (poser.parent[i] < 0) {
                doc.sceneRoots.push_back(int(i));
            }
        }
    }
    for (const int root : doc.sceneRoots) {
        // Every scene root must have no parent.
        if (poser.parent[size_t(root)] >= 0) {
            return fail(poser.reader.reason, "scene node %d is not a root", root);
        }
    }
    return true;
}

// The animations to sample: every one with channels, or those options.animations names (without case), each once
// in the order named.
bool chooseAnimations(Reader& reader, const Document& doc, const GltfReadOptions& options, std::vector<size_t>& chosen)
{
    // Runs only when no names were asked for. Animations without channels are skipped because they
    // move nothing.
    for (size_t a = 0; a < doc.animations.size() && options.animations.empty(); ++a) {
        if (!doc.animations[a].channels.empty()) {
            chosen.push_back(a);
        }
    }
    for (const std::string& wanted : options.animations) {
        size_t a = 0;
        // A case-insensitive match that skips animations without channels.
        while (a < doc.animations.size() &&
               (doc.animations[a].channels.empty() || !equalWithoutCase(doc.animations[a].name, wanted))) {
            ++a;
        }
        if (a == doc.animations.size()) {
            // Tells the caller that the failure is a missing animation rather than a broken file.
            if (reader.noAnimation != nullptr) {
                *reader.noAnimation = true;
            }
            // Every name, however many: the list is what a person picks the right one from.
            std::string names;
            for (const Animation& animation : doc.animations) {
                if (!animation.channels.empty()) {
                    names += (names.empty() ? "" : ", ") + (animation.name.empty() ? "(unnamed)" : animation.name);
                }
            }
            reader.reason = "no animation named \"" + wanted.substr(0, 60) +
                            "\" (the model has: " + (names.empty() ? "none" : names) + ")";
            return false;
        }
        // A name asked for twice selects its animation once.
        if (std::find(chosen.begin(), chosen.end(), a) == chosen.end()) {
            chosen.push_back(a);
        }
    }
    // Written as !(fps > 0) so that NaN fails as well.
    if (!(options.fps > 0.0) || !std::isfinite(options.fps)) {
        return fail(reader.reason, "keyframes a second must be above 0");
    }
    return true;
}

// Every channel's keys of animation a loaded, and the span from its first key to its last over all of them.
bool loadChannels(Reader& reader, Document& doc, size_t a, double& start, double& end)
{
    Animation& animation = doc.animations[a];
    // These start at the widest possible values, so the first channel's keys set them.
    start = INFINITY;
    end = -INFINITY;
    for (const Channel& channel : animation.channels) {
        Sampler& sampler = animation.samplers[size_t(channel.sampler)];
        // Translation and scale are 3 wide, rotation 4, and weights as wide as the node's mesh has
        // targets.
        size_t width = channel.path == Path::rotation ? 4 : 3;
        if (channel.path == Path::weights) {
            const Node& node = doc.nodes[size_t(channel.node)];
            width = node.mesh >= 0 && !doc.meshes[size_t(node.mesh)].primitives.empty()
                        ? doc.meshes[size_t(node.mesh)].primitives[0].targets.size()
                        : 0;
            if (width == 0) {
                return fail(reader.reason, "animation %zu animates the weights of node %d, which has no targets", a,
                            channel.node);
            }
        }
        if (!loadSampler(reader, doc, sampler, width, a)) {
            return false;
        }
        // times is never empty here, since readAccessorFields refused a count of 0.
        start = std::min(start, double(sampler.times.front()));
        end = std::max(end, double(sampler.times.back()));
    }
    return true;
}

// The keyframe runs: per chosen animation its name and sample times (every 1 / fps from its first key, then its
// last key), or one keyframe at time 0 named "frame" when none is chosen.
struct Runs {
    std::vector<std::string> names;  // the animations' own
    double fps = 0.0;                // sampled at; 0 for the one keyframe of a model without animations
    std::vector<std::vector<double>> times;
    std::vector<size_t> lengths;
    std::vector<double> seconds;  // per chosen animation, from its first key to its last
    size_t keyframes = 0;
};

bool sampleRuns(Reader& reader, Document& doc, const GltfReadOptions& options, const std::vector<size_t>& chosen,
                Runs& runs)
{
    size_t sampled = 0;
    for (const size_t a : chosen) {
        double start = 0.0;
        double end = 0.0;
        if (!loadChannels(reader, doc, a, start, end)) {
            return false;
        }
        // steps samples are taken from start, 1 / fps apart, before the end key. Example: start 0,
        // end 1 and fps 10 give ceil(10 - 1e-6) = 10, so times 0, 0.1 up to 0.9 and then 1, eleven
        // keyframes. The 1e-6 keeps floating-point noise above a whole count from adding a sample
        // just before the end.
        const double steps = std::ceil((end - start) * options.fps - 1e-6);
        // Checked before any time is stored; written negated so that a NaN step count fails.
        if (!(steps + double(sampled) < double(options.maxPoseValues))) {
            return fail(reader.reason, "animation %zu is too long to sample: %.0f keyframes", a, steps);
        }
        std::vector<double> times;
        for (double k = 0; k < steps; ++k) {
            times.push_back(start + k / options.fps);
        }
        // The last key is always sampled, so a zero-length animation gives a single keyframe.
        times.push_back(end);
        sampled += times.size();
        runs.names.push_back(doc.animations[a].name);
        runs.times.push_back(std::move(times));
        runs.seconds.push_back(end - start);
    }
    // Without animations the model is posed once at time 0. fps stays 0, which poseKeyframes reads
    // as "list no runs".
    if (chosen.empty()) {
        runs.names.push_back("frame");
        runs.times.push_back({0.0});
    } else {
        runs.fps = options.fps;
    }
    for (const std::vector<double>& times : runs.times) {
        runs.keyframes += times.size();
        runs.lengths.push_back(times.size());
    }
    return true;
}

// The static side: every mesh node's primitives, their vertices and triangles, refused past the caps on what a
// pose may hold.
bool readScenePrimitives(Poser& poser, const std::vector<int>& nodes, const GltfReadOptions& options, size_t keyframes,
                         PosedMesh& mesh, std::vector<PrimitiveData>& primitives, size_t& vertexTotal)
{
    const Document& doc = poser.doc;
    for (const int n : nodes) {
        const Node& node = doc.nodes[size_t(n)];
        const Mesh& source = doc.meshes[size_t(node.mesh)];
        // Skinned vertices are placed by joint matrices, not by the node's matrix, so only an
        // unskinned node's determinant decides the flip.
        const bool flip = node.skin < 0 && determinant3(poser.world[size_t(n)]) < 0.0;
        const size_t trianglesBefore = mesh.triangles.size();
        const size_t verticesBefore = vertexTotal;
        for (size_t p = 0; p < source.primitives.size(); ++p) {
            PrimitiveData data;
            data.node = n;
            data.meshIndex = node.mesh;
            // Numbers this primitive's vertices after every vertex read so far.
            data.vertexBase = vertexTotal;
            if (!readPrimitive(poser.reader, doc, source.primitives[p], node, {size_t(node.mesh), p}, data, mesh,
                               flip)) {
                return false;
            }
            vertexTotal += data.vertexCount;
            // Both the vertex total and the keyframes times vertices are capped, since every
            // keyframe stores every vertex.
            if (vertexTotal > options.maxPoseValues || keyframes * vertexTotal > options.maxPoseValues) {
                return fail(poser.reader.reason, "%zu keyframes of %zu vertices are too many to pose (at most %llu)",
                            keyframes, vertexTotal, static_cast<unsigned long long>(options.maxPoseValues));
            }
            primitives.push_back(std::move(data));
        }
        const std::string name = !source.name.empty() ? source.name : "mesh " + std::to_string(node.mesh);
        // For each mesh node, the report gets its name, cut to 80 characters, and the vertices and
        // triangles it added.
        mesh.source.meshes.push_back({name.substr(0, 80), int64_t(vertexTotal - verticesBefore),
                                      int64_t(mesh.triangles.size() - trianglesBefore)});
    }
    return true;
}

// Inverse bind matrices of the skins in use (identity where a skin gives none); empty for a skin not in use.
bool readInverseBinds(Reader& reader, const Document& doc, const std::vector<PrimitiveData>& primitives,
                      std::vector<std::vector<Mat4>>& inverseBind)
{
    inverseBind.assign(doc.skins.size(), {});
    for (const PrimitiveData& data : primitives) {
        const int skin = doc.nodes[size_t(data.node)].skin;
        // Each skin in use is read once; a non-empty vector marks it as done.
        if (!data.skinned || !inverseBind[size_t(skin)].empty()) {
            continue;
        }
        const Skin& source = doc.skins[size_t(skin)];
        // Default-constructed matrices are identity, which is what a skin without inverse binds
        // uses.
        inverseBind[size_t(skin)].resize(source.joints.size());
        if (source.inverseBind < 0) {
            continue;
        }
        std::vector<double> values;
        if (!readValues(reader, doc, source.inverseBind, 16, {componentFloat}, values, "inverse bind matrices")) {
            return false;
        }
        // Matrices beyond the joint count are ignored.
        if (values.size() < 16 * source.joints.size()) {
            return fail(reader.reason, "skin %d has fewer inverse bind matrices than its %zu joints", skin,
                        source.joints.size());
        }
        for (size_t j = 0; j < source.joints.size(); ++j) {
            std::copy(values.begin() + std::ptrdiff_t(16 * j), values.begin() + std::ptrdiff_t(16 * j + 16),
                      inverseBind[size_t(skin)][j].m);
        }
    }
    return true;
}

// What the workers posing keyframes share: each reads all of it and writes only its own keyframes of mesh.
struct Posing {
    const Poser& poser;
    const std::vector<size_t>& chosen;
    const std::vector<std::vector<Mat4>>& inverseBind;
    const std::vector<PrimitiveData>& primitives;
    PosedMesh& mesh;
    std::vector<std::pair<size_t, double>> frameTimes;  // per keyframe: its run and time
    std::vector<size_t> jointBase;                      // per skin in use, its first joint in a keyframe's joints
    size_t jointsPerFrame = 0;
    size_t keyframes = 0;
    size_t vertexTotal = 0;
    // How many worker jobs the keyframes are split into; poseChunk divides them by this.
    int chunks = 1;
    bool anyNormals = false;
};

// One keyframe's matrices and weights: each is used only while its keyframe is posed.
struct FramePose {
    std::vector<Mat4> worlds;                  // per primitive, its node's
    std::vector<std::vector<double>> weights;  // per primitive, its node's morph weights
    std::vector<Mat4> joints;                  // per skin joint in use, world times inverse bind
};

// The chosen animation applied over the rest pose at keyframe f's time, and what its primitives need of it.
void poseFrameNodes(const Posing& c, Poser& own, size_t f, FramePose& frame)
{
    const Document& doc = c.poser.doc;
    // Reset every keyframe, because an animation writes only the paths its channels drive.
    restPose(own);
    if (!c.chosen.empty()) {
        applyAnimation(own, doc.animations[c.chosen[c.frameTimes[f].first]], c.frameTimes[f].second);
    }
    worldMatrices(own);
    for (size_t skin = 0; skin < doc.skins.size(); ++skin) {
        const Skin& source = doc.skins[skin];
        // Skins not in use have no inverse binds and no joint slots.
        for (size_t j = 0; j < source.joints.size() && !c.inverseBind[skin].empty(); ++j) {
            // Each joint's matrix is its world matrix times its inverse bind, stored from the
            // skin's base slot.
            frame.joints[c.jointBase[skin] + j] = multiply(own.world[size_t(source.joints[j])], c.inverseBind[skin][j]);
        }
    }
    for (size_t p = 0; p < c.primitives.size(); ++p) {
        const int node = c.primitives[p].node;
        frame.worlds[p] = own.world[size_t(node)];
        // Copied per primitive, so the frame owns its weights while the vertices are posed.
        frame.weights[p] = own.poses[size_t(node)].weights;
    }
}

// Every vertex of keyframe f, posed by the frame's matrices and weights.
void poseFrameVertices(const Posing& c, const FramePose& frame, size_t f)
{
    // Keyframe f's vertices start at f * vertexTotal, so workers write disjoint ranges.
    Vec3* positions = c.mesh.positions.data() + f * c.vertexTotal;
    Vec3* normals = c.anyNormals ? c.mesh.normals.data() + f * c.vertexTotal : nullptr;
    for (size_t p = 0; p < c.primitives.size(); ++p) {
        const PrimitiveData& data = c.primitives[p];
        PrimitivePose pose;
        pose.world = &frame.worlds[p];
        pose.weights = &frame.weights[p];
        if (data.skinned) {
            const int skin = c.poser.doc.nodes[size_t(data.node)].skin;
            pose.joints = frame.joints.data() + c.jointBase[size_t(skin)];
        }
        // Skinned, with no normals and no targets: the vectorised path. It writes no normals; any
        // normals slots of these vertices keep the zeros assigned in poseKeyframes.
        if (data.skinned && data.normals.empty() && data.targetPositions.empty()) {
            poseSkinnedPositions(pose, data, positions + data.vertexBase);
            continue;
        }
        for (size_t v = 0; v < data.vertexCount; ++v) {
            Vec3 normal{0.0f, 0.0f, 0.0f};
            bool hasNormal = false;
            poseVertex(pose, data, v, positions[data.vertexBase + v], normal, hasNormal);
            if (normals != nullptr) {
                normals[data.vertexBase + v] = normal;
            }
        }
    }
}

// A worker's run of keyframes, with its own copy of the node poses.
void poseChunk(int chunk, void* context)
{
    const Posing& c = *static_cast<const Posing*>(context);
    // Each worker copies the Poser, because restPose, applyAnimation and worldMatrices write its
    // poses and world matrices.
    Poser own = c.poser;
    FramePose frame{std::vector<Mat4>(c.primitives.size()), std::vector<std::vector<double>>(c.primitives.size()),
                    std::vector<Mat4>(c.jointsPerFrame)};
    // Example: 10 keyframes in 3 chunks give the ranges [0, 3), [3, 6) and [6, 10).
    const size_t first = c.keyframes * size_t(chunk) / size_t(c.chunks);
    const size_t end = c.keyframes * size_t(chunk + 1) / size_t(c.chunks);
    for (size_t f = first; f < end; ++f) {
        poseFrameNodes(c, own, f, frame);
        poseFrameVertices(c, frame, f);
    }
}

// Every keyframe: the chosen animation applied over the rest pose, then every vertex posed. Keyframes are
// independent, so workers take runs of them.
void poseKeyframes(const Poser& poser, const std::vector<size_t>& chosen, const Runs& runs,
                   const std::vector<std::vector<Mat4>>& inverseBind, const std::vector<PrimitiveData>& primitives,
                   size_t vertexTotal, PosedMesh& mesh)
{
    const Document& doc = poser.doc;
    Posing posing{poser, chosen, inverseBind, primitives, mesh, {}, {}, 0, runs.keyframes, vertexTotal, 1, false};
    for (const PrimitiveData& data : primitives) {
        posing.anyNormals = posing.anyNormals || !data.normals.empty();
    }
    mesh.vertexCount = int32_t(vertexTotal);
    const std::vector<std::string> stems = md2RunStems(runs.names, runs.lengths);
    mesh.frameNames = md2FrameNames(stems, runs.lengths);
    // Runs are listed only for an animated model, whose fps is above 0.
    for (size_t r = 0; r < stems.size() && runs.fps > 0.0; ++r) {
        mesh.runs.push_back({stems[r], runs.names[r], int32_t(runs.lengths[r]), runs.fps});
    }
    // Keyframe-major layout, sized once before the workers write their ranges.
    mesh.positions.resize(runs.keyframes * vertexTotal);
    if (posing.anyNormals) {
        mesh.normals.assign(runs.keyframes * vertexTotal, Vec3{0.0f, 0.0f, 0.0f});
    }
    for (size_t r = 0; r < runs.times.size(); ++r) {
        for (const double time : runs.times[r]) {
            posing.frameTimes.emplace_back(r, time);
        }
    }
    // Only skins with inverse binds, the ones in use, get joint slots in each frame.
    posing.jointBase.assign(doc.skins.size(), 0);
    for (size_t skin = 0; skin < doc.skins.size(); ++skin) {
        if (!inverseBind[skin].empty()) {
            posing.jointBase[skin] = posing.jointsPerFrame;
            posing.jointsPerFrame += doc.skins[skin].joints.size();
        }
    }
    posing.chunks = workerJobs(runs.keyframes, vertexTotal);
    runOnWorkers(2, posing.chunks, poseChunk, &posing);
}

bool poseModel(Reader& reader, Document& doc, const GltfReadOptions& options, PosedMesh& mesh)
{
    Poser poser{reader, doc, {}, {}, {}, {}, {}};
    if (!findSceneRoots(poser)) {
        return false;
    }
    std::vector<int> nodes;
    meshNodes(doc, nodes);
    std::vector<size_t> chosen;
    Runs runs;
    // Animations are chosen and their keyframes counted before primitives are read, because the
    // vertex cap is multiplied by the keyframe count.
    if (!chooseAnimations(reader, doc, options, chosen) || !sampleRuns(reader, doc, options, chosen, runs)) {
        return false;
    }
    // The rest pose's world matrices decide each node's winding flip in readScenePrimitives.
    restPose(poser);
    worldMatrices(poser);
    std::vector<PrimitiveData> primitives;
    size_t vertexTotal = 0;
    if (!readScenePrimitives(poser, nodes, options, runs.keyframes, mesh, primitives, vertexTotal)) {
        return false;
    }
    if (mesh.triangles.empty()) {
        return fail(reader.reason, "the scene holds no triangles");
    }
    std::vector<std::vector<Mat4>> inverseBind;
    if (!readInverseBinds(reader, doc, primitives, inverseBind)) {
        return false;
    }
    poseKeyframes(poser, chosen, runs, inverseBind, primitives, vertexTotal, mesh);
    for (size_t r = 0; r < chosen.size(); ++r) {
        mesh.source.animations.push_back({runs.names[r].substr(0, 80), runs.seconds[r], int64_t(runs.lengths[r])});
    }
    return true;
}

// What a report calls an image: its name, else its file's, else its number.
std::string imageName(const Json& image, int index)
{
    std::string name = stringMember(image, "name");
    if (name.empty()) {
        const std::string uri = stringMember(image, "uri");
        // A data URI carries no file name, so only an image read from a file gets its file's name.
        name = isDataUri(uri) ? std::string() : fileNameOf(uri);
    }
    return name.empty() ? "image " + std::to_string(index) : name.substr(0, 80);
}

// The materials the triangles name, with their base-colour pictures decoded.
bool readMaterialPictures(Reader& reader, const Document& doc, PosedMesh& mesh)
{
    // Marks the materials some triangle names; only those have their images decoded.
    std::vector<uint8_t> used(doc.materials.size(), 0);
    for (const PosedTriangle& triangle : mesh.triangles) {
        if (triangle.material >= 0) {
            used[size_t(triangle.material)] = 1;
        }
    }
    mesh.materials.resize(doc.materials.size());
    std::vector<uint8_t> listed(reader.images.size(), 0);  // an image two materials share is one texture
    for (size_t i = 0; i < doc.materials.size(); ++i) {
        const Material& source = doc.materials[i];
        PosedMaterial& material = mesh.materials[i];
        material.name = source.name.empty() ? "material " + std::to_string(i) : source.name.substr(0, 80);
        for (int c = 0; c < 4; ++c) {
            // Clamped to 0 to 1 and rounded to a byte. Example: 0.5 gives lround(127.5) = 128.
            material.colour[c] = uint8_t(std::lround(std::clamp(source.colour[c], 0.0, 1.0) * 255.0));
        }
        if (used[i] != 0 && source.texture >= 0 && doc.textureImages[size_t(source.texture)] >= 0 &&
            !readImage(reader, doc, doc.textureImages[size_t(source.texture)], material.texture)) {
            return false;
        }
        const int image = source.texture >= 0 ? doc.textureImages[size_t(source.texture)] : -1;
        // Each image is listed once in the source report, even when several materials share it.
        if (material.texture.width > 0 && listed[size_t(image)] == 0) {
            listed[size_t(image)] = 1;
            mesh.source.textures.push_back(
                {imageName(reader.images[size_t(image)], image), material.texture.width, material.texture.height});
        }
    }
    return true;
}

// Whether the first byte past white space (and a UTF-8 byte-order mark) opens a JSON object, as a glTF starts.
bool startsLikeJsonObject(const uint8_t* bytes, size_t size)
{
    // A UTF-8 byte-order mark before the JSON is skipped.
    size_t at = size >= 3 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    while (at < size && (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\r' || bytes[at] == '\n')) {
        ++at;
    }
    return at < size && bytes[at] == '{';
}

}  // namespace

bool parseGltfModel(const uint8_t* bytes, size_t size, const FileSource& source, const std::string& folder,
                    const GltfReadOptions& options, PosedMesh& mesh, std::string& reason, bool* noAnimation)
{
    // Cleared first; the failure path below clears it again, so a failure leaves nothing partial.
    mesh = PosedMesh{};
    reason.clear();
    Reader reader{source, folder, nullptr, 0, 0, reason, Json(), noAnimation};
    const uint8_t* json = bytes;
    size_t jsonSize = size;
    if (size >= 4 && std::memcmp(bytes, "glTF", 4) == 0) {
        // GLB: a 12-byte header, the JSON chunk, then an optional binary chunk.
        if (size < 20) {
            return fail(reason, "a GLB file cut short: %zu bytes", size);
        }
        const uint32_t version = readU32le(bytes + 4);
        const uint32_t length = readU32le(bytes + 8);
        if (version != 2) {
            return fail(reason, "GLB version %u, not 2", version);
        }
        // The length the file declares must fit within the bytes actually read and hold at least
        // the first chunk's header.
        if (length > size || length < 20) {
            return fail(reason, "a GLB file cut short: it claims %u bytes of %zu", length, size);
        }
        const uint32_t jsonLength = readU32le(bytes + 12);
        // The first chunk must carry the JSON chunk type and fit inside the declared length.
        if (readU32le(bytes + 16) != 0x4E4F534Au || jsonLength > length - 20) {
            return fail(reason, "a GLB file whose first chunk is not its JSON");
        }
        json = bytes + 20;
        jsonSize = jsonLength;
        const uint64_t next = 20 + uint64_t(jsonLength);
        // The binary chunk is optional; it is taken only when a full chunk header fits and carries
        // the binary type.
        if (next + 8 <= length && readU32le(bytes + next + 4) == 0x004E4942u) {
            const uint32_t binLength = readU32le(bytes + next);
            // Written as a subtraction so the bounds check cannot overflow.
            if (binLength > length - next - 8) {
                return fail(reason, "a GLB file whose binary chunk runs past its end");
            }
            reader.binChunk = bytes + next + 8;
            reader.binSize = binLength;
        }
    }
    // Runs only for plain JSON; a GLB file has already passed its magic check.
    if (json == bytes && !startsLikeJsonObject(bytes, size)) {
        // A picture or anything else under a glTF name: saying its JSON is broken would send one looking there.
        return fail(reason, "not a glTF file: neither binary glTF nor JSON");
    }
    // With exceptions turned off, malformed JSON gives a discarded value instead of throwing.
    const Json root = Json::parse(json, json + jsonSize, nullptr, false);
    if (root.is_discarded()) {
        return fail(reason, "not valid JSON");
    }
    Document doc;
    if (!parseDocument(reader, root, doc) || !poseModel(reader, doc, options, mesh) ||
        !readMaterialPictures(reader, doc, mesh)) {
        mesh = PosedMesh{};
        return false;
    }
    return true;
}

bool readGltfModel(const FileSource& source, const std::string& path, const GltfReadOptions& options, PosedMesh& mesh,
                   std::string& reason, bool* noAnimation)
{
    FileBytes file;
    FileReadFault fault;
    if (!readSourceFile(source, path, gltfMaxFileSize, file, fault)) {
        reason = fault.text;
        return false;
    }
    // The folder part of path becomes the base for every relative URI.
    return parseGltfModel(file.bytes.get(), file.size, source, withoutFileName(path), options, mesh, reason,
                          noAnimation);
}
