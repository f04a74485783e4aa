// OBJ text into the neutral keyframed mesh; see objRead.h.
#include "convert/objRead.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <system_error>

#include "base/names.h"
#include "base/readDouble.h"
#include "convert/gltfRead.h"
#include "image/skinImage.h"

namespace {

void splitWords(const char* begin, const char* end, std::vector<std::string>& words)
{
    words.clear();
    const char* at = begin;
    while (at < end) {
        while (at < end && (*at == ' ' || *at == '\t' || *at == '\r')) {
            ++at;
        }
        const char* start = at;
        while (at < end && *at != ' ' && *at != '\t' && *at != '\r') {
            ++at;
        }
        if (at > start) {
            words.emplace_back(start, at);
        }
    }
}

// The numbers of an OBJ line, read alike in every locale (strtod would take the locale's decimal point). A sign
// of + is allowed, as C's readers allow it.
bool number(const std::string& word, double& value)
{
    const char* first = word.c_str();
    const char* last = first + word.size();
    if (first != last && *first == '+' && last - first > 1 && first[1] != '-') {
        ++first;
    }
    const auto [ptr, error] = readDouble(first, last, value);
    return error == std::errc() && ptr == last && std::isfinite(value);
}

// An OBJ index (1-based, or negative counting back from the last of the count read so far) into 0-based; -1 when
// out of range or not a number.
long long objIndex(const std::string& text, size_t count)
{
    const char* first = text.c_str();
    const char* last = first + text.size();
    if (first != last && *first == '+' && last - first > 1 && first[1] != '-') {
        ++first;
    }
    long long value = 0;
    const auto [ptr, error] = std::from_chars(first, last, value);
    if (error != std::errc() || ptr != last) {
        return -1;
    }
    const long long index = value > 0 ? value - 1 : (value < 0 ? (long long)count + value : -1);
    return index >= 0 && index < (long long)count ? index : -1;
}

bool readBeside(const FileSource& source, const std::string& folder, const std::string& name, uint64_t maxSize,
                FileBytes& file, std::string& reason)
{
    std::string decoded;
    std::string why;
    if (!gltfRelativeUri(name, decoded, why)) {
        reason = name.substr(0, 80) + ": " + why;
        return false;
    }
    FileReadFault fault;
    if (!readSourceFile(source, folder + decoded, maxSize, file, fault)) {
        reason = decoded.substr(0, 80) + ": " + fault.text;
        return false;
    }
    return true;
}

struct ObjMaterial {
    double colour[3] = {1, 1, 1};
    std::string map;
};

bool readMtl(const FileSource& source, const std::string& folder, const std::string& name,
             std::map<std::string, ObjMaterial>& materials, std::string& reason)
{
    FileBytes file;
    if (!readBeside(source, folder, name, objMaxFileSize, file, reason)) {
        return false;
    }
    const char* text = reinterpret_cast<const char*>(file.bytes.get());
    const char* end = text + file.size;
    std::vector<std::string> words;
    ObjMaterial* current = nullptr;
    while (text < end) {
        const char* lineEnd = static_cast<const char*>(std::memchr(text, '\n', size_t(end - text)));
        lineEnd = lineEnd != nullptr ? lineEnd : end;
        splitWords(text, lineEnd, words);
        text = lineEnd + 1;
        if (words.empty()) {
            continue;
        }
        if (words[0] == "newmtl" && words.size() >= 2) {
            current = &materials[words[1]];
        } else if (current != nullptr && words[0] == "Kd" && words.size() >= 4) {
            for (int c = 0; c < 3; ++c) {
                double value = 1.0;
                current->colour[c] = number(words[size_t(c) + 1], value) ? value : 1.0;
            }
        } else if (current != nullptr && words[0] == "map_Kd" && words.size() >= 2) {
            current->map = words.back();  // options such as -s come before the file name
        }
    }
    return true;
}

// What an OBJ file has given so far as it is read line by line, and where it reads the files it names.
struct ObjParse {
    const FileSource& source;
    const std::string& folder;
    std::vector<double> positions;
    std::vector<double> texCoords;
    std::vector<double> normals;
    std::map<std::string, ObjMaterial> library;
    std::map<std::string, int32_t> materialIndex;
    std::map<std::pair<long long, long long>, int32_t> vertexIndex;  // (position, normal) -> mesh vertex
    PosedPositions vertexPositions;
    std::vector<Vec3> vertexNormals;
    bool anyNormal = false;
    int32_t material = -1;
    // The object (o NAME) being read, for the report of meshes: where its vertices and triangles began.
    std::string part;
    size_t partVertices = 0;
    size_t partTriangles = 0;
};

// v, vn or vt: three numbers, or for vt u alone (v then being 0) or u and v.
bool readVector(ObjParse& obj, const std::vector<std::string>& words, std::string& why)
{
    const std::string& key = words[0];
    const size_t need = key == "vt" ? 2 : 3;
    std::vector<double>& into = key == "v" ? obj.positions : (key == "vn" ? obj.normals : obj.texCoords);
    if (words.size() < (key == "vt" ? 2 : 1 + need)) {
        why = "\"" + key + "\" needs " + std::to_string(need) + " numbers";
        return false;
    }
    for (size_t c = 0; c < need; ++c) {
        double value = 0.0;
        if (c + 1 < words.size() && !number(words[c + 1], value)) {
            why = "\"" + words[c + 1].substr(0, 40) + "\" is not a number";
            return false;
        }
        into.push_back(value);
    }
    return true;
}

// The mesh vertex of a position and normal pair, added the first time the pair is met.
bool meshVertex(ObjParse& obj, long long p, long long n, int32_t& vertex, std::string& why)
{
    const auto [found, added] = obj.vertexIndex.try_emplace({p, n}, int32_t(obj.vertexPositions.size()));
    vertex = found->second;
    if (!added) {
        return true;
    }
    // OBJ's (x, y, z), +Y up and front +Z as glTF's, is MD2's (z, x, y).
    const double* q = &obj.positions[size_t(p) * 3];
    obj.vertexPositions.push_back({float(q[2]), float(q[0]), float(q[1])});
    if (n >= 0) {
        const double* m = &obj.normals[size_t(n) * 3];
        const double length = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
        const double scale = length > 0.0 ? 1.0 / length : 0.0;
        obj.vertexNormals.push_back({float(m[2] * scale), float(m[0] * scale), float(m[1] * scale)});
        obj.anyNormal = true;
    } else {
        obj.vertexNormals.push_back({0.0f, 0.0f, 0.0f});
    }
    if (obj.vertexPositions.size() > gltfMaxPoseValues) {
        why = "too many vertices";
        return false;
    }
    return true;
}

// One face corner, "p", "p/t", "p//n" or "p/t/n": its mesh vertex and its skin coordinates.
bool readCorner(ObjParse& obj, const std::string& corner, int32_t& vertex, std::pair<double, double>& uv,
                std::string& why)
{
    const size_t slash1 = corner.find('/');
    const size_t slash2 = slash1 == std::string::npos ? std::string::npos : corner.find('/', slash1 + 1);
    const long long p = objIndex(corner.substr(0, slash1), obj.positions.size() / 3);
    if (p < 0) {
        why = "face index \"" + corner.substr(0, 40) + "\" is out of range (" +
              std::to_string(obj.positions.size() / 3) + " positions)";
        return false;
    }
    long long t = -1;
    long long n = -1;
    if (slash1 != std::string::npos) {
        const std::string tText =
            corner.substr(slash1 + 1, slash2 == std::string::npos ? std::string::npos : slash2 - slash1 - 1);
        if (!tText.empty() && (t = objIndex(tText, obj.texCoords.size() / 2)) < 0) {
            why = "texture coordinate \"" + tText.substr(0, 40) + "\" is out of range";
            return false;
        }
    }
    if (slash2 != std::string::npos) {
        const std::string nText = corner.substr(slash2 + 1);
        if (!nText.empty() && (n = objIndex(nText, obj.normals.size() / 3)) < 0) {
            why = "normal \"" + nText.substr(0, 40) + "\" is out of range";
            return false;
        }
    }
    // OBJ's v runs up from the bottom of the picture, skins' t down from the top.
    uv = {t >= 0 ? obj.texCoords[size_t(t) * 2] : 0.0, t >= 0 ? 1.0 - obj.texCoords[size_t(t) * 2 + 1] : 0.0};
    return meshVertex(obj, p, n, vertex, why);
}

// f: a fan of counter-clockwise triangles, each reversed into MD2's clockwise order.
bool readFace(ObjParse& obj, const std::vector<std::string>& words, PosedMesh& mesh, std::string& why)
{
    if (words.size() < 4) {
        why = "a face needs three corners";
        return false;
    }
    std::vector<int32_t> corners(words.size() - 1);
    std::vector<std::pair<double, double>> uvs(words.size() - 1);
    for (size_t w = 1; w < words.size(); ++w) {
        if (!readCorner(obj, words[w], corners[w - 1], uvs[w - 1], why)) {
            return false;
        }
    }
    for (size_t k = 1; k + 1 < corners.size(); ++k) {
        PosedTriangle triangle;
        triangle.material = obj.material;
        const size_t order[3] = {k + 1, k, 0};
        for (int c = 0; c < 3; ++c) {
            triangle.vertex[c] = corners[order[c]];
            triangle.texCoord[c][0] = float(uvs[order[c]].first);
            triangle.texCoord[c][1] = float(uvs[order[c]].second);
        }
        mesh.triangles.push_back(triangle);
    }
    return true;
}

// A material as the library describes it: its colour, or its map_Kd picture, which then carries the colour (Kd
// is often a grey that would darken it).
bool describeMaterial(ObjParse& obj, const ObjMaterial& described, PosedMaterial& posed, std::string& why)
{
    for (int c = 0; c < 3; ++c) {
        posed.colour[c] = uint8_t(std::lround(std::fmin(std::fmax(described.colour[c], 0.0), 1.0) * 255.0));
    }
    if (described.map.empty()) {
        return true;
    }
    FileBytes file;
    std::string reason;
    if (!readBeside(obj.source, obj.folder, described.map, gltfMaxImageFileSize, file, reason)) {
        why = "material " + posed.name + ": " + reason;
        return false;
    }
    if (decodeSkinImage(file.bytes.get(), file.size, posed.texture, &reason) != SkinFault::none) {
        why = "material " + posed.name + ": " + reason;
        return false;
    }
    std::fill(posed.colour, posed.colour + 3, uint8_t(255));
    return true;
}

// The object read so far as one of the meshes a report lists, when it gave any faces.
void closePart(ObjParse& obj, PosedMesh& mesh)
{
    if (mesh.triangles.size() > obj.partTriangles) {
        mesh.source.meshes.push_back({obj.part, int64_t(obj.vertexPositions.size() - obj.partVertices),
                                      int64_t(mesh.triangles.size() - obj.partTriangles)});
    }
    obj.partVertices = obj.vertexPositions.size();
    obj.partTriangles = mesh.triangles.size();
}

// usemtl: the faces after it take this material, added to the mesh the first time it is named.
bool useMaterial(ObjParse& obj, const std::string& name, PosedMesh& mesh, std::string& why)
{
    const auto [found, added] = obj.materialIndex.try_emplace(name, int32_t(mesh.materials.size()));
    obj.material = found->second;
    if (!added) {
        return true;
    }
    PosedMaterial posed;
    posed.name = name.substr(0, 80);
    const auto described = obj.library.find(name);
    if (described != obj.library.end() && !describeMaterial(obj, described->second, posed, why)) {
        return false;
    }
    if (posed.texture.width > 0) {
        mesh.source.textures.push_back(
            {fileNameOf(described->second.map).substr(0, 80), posed.texture.width, posed.texture.height});
    }
    mesh.materials.push_back(std::move(posed));
    return true;
}

// One line's words; lines of other kinds (groups, smoothing, comments) are passed over.
bool readObjLine(ObjParse& obj, const std::vector<std::string>& words, PosedMesh& mesh, std::string& why)
{
    const std::string& key = words[0];
    if (key == "v" || key == "vn" || key == "vt") {
        return readVector(obj, words, why);
    }
    if (key == "f") {
        return readFace(obj, words, mesh, why);
    }
    if (key == "mtllib" && words.size() >= 2) {
        for (size_t w = 1; w < words.size(); ++w) {
            if (!readMtl(obj.source, obj.folder, words[w], obj.library, why)) {
                return false;
            }
        }
    } else if (key == "usemtl" && words.size() >= 2) {
        return useMaterial(obj, words[1], mesh, why);
    } else if (key == "o" && words.size() >= 2) {
        closePart(obj, mesh);
        obj.part = words[1].substr(0, 80);
    }
    return true;
}

}  // namespace

