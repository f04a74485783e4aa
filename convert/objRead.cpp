// OBJ text into the neutral keyframed mesh; see objRead.h.
#include "convert/objRead.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

#include "base/names.h"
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

bool number(const std::string& word, double& value)
{
    char* end = nullptr;
    value = std::strtod(word.c_str(), &end);
    return end != word.c_str() && *end == '\0' && std::isfinite(value);
}

// An OBJ index (1-based, or negative counting back from the last) into 0-based; -1 when out of range.
long long objIndex(const std::string& text, size_t count)
{
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0') {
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

}  // namespace

bool parseObjModel(const char* text, size_t size, const FileSource& source, const std::string& folder, PosedMesh& mesh,
                   std::string& reason)
{
    mesh = PosedMesh{};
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
    std::vector<std::string> words;
    const char* at = text;
    const char* end = text + size;
    size_t lineNumber = 0;
    auto failAt = [&](const std::string& why) {
        reason = "line " + std::to_string(lineNumber) + ": " + why;
        mesh = PosedMesh{};
        return false;
    };
    while (at < end) {
        const char* lineEnd = static_cast<const char*>(std::memchr(at, '\n', size_t(end - at)));
        lineEnd = lineEnd != nullptr ? lineEnd : end;
        ++lineNumber;
        splitWords(at, lineEnd, words);
        at = lineEnd + 1;
        if (words.empty() || words[0][0] == '#') {
            continue;
        }
        const std::string& key = words[0];
        if (key == "v" || key == "vn" || key == "vt") {
            // vt may give u alone, v then being 0.
            const size_t need = key == "vt" ? 2 : 3;
            std::vector<double>& into = key == "v" ? positions : (key == "vn" ? normals : texCoords);
            if (words.size() < (key == "vt" ? 2 : 1 + need)) {
                return failAt("\"" + key + "\" needs " + std::to_string(need) + " numbers");
            }
            for (size_t c = 0; c < need; ++c) {
                double value = 0.0;
                if (c + 1 < words.size() && !number(words[c + 1], value)) {
                    return failAt("\"" + words[c + 1].substr(0, 40) + "\" is not a number");
                }
                into.push_back(value);
            }
        } else if (key == "f") {
            if (words.size() < 4) {
                return failAt("a face needs three corners");
            }
            std::vector<int32_t> corners;
            std::vector<std::pair<double, double>> uvs;
            for (size_t w = 1; w < words.size(); ++w) {
                const std::string& corner = words[w];
                const size_t slash1 = corner.find('/');
                const size_t slash2 = slash1 == std::string::npos ? std::string::npos : corner.find('/', slash1 + 1);
                const long long p = objIndex(corner.substr(0, slash1), positions.size() / 3);
                if (p < 0) {
                    return failAt("face index \"" + corner.substr(0, 40) + "\" is out of range (" +
                                  std::to_string(positions.size() / 3) + " positions)");
                }
                long long t = -1;
                long long n = -1;
                if (slash1 != std::string::npos) {
                    const std::string tText = corner.substr(
                        slash1 + 1, slash2 == std::string::npos ? std::string::npos : slash2 - slash1 - 1);
                    if (!tText.empty() && (t = objIndex(tText, texCoords.size() / 2)) < 0) {
                        return failAt("texture coordinate \"" + tText.substr(0, 40) + "\" is out of range");
                    }
                }
                if (slash2 != std::string::npos) {
                    const std::string nText = corner.substr(slash2 + 1);
                    if (!nText.empty() && (n = objIndex(nText, normals.size() / 3)) < 0) {
                        return failAt("normal \"" + nText.substr(0, 40) + "\" is out of range");
                    }
                }
                const auto [found, added] = vertexIndex.try_emplace({p, n}, int32_t(vertexPositions.size()));
                if (added) {
                    // OBJ's (x, y, z), +Y up and front +Z as glTF's, is MD2's (z, x, y).
                    const double* q = &positions[size_t(p) * 3];
                    vertexPositions.push_back({float(q[2]), float(q[0]), float(q[1])});
                    if (n >= 0) {
                        const double* m = &normals[size_t(n) * 3];
                        const double length = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
                        const double scale = length > 0.0 ? 1.0 / length : 0.0;
                        vertexNormals.push_back({float(m[2] * scale), float(m[0] * scale), float(m[1] * scale)});
                        anyNormal = true;
                    } else {
                        vertexNormals.push_back({0.0f, 0.0f, 0.0f});
                    }
                    if (vertexPositions.size() > gltfMaxPoseValues) {
                        return failAt("too many vertices");
                    }
                }
                corners.push_back(found->second);
                // OBJ's v runs up from the bottom of the picture, skins' t down from the top.
                uvs.emplace_back(t >= 0 ? texCoords[size_t(t) * 2] : 0.0,
                                 t >= 0 ? 1.0 - texCoords[size_t(t) * 2 + 1] : 0.0);
            }
            // A fan of counter-clockwise triangles, each reversed into MD2's clockwise order.
            for (size_t k = 1; k + 1 < corners.size(); ++k) {
                PosedTriangle triangle;
                triangle.material = material;
                const size_t order[3] = {k + 1, k, 0};
                for (int c = 0; c < 3; ++c) {
                    triangle.vertex[c] = corners[order[c]];
                    triangle.texCoord[c][0] = float(uvs[order[c]].first);
                    triangle.texCoord[c][1] = float(uvs[order[c]].second);
                }
                mesh.triangles.push_back(triangle);
            }
        } else if (key == "mtllib" && words.size() >= 2) {
            for (size_t w = 1; w < words.size(); ++w) {
                if (!readMtl(source, folder, words[w], library, reason)) {
                    return failAt(reason);
                }
            }
        } else if (key == "usemtl" && words.size() >= 2) {
            const auto [found, added] = materialIndex.try_emplace(words[1], int32_t(mesh.materials.size()));
            if (added) {
                PosedMaterial posed;
                posed.name = words[1].substr(0, 80);
                const auto described = library.find(words[1]);
                if (described != library.end()) {
                    for (int c = 0; c < 3; ++c) {
                        posed.colour[c] =
                            uint8_t(std::lround(std::fmin(std::fmax(described->second.colour[c], 0.0), 1.0) * 255.0));
                    }
                    if (!described->second.map.empty()) {
                        FileBytes file;
                        std::string why;
                        if (!readBeside(source, folder, described->second.map, gltfMaxImageFileSize, file, reason)) {
                            return failAt("material " + posed.name + ": " + reason);
                        }
                        if (decodeSkinImage(file.bytes.get(), file.size, posed.texture, &why) != SkinFault::none) {
                            return failAt("material " + posed.name + ": " + why);
                        }
                        // The texture carries the colour; Kd is often a grey that would darken it.
                        std::fill(posed.colour, posed.colour + 3, uint8_t(255));
                    }
                }
                mesh.materials.push_back(std::move(posed));
            }
            material = found->second;
        }
    }
    if (mesh.triangles.empty()) {
        reason = "the model has no faces";
        mesh = PosedMesh{};
        return false;
    }
    mesh.vertexCount = int32_t(vertexPositions.size());
    mesh.frameNames = {"frame000"};
    mesh.positions = std::move(vertexPositions);
    if (anyNormal) {
        mesh.normals = std::move(vertexNormals);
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
    return parseObjModel(reinterpret_cast<const char*>(file.bytes.get()), file.size, source, withoutFileName(path),
                         mesh, reason);
}
