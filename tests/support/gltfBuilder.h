// Builds small glTF models for tests: arrays into one binary buffer, accessors, and the JSON around them, written
// as a .glb, or as a .gltf with its buffer as a data URI or a file beside it. Header-only.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// Gathers a glTF document in doc and all array data in the single byte buffer bin. Each adder
// returns the index of the entry it appended, and later entries refer to earlier ones by that
// index. glb() or gltf() is called last, since each writes the buffers entry from bin as it stands
// then.
struct GltfBuilder {
    nlohmann::json doc = {{"asset", {{"version", "2.0"}}}};
    std::vector<uint8_t> bin;

    // Appends to the named top-level array and returns the new element's index, so the first
    // accessor pushed returns 0. nlohmann turns a missing key into an array on the first
    // push_back.
    int push(const char* array, nlohmann::json value)
    {
        doc[array].push_back(std::move(value));
        return int(doc[array].size() - 1);
    }

    // bin is padded with zero bytes to a multiple of 4 before the copy, so every view starts
    // 4-byte aligned. With bin at 6 bytes, 8 new bytes land at offset 8 and bin grows to 16.
    int view(const void* data, size_t size)
    {
        while (bin.size() % 4 != 0) {
            bin.push_back(0);
        }
        const size_t offset = bin.size();
        bin.resize(offset + size);
        std::memcpy(bin.data() + offset, data, size);
        return push("bufferViews", {{"buffer", 0}, {"byteOffset", offset}, {"byteLength", size}});
    }

    // A float accessor of the given type ("SCALAR", "VEC2", "VEC3", "VEC4", "MAT4").
    int floats(const std::vector<float>& values, const char* type)
    {
        // The type is looked up across every pair, and an unknown type keeps width 1. count is the
        // number of elements, not floats: 12 floats as "VEC3" give count 4, and 32 floats as
        // "MAT4" give 2.
        static const std::pair<const char*, size_t> widths[] = {
            {"SCALAR", 1}, {"VEC2", 2}, {"VEC3", 3}, {"VEC4", 4}, {"MAT4", 16}};
        size_t width = 1;
        for (const auto& [name, w] : widths) {
            width = std::string(name) == type ? w : width;
        }
        nlohmann::json accessor = {{"bufferView", view(values.data(), values.size() * 4)},
                                   {"componentType", 5126},
                                   {"count", values.size() / width},
                                   {"type", type}};
        // Only VEC3 accessors carry min and max, taken per component through i % 3. An empty array
        // leaves the starting bounds of 1e30 and -1e30 in place.
        if (std::string(type) == "VEC3") {
            std::vector<float> low(3, 1e30f), high(3, -1e30f);
            for (size_t i = 0; i < values.size(); ++i) {
                low[i % 3] = std::min(low[i % 3], values[i]);
                high[i % 3] = std::max(high[i % 3], values[i]);
            }
            accessor["min"] = low;
            accessor["max"] = high;
        }
        return push("accessors", accessor);
    }

    int shorts(const std::vector<uint16_t>& values, const char* type, int componentType = 5123)
    {
        // Only VEC4 is read as four components; any other type counts one value per element.
        const size_t width = std::string(type) == "VEC4" ? 4 : 1;
        return push("accessors", {{"bufferView", view(values.data(), values.size() * 2)},
                                  {"componentType", componentType},
                                  {"count", values.size() / width},
                                  {"type", type}});
    }

    // One animation sampler plus its channel, added to animation `animation` (created when new).
    void channel(int animation, const std::string& name, int node, const char* path, const std::vector<float>& times,
                 const std::vector<float>& values, const char* type, const char* interpolation = "LINEAR")
    {
        // Missing animations up to index animation are created here, each with this call's name.
        // An animation that already exists keeps the name it was first given.
        while (int(doc["animations"].size()) <= animation) {
            doc["animations"].push_back(
                {{"name", name}, {"samplers", nlohmann::json::array()}, {"channels", nlohmann::json::array()}});
        }
        nlohmann::json& a = doc["animations"][size_t(animation)];
        // times and values each get their own view and accessor. The channel then refers to the
        // sampler just appended by its index.
        const int input = floats(times, "SCALAR");
        const int output = floats(values, type);
        a["samplers"].push_back({{"input", input}, {"output", output}, {"interpolation", interpolation}});
        a["channels"].push_back({{"sampler", a["samplers"].size() - 1}, {"target", {{"node", node}, {"path", path}}}});
    }

    // bin is padded again, and the buffers array is replaced by one buffer of bin's length. A null
    // uri leaves uri out, as in a GLB whose binary chunk holds the data.
    void finishBuffer(const nlohmann::json& uri)
    {
        while (bin.size() % 4 != 0) {
            bin.push_back(0);
        }
        doc["buffers"] = nlohmann::json::array();
        nlohmann::json buffer = {{"byteLength", bin.size()}};
        if (!uri.is_null()) {
            buffer["uri"] = uri;
        }
        doc["buffers"].push_back(buffer);
    }

    std::vector<uint8_t> glb()
    {
        finishBuffer(nullptr);
        std::string json = doc.dump();
        // The JSON chunk is padded with spaces to a multiple of 4; bin is already aligned by
        // finishBuffer.
        while (json.size() % 4 != 0) {
            json.push_back(' ');
        }
        std::vector<uint8_t> out;
        // Writes each 32-bit word little-endian, low byte first.
        auto put = [&out](uint32_t v) {
            for (int i = 0; i < 4; ++i) {
                out.push_back(uint8_t(v >> (8 * i)));
            }
        };
        put(0x46546C67);
        put(2);
        // Total length is the 12-byte header plus, for each chunk, its 8-byte length-and-type
        // prefix and its content.
        put(uint32_t(12 + 8 + json.size() + 8 + bin.size()));
        put(uint32_t(json.size()));
        put(0x4E4F534A);
        out.insert(out.end(), json.begin(), json.end());
        put(uint32_t(bin.size()));
        put(0x004E4942);
        out.insert(out.end(), bin.begin(), bin.end());
        return out;
    }

    static std::string base64(const std::vector<uint8_t>& bytes)
    {
        static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        // Each group of 3 bytes becomes 4 characters, and a short final group is padded with '='.
        // For example, 2 trailing bytes give three table characters and one '='.
        for (size_t i = 0; i < bytes.size(); i += 3) {
            const uint32_t n = uint32_t(bytes[i]) << 16 | (i + 1 < bytes.size() ? uint32_t(bytes[i + 1]) << 8 : 0) |
                               (i + 2 < bytes.size() ? bytes[i + 2] : 0);
            out.push_back(table[(n >> 18) & 63]);
            out.push_back(table[(n >> 12) & 63]);
            out.push_back(i + 1 < bytes.size() ? table[(n >> 6) & 63] : '=');
            out.push_back(i + 2 < bytes.size() ? table[n & 63] : '=');
        }
        return out;
    }

    // A .gltf whose buffer is a data URI, or (bufferUri not empty) a file the caller writes from bin.
    std::vector<uint8_t> gltf(const std::string& bufferUri = std::string())
    {
        // An empty bufferUri embeds bin as a base64 data URI. Otherwise the URI is written as
        // given, and the caller must write bin to that file.
        finishBuffer(bufferUri.empty() ? "data:application/octet-stream;base64," + base64(bin) : bufferUri);
        const std::string json = doc.dump();
        return std::vector<uint8_t>(json.begin(), json.end());
    }
};
