// Writes small, valid glTF and GLB models with the test builder as seeds for the glTF fuzzer: a static triangle
// with a texture, a skinned bar with two animations, a morphed square, strips and a sparse accessor.
#include <cstdio>
#include <string>
#include <vector>

#include "base/png.h"
#include "convert/exportMesh.h"
#include "support/gltfBuilder.h"
#include "support/testFiles.h"

namespace {

// A 2 x 2 PNG kept in the binary buffer, one texture over it, a textured and a plain-coloured
// material, and one mesh whose two primitives share one position accessor: a triangle list with
// normals and UVs, then positions alone as a strip. The node's matrix mirrors Z, so a reader meets
// a transform with a negative determinant.
GltfBuilder texturedTriangle()
{
    GltfBuilder gltf;
    const uint8_t pixels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    std::vector<uint8_t> png;
    encodePng(pixels, 2, 2, png);
    // The image has no uri and points at the buffer view holding the PNG; the texture's source 0
    // is this first image.
    gltf.push("images", {{"bufferView", gltf.view(png.data(), png.size())}, {"mimeType", "image/png"}});
    gltf.push("textures", {{"source", 0}});
    gltf.push("materials", {{"name", "paint"}, {"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}});
    gltf.push("materials", {{"name", "plain"}, {"pbrMetallicRoughness", {{"baseColorFactor", {1, 0.5, 0, 1}}}}});
    const int position = gltf.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    const int normal = gltf.floats({0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3");
    const int uv = gltf.floats({0, 0, 1, 0, 0, 1}, "VEC2");
    // Mode 5 is glTF's triangle strip; the first primitive gives no mode and so is a triangle
    // list.
    gltf.push("meshes",
              {{"primitives",
                {{{"attributes", {{"POSITION", position}, {"NORMAL", normal}, {"TEXCOORD_0", uv}}}, {"material", 0}},
                 {{"attributes", {{"POSITION", position}}}, {"material", 1}, {"mode", 5}}}}});
    gltf.push("nodes", {{"mesh", 0}, {"matrix", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}}});
    gltf.doc["scenes"] = {{{"nodes", {0}}}};
    gltf.doc["scene"] = 0;
    return gltf;
}

// A unit square of two indexed triangles skinned to nodes 1 and 2, where node 2 is node 1's child
// raised by one in Y. Vertex 0 follows skin joint 0, vertex 1 half each, vertices 2 and 3 joint 1.
// The second inverse bind matrix moves by (0, -1, 0), undoing node 2's translation, so the rest
// pose leaves every vertex where it is.
GltfBuilder skinnedBar()
{
    GltfBuilder gltf;
    const int position = gltf.floats({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, "VEC3");
    const int joints = gltf.shorts({0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4");
    const int weights = gltf.floats({1, 0, 0, 0, 0.5f, 0.5f, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4");
    const int indices = gltf.shorts({0, 1, 2, 2, 1, 3}, "SCALAR");
    gltf.push("meshes", {{"primitives",
                          {{{"attributes", {{"POSITION", position}, {"JOINTS_0", joints}, {"WEIGHTS_0", weights}}},
                            {"indices", indices}}}}});
    const int inverse = gltf.floats(
        {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 1}, "MAT4");
    gltf.push("nodes", {{"mesh", 0}, {"skin", 0}});
    gltf.push("nodes", {{"children", {2}}});
    gltf.push("nodes", {{"translation", {0, 1, 0}}});
    gltf.push("skins", {{"joints", {1, 2}}, {"inverseBindMatrices", inverse}});
    // Animation 0 turns node 2 from the identity quaternion to a quarter turn about Z. Animation 1
    // steps node 1 up by one at 0.5 and scales it with cubic-spline keys, which hold three vectors
    // each, so two keys take 18 floats.
    gltf.channel(0, "bend", 2, "rotation", {0, 1}, {0, 0, 0, 1, 0, 0, 0.7071f, 0.7071f}, "VEC4");
    gltf.channel(1, "hop", 1, "translation", {0, 0.5f}, {0, 0, 0, 0, 1, 0}, "VEC3", "STEP");
    gltf.channel(1, "hop", 1, "scale", {0, 0.5f}, {1, 1, 1, 0, 0, 0, 0, 0, 0, 2, 2, 2, 0, 0, 0, 0, 0, 0}, "VEC3",
                 "CUBICSPLINE");
    return gltf;
}

// A sparse accessor with no buffer view starts as all-zero deltas, and the sparse part sets only
// vertex 3. Mode 6 draws the square as a fan, and the animation takes the weight from 0 to 1 and
// back.
GltfBuilder morphedSquare()
{
    GltfBuilder gltf;
    const int position = gltf.floats({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, "VEC3");
    // A sparse target: only vertex 3 moves.
    const std::vector<uint16_t> index = {3};
    const std::vector<float> delta = {0, 0, 1};
    // One 16-bit index is 2 bytes and one float VEC3 is 12; 5126 and 5123 below are glTF's float
    // and unsigned-short component types.
    const int indexView = gltf.view(index.data(), 2);
    const int deltaView = gltf.view(delta.data(), 12);
    const int target = gltf.push("accessors", {{"componentType", 5126},
                                               {"count", 4},
                                               {"type", "VEC3"},
                                               {"sparse",
                                                {{"count", 1},
                                                 {"indices", {{"bufferView", indexView}, {"componentType", 5123}}},
                                                 {"values", {{"bufferView", deltaView}}}}}});
    gltf.push("meshes",
              {{"primitives",
                {{{"attributes", {{"POSITION", position}}}, {"mode", 6}, {"targets", {{{"POSITION", target}}}}}}},
               {"weights", {0.5}}});
    gltf.push("nodes", {{"mesh", 0}});
    gltf.channel(0, "puff", 0, "weights", {0, 1, 2}, {0, 1, 0}, "SCALAR");
    return gltf;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: makeGltfSeeds FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    // Each write runs before its && ok, so one failed file does not stop the rest; the exit code
    // is 1 if any failed.
    bool ok = writeBytesToFile(folder + "/textured.glb", texturedTriangle().glb());
    ok = writeBytesToFile(folder + "/textured.gltf", texturedTriangle().gltf()) && ok;
    ok = writeBytesToFile(folder + "/skinned.glb", skinnedBar().glb()) && ok;
    ok = writeBytesToFile(folder + "/skinned_beside.gltf", skinnedBar().gltf("bar.bin")) && ok;
    ok = writeBytesToFile(folder + "/morphed.glb", morphedSquare().glb()) && ok;
    return ok ? 0 : 1;
}
