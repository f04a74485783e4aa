// glTF and OBJ models in the viewer: made into MD2 in memory as the export makes them, opened with the skin made
// with them and the runs named as the export names them, and --info's report of what the file held.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/png.h"
#include "convert/md2Convert.h"
#include "support/gltfBuilder.h"
#include "support/memorySource.h"
#include "viewer/assets.h"
#include "viewer/infoRun.h"

namespace {

std::vector<uint8_t> text(const std::string& value)
{
    return std::vector<uint8_t>(value.begin(), value.end());
}

std::vector<uint8_t> redPng(int32_t width, int32_t height)
{
    std::vector<uint8_t> pixels(size_t(width * height) * 4, 255);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i + 1] = pixels[i + 2] = 0;
    }
    std::vector<uint8_t> png;
    encodePng(pixels.data(), width, height, png);
    return png;
}

// A sword of two meshes on two nodes sharing one textured material (a 4 x 2 picture in the buffer): the blade a
// quad, the hilt a triangle; "swing" turns the blade over 1.2 s, "rest" moves the hilt over 0.5 s.
std::vector<uint8_t> swordGlb()
{
    GltfBuilder gltf;
    const std::vector<uint8_t> png = redPng(4, 2);
    const int pictureView = gltf.view(png.data(), png.size());
    gltf.push("images", {{"name", "steel"}, {"bufferView", pictureView}, {"mimeType", "image/png"}});
    gltf.push("textures", {{"source", 0}});
    gltf.push("materials", {{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}});
    const int quad = gltf.floats({0, 0, 0, 4, 0, 0, 4, 0.5f, 0, 0, 0.5f, 0}, "VEC3");
    const int quadUv = gltf.floats({0, 0, 1, 0, 1, 1, 0, 1}, "VEC2");
    const int quadIndices = gltf.shorts({0, 1, 2, 0, 2, 3}, "SCALAR");
    gltf.push("meshes", {{"name", "blade"},
                         {"primitives",
                          {{{"attributes", {{"POSITION", quad}, {"TEXCOORD_0", quadUv}}},
                            {"indices", quadIndices},
                            {"material", 0}}}}});
    const int tri = gltf.floats({-1, -0.5f, 0, 0, -0.5f, 0, 0, 1, 0}, "VEC3");
    const int triUv = gltf.floats({0, 0, 1, 0, 1, 1}, "VEC2");
    gltf.push("meshes",
              {{"name", "hilt"},
               {"primitives", {{{"attributes", {{"POSITION", tri}, {"TEXCOORD_0", triUv}}}, {"material", 0}}}}});
    gltf.push("nodes", {{"mesh", 0}});
    gltf.push("nodes", {{"mesh", 1}});
    gltf.push("scenes", {{"nodes", {0, 1}}});
    gltf.channel(0, "swing", 0, "rotation", {0, 1.2f}, {0, 0, 0, 1, 0, 0, 0.7071068f, 0.7071068f}, "VEC4");
    gltf.channel(1, "rest", 1, "translation", {0, 0.5f}, {0, 0, 0, 0, 0.5f, 0}, "VEC3");
    return gltf.glb();
}

}  // namespace

TEST(MadeModel, AGlbOpensAsTheMd2TheExportMakesWithItsSkinAndRuns)
{
    MemoryFiles memory;
    memory.files["weapons/sword.glb"] = swordGlb();
    const FileSource source = memorySource(memory);
    Md2MakeOptions making;
    WindowFiles files;
    files.bodyPath = "weapons/sword.glb";
    files.making = &making;
    ASSERT_EQ(openWindowFiles(source, ModelUse::picture, files).reason, "");
    // Sampled at 10 a second from the first key to the last: 13 keyframes of swing, 6 of rest.
    ASSERT_TRUE(files.body);
    EXPECT_EQ(files.body->numFrames, 19);
    EXPECT_EQ(files.body->numTriangles, 3);
    EXPECT_EQ(files.madeSkinName, "sword.tga");
    EXPECT_EQ(files.skin.width, 4);
    EXPECT_EQ(files.skin.height, 2);
    ASSERT_TRUE(files.skin.pixels);
    EXPECT_EQ(files.skin.pixels[0], 255);
    EXPECT_EQ(files.skin.pixels[1], 0);
    const std::vector<Md2Animation> runs = modelAnimations(source, files.bodyPath, *files.body, ViewerWarnings{});
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].name, "swing");
    EXPECT_EQ(runs[0].last - runs[0].first + 1, 13);
    EXPECT_EQ(runs[1].name, "rest");
    EXPECT_EQ(runs[1].last - runs[1].first + 1, 6);

    // The export's options make the same model: --anim keeps one run, --fps samples it anew.
    making.keyframes.animations = {"REST"};
    making.keyframes.fps = 20;
    WindowFiles one;
    one.bodyPath = files.bodyPath;
    one.making = &making;
    ASSERT_EQ(openWindowFiles(source, ModelUse::draw, one).reason, "");
    EXPECT_EQ(one.body->numFrames, 11);
    // An animation the model lacks is the usage fault an unknown --anim is, not a bad file.
    making.keyframes.animations = {"thrust"};
    WindowFiles lacking;
    lacking.bodyPath = files.bodyPath;
    lacking.making = &making;
    const WindowFault fault = openWindowFiles(source, ModelUse::draw, lacking);
    EXPECT_TRUE(fault.usageFault);
    EXPECT_NE(fault.reason.find("thrust"), std::string::npos) << fault.reason;
    // Without the maker's options (a drop, a weapon) nothing is made: the file is refused as no MD2.
    WindowFiles unmade;
    unmade.bodyPath = files.bodyPath;
    EXPECT_EQ(openWindowFiles(source, ModelUse::draw, unmade).reason, "not an MD2 file");
}

