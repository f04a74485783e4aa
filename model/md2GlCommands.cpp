// Strips and fans for the GL command list, grown greedily over the triangles' shared edges. See md2Writer.h.
#include <cstring>
#include <unordered_map>

#include "model/md2Writer.h"

namespace {

// Strips and fans over triangles given as corner ids (a corner is one vertex with one texture coordinate), each
// triangle's corners in the order the file lists them. Greedy: each triangle not yet drawn starts the longest strip
// or fan found from any of its three corners; a neighbour joins when it shares the two corners of the edge.
struct Stripper {
    const std::vector<int32_t>& corners;  // three per triangle
    std::unordered_multimap<uint64_t, int32_t> edges;
    std::vector<uint8_t> used;
    std::vector<int32_t> mark;  // the attempt that took a triangle into its candidate run
    int32_t attempt = 0;

    explicit Stripper(const std::vector<int32_t>& triangleCorners) : corners(triangleCorners)
    {
        const size_t triangles = corners.size() / 3;
        used.assign(triangles, 0);
        mark.assign(triangles, -1);
        edges.reserve(corners.size());
        for (size_t t = 0; t < triangles; ++t) {
            for (int k = 0; k < 3; ++k) {
                edges.emplace(edgeKey(corners[3 * t + size_t(k)], corners[3 * t + size_t((k + 1) % 3)]), int32_t(t));
            }
        }
    }

    static uint64_t edgeKey(int32_t from, int32_t to) { return (uint64_t(uint32_t(from)) << 32) | uint32_t(to); }

    // A free triangle holding the edge from -> to in its order, and its third corner; -1 when there is none.
    int32_t neighbour(int32_t from, int32_t to, int32_t& third) const
    {
        const auto [begin, end] = edges.equal_range(edgeKey(from, to));
        int32_t best = -1;
        for (auto it = begin; it != end; ++it) {
            const int32_t t = it->second;
            if (used[size_t(t)] != 0 || mark[size_t(t)] == attempt || (best >= 0 && t > best)) {
                continue;
            }
            best = t;
        }
        if (best >= 0) {
            for (int k = 0; k < 3; ++k) {
                if (corners[3 * size_t(best) + size_t(k)] == from &&
                    corners[3 * size_t(best) + size_t((k + 1) % 3)] == to) {
                    third = corners[3 * size_t(best) + size_t((k + 2) % 3)];
                }
            }
        }
        return best;
    }

    // The run from triangle start turned by rotation: its corners and the triangles it covers.
    void grow(int32_t start, int rotation, bool fan, std::vector<int32_t>& run, std::vector<int32_t>& covered)
    {
        ++attempt;
        run.clear();
        covered.assign(1, start);
        mark[size_t(start)] = attempt;
        for (int k = 0; k < 3; ++k) {
            run.push_back(corners[3 * size_t(start) + size_t((rotation + k) % 3)]);
        }
        for (;;) {
            const size_t n = run.size();
            int32_t from = 0;
            int32_t to = 0;
            if (fan) {
                // The next fan triangle is (first, last, new).
                from = run[0];
                to = run[n - 1];
            } else if ((n - 2) % 2 == 0) {
                // Even strip triangles are (a, b, new), odd ones (b, a, new), so every one keeps the winding.
                from = run[n - 2];
                to = run[n - 1];
            } else {
                from = run[n - 1];
                to = run[n - 2];
            }
            int32_t third = 0;
            const int32_t next = neighbour(from, to, third);
            if (next < 0) {
                return;
            }
            mark[size_t(next)] = attempt;
            covered.push_back(next);
            run.push_back(third);
        }
    }
};

}  // namespace

std::vector<int32_t> md2GlCommands(const std::vector<int32_t>& triangleCorners,
                                   const std::vector<Md2Corner>& cornerTable, const std::vector<Md2TexCoord>& texCoords,
                                   int32_t skinWidth, int32_t skinHeight, Md2GlCommandCounts& counts)
{
    std::vector<int32_t> commands;
    Stripper stripper(triangleCorners);
    std::vector<int32_t> run;
    std::vector<int32_t> covered;
    std::vector<int32_t> bestRun;
    std::vector<int32_t> bestCovered;
    const size_t triangles = triangleCorners.size() / 3;
    for (size_t t = 0; t < triangles; ++t) {
        if (stripper.used[t] != 0) {
            continue;
        }
        bool bestFan = false;
        bestRun.clear();
        for (int fan = 0; fan < 2; ++fan) {
            for (int rotation = 0; rotation < 3; ++rotation) {
                stripper.grow(int32_t(t), rotation, fan != 0, run, covered);
                if (run.size() > bestRun.size()) {
                    bestRun = run;
                    bestCovered = covered;
                    bestFan = fan != 0;
                }
            }
        }
        for (const int32_t c : bestCovered) {
            stripper.used[size_t(c)] = 1;
        }
        const int32_t count = int32_t(bestRun.size());
        commands.push_back(bestFan ? -count : count);
        (bestFan ? counts.fans : counts.strips) += 1;
        for (const int32_t corner : bestRun) {
            const Md2Corner& c = cornerTable[size_t(corner)];
            float s = 0.0f;
            float tt = 0.0f;
            if (size_t(c.texCoord) < texCoords.size() && skinWidth > 0 && skinHeight > 0) {
                s = (float(texCoords[size_t(c.texCoord)].s) + 0.5f) / float(skinWidth);
                tt = (float(texCoords[size_t(c.texCoord)].t) + 0.5f) / float(skinHeight);
            }
            int32_t bits = 0;
            std::memcpy(&bits, &s, sizeof bits);
            commands.push_back(bits);
            std::memcpy(&bits, &tt, sizeof bits);
            commands.push_back(bits);
            commands.push_back(c.vertex);
        }
    }
    commands.push_back(0);
    return commands;
}