bool parseObjModel(const char* text, size_t size, const FileSource& source, const std::string& folder, PosedMesh& mesh,
                   std::string& reason)
{
    mesh = PosedMesh{};
    ObjParse obj{source, folder, {}, {}, {}, {}, {}, {}, {}, {}, false, -1, {}, 0, 0};
    std::vector<std::string> words;
    const char* end = text + size;
    size_t lineNumber = 0;
    for (const char* at = text; at < end;) {
        const char* lineEnd = static_cast<const char*>(std::memchr(at, '\n', size_t(end - at)));
        lineEnd = lineEnd != nullptr ? lineEnd : end;
        ++lineNumber;
        splitWords(at, lineEnd, words);
        at = lineEnd + 1;
        std::string why;
        if (!words.empty() && words[0][0] != '#' && !readObjLine(obj, words, mesh, why)) {
            reason = "line " + std::to_string(lineNumber) + ": " + why;
            mesh = PosedMesh{};
            return false;
        }
    }
    closePart(obj, mesh);
    if (mesh.triangles.empty()) {
        reason = "the model has no faces";
        mesh = PosedMesh{};
        return false;
    }
    mesh.vertexCount = int32_t(obj.vertexPositions.size());
    mesh.frameNames = {"frame000"};
    mesh.positions = std::move(obj.vertexPositions);
    if (obj.anyNormal) {
        mesh.normals = std::move(obj.vertexNormals);
    }
    return true;
}

bool readObjModel(const FileSource& source, const std::string& path, PosedMesh& mesh, std::string& reason)
{
    FileBytes file;
    FileReadFault fault;
    if (!readSourceFile(source, path, objMaxFileSize, file, fault)) {
        reason = fault.text;
        return false;
    }
    if (!parseObjModel(reinterpret_cast<const char*>(file.bytes.get()), file.size, source, withoutFileName(path), mesh,
                       reason)) {
        return false;
    }
    // Faces before any object line are the file's own.
    for (SourceMeshFacts& part : mesh.source.meshes) {
        part.name = part.name.empty() ? fileStem(path) : part.name;
    }
    return true;
}