TEST(MadeModel, InfoListsTheSourceThenTheMadeMd2)
{
    MemoryFiles memory;
    memory.files["sword.glb"] = swordGlb();
    const FileSource source = memorySource(memory);
    ViewerOptions options;
    MadeModel made;
    std::string reason;
    const ModelHandle model = openMadeModel(source, "sword.glb", options.md2, ModelUse::inspect, made, &reason);
    ASSERT_TRUE(model) << reason;
    const std::string report = madeInfoReport(options, source, "sword.glb", *model, made.made, ViewerWarnings{});
    const std::string expectedStart =
        "file: sword.glb\n"
        "source meshes:\n"
        "  blade: 4 vertices, 2 triangles\n"
        "  hilt: 3 vertices, 1 triangle\n"
        "source animations at 10 fps:\n"
        "  swing: 1.2 s, 13 keyframes\n"
        "  rest: 0.5 s, 6 keyframes\n"
        "source textures:\n"
        "  steel: 4x2\n"
        "as MD2: 19 keyframes, ";
    EXPECT_EQ(report.substr(0, expectedStart.size()), expectedStart) << report;
    // The export's own findings and its units note, then the made MD2 as the viewer shows it.
    for (const char* line :
         {"; --check: no findings\n", "\nas MD2: the model is 1.5 units tall, written in its own units;",
          "  frames: 19  skin size: 4x2\n", "\nskins: sword.tga\nskin found: made: sword.tga\n",
          "\nanimations:\n  swing 0-12 (13)\n  rest 13-18 (6)\n"}) {
        EXPECT_NE(report.find(line), std::string::npos) << line << "\nin:\n" << report;
    }

    const nlohmann::json json =
        nlohmann::json::parse(madeInfoJson(options, source, "sword.glb", *model, made.made, ViewerWarnings{}));
    EXPECT_EQ(json["schema"], "brevant-info/1");
    EXPECT_EQ(json["frames"], 19);
    EXPECT_EQ(json["skinFound"], "made: sword.tga");
    const nlohmann::json& from = json["source"];
    EXPECT_EQ(from["meshes"][1], (nlohmann::json{{"name", "hilt"}, {"vertices", 3}, {"triangles", 1}}));
    EXPECT_EQ(from["fps"], 10);
    EXPECT_EQ(from["animations"][0]["name"], "swing");
    EXPECT_DOUBLE_EQ(from["animations"][0]["seconds"].get<double>(), 1.2000000476837158);  // a float key
    EXPECT_EQ(from["animations"][1]["keyframes"], 6);
    EXPECT_EQ(from["textures"], (nlohmann::json::array({{{"name", "steel"}, {"width", 4}, {"height", 2}}})));
    EXPECT_EQ(from["md2"]["keyframes"], 19);
    // A TGA skin is one the GL renderers read, so the made model has nothing to report.
    EXPECT_EQ(from["md2"]["findings"], nlohmann::json::array());
    EXPECT_TRUE(from["md2"].contains("unitsNote"));

    // --no-skin: the made skin is not the one found; the lookup beside the model runs as for any model.
    options.noSkin = true;
    const std::string bare = madeInfoReport(options, source, "sword.glb", *model, made.made, ViewerWarnings{});
    EXPECT_NE(bare.find("\nskin found: none\n"), std::string::npos) << bare;
}

// An OBJ's objects are its meshes, faces before any object line the file's own; its map_Kd pictures its textures.
TEST(MadeModel, ObjObjectsAndPicturesAreWhatItHeld)
{
    MemoryFiles memory;
    memory.files["m/crate.obj"] = text(
        "mtllib crate.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 1 1\n"
        "usemtl wood\nf 1/1 2/2 3/3\no lid\nf 1/1 3/3 4/3\nf 2/1 3/2 4/3\n");
    memory.files["m/crate.mtl"] = text("newmtl wood\nmap_Kd planks.png\n");
    memory.files["m/planks.png"] = redPng(8, 4);
    const Md2ExportResult made = convertToMd2({memorySource(memory), "m/crate.obj"}, Md2MakeOptions{}, "crate.md2");
    ASSERT_TRUE(made.ok) << made.fault.text;
    ASSERT_EQ(made.source.meshes.size(), 2u);
    EXPECT_EQ(made.source.meshes[0].name, "crate");
    EXPECT_EQ(made.source.meshes[0].vertices, 3);
    EXPECT_EQ(made.source.meshes[0].triangles, 1);
    EXPECT_EQ(made.source.meshes[1].name, "lid");
    EXPECT_EQ(made.source.meshes[1].vertices, 1);  // vertex 4 alone is new; 1 to 3 were the crate's
    EXPECT_EQ(made.source.meshes[1].triangles, 2);
    EXPECT_TRUE(made.source.animations.empty());
    ASSERT_EQ(made.source.textures.size(), 1u);
    EXPECT_EQ(made.source.textures[0].name, "planks.png");
    EXPECT_EQ(made.source.textures[0].width, 8);
}
