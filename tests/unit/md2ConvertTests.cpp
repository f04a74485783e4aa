// Making MD2 from a file: OBJ with its material library and picture, units (--height, --scale, the hint), skin
// names and the PCX skin in a palette, MD2 written anew with one run, engine warnings and the closing line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "base/png.h"
#include "convert/exportMesh.h"
#include "convert/gltfExport.h"
#include "convert/md2Convert.h"
#include "convert/objRead.h"
#include "convert/skinPack.h"
#include "image/pcx.h"
#include "model/md2AnimationList.h"
#include "model/md2Animations.h"
#include "model/md2Prepare.h"
#include "support/gltfBuilder.h"
#include "support/md2Builder.h"
#include "support/memorySource.h"
#include "support/testFiles.h"
#include "text/tga.h"
#include "viewer/checkRun.h"
#include "viewer/md2ExportRun.h"

namespace {

std::vector<uint8_t> text(const std::string& value)
{
    return std::vector<uint8_t>(value.begin(), value.end());
}

std::vector<uint8_t> checkerPng()
{
    // 4 x 2: red, green, blue, white on top; black below.
    std::vector<uint8_t> pixels = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    pixels.resize(32, 0);
    for (size_t i = 19; i < 32; i += 4) {
        pixels[i] = 255;
    }
    std::vector<uint8_t> png;
    encodePng(pixels.data(), 4, 2, png);
    return png;
}

struct Loaded {
    Md2Model* model = nullptr;
    ~Loaded() { freeMd2Model(model); }
};

}  // namespace

TEST(ObjRead, QuadWithMaterialAndPictureComesInMd2Axes)
{
    MemoryFiles files;
    files.files["m/quad.obj"] = text(
        "mtllib quad.mtl\n# a unit quad facing +Z, drawn from (u, v) = (0, 0) at the bottom left\n"
        "v 0 0 0\nv 1 0 0\nv 1 2 0\nv 0 2 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 0 1\n"
        "usemtl paint\nf 1/1/1 2/2/1 3/3/1 4/4/1\n");
    files.files["m/quad.mtl"] = text("newmtl paint\nKd 0.5 0.5 0.5\nmap_Kd -s 1 1 1 checker.png\n");
    files.files["m/checker.png"] = checkerPng();
    PosedMesh mesh;
    std::string reason;
    ASSERT_TRUE(readObjModel(memorySource(files), "m/quad.obj", mesh, reason)) << reason;
    ASSERT_EQ(mesh.vertexCount, 4);
    ASSERT_EQ(mesh.triangles.size(), 2u);
    // OBJ (x, y, z) as glTF's, so MD2 (z, x, y): (1, 2, 0) is (0, 1, 2).
    EXPECT_EQ(mesh.positions[2].x, 0.0f);
    EXPECT_EQ(mesh.positions[2].y, 1.0f);
    EXPECT_EQ(mesh.positions[2].z, 2.0f);
    // The normal +Z is MD2's +X; the picture and the texture's colour came through.
    EXPECT_EQ(mesh.normals[0].x, 1.0f);
    ASSERT_EQ(mesh.materials.size(), 1u);
    EXPECT_EQ(mesh.materials[0].texture.width, 4);
    // The fan's first triangle: OBJ corners 1, 2, 3 are 3, 2, 1 in MD2's order; v = 0 at the picture's bottom
    // is t = 1.
    EXPECT_EQ(mesh.triangles[0].vertex[0], 2);
    EXPECT_EQ(mesh.triangles[0].vertex[2], 0);
    EXPECT_EQ(mesh.triangles[0].texCoord[0][1], 0.0f);
    EXPECT_EQ(mesh.triangles[0].texCoord[2][1], 1.0f);

    const struct {
        const char* obj;
        const char* reason;
    } refused[] = {
        {"v 0 0 0\nf 1 2 3\n", "line 2: face index \"2\" is out of range (1 positions)"},
        {"v 0 0 zero\n", "line 1: \"zero\" is not a number"},
        {"mtllib ../up.mtl\n", "line 1: ../up.mtl: its uri \"../up.mtl\" climbs out of the model's folder"},
        {"v 0 0 0\n", "the model has no faces"},
        {"vt\n", "line 1: \"vt\" needs 2 numbers"},
    };
    for (const auto& c : refused) {
        files.files["m/bad.obj"] = text(c.obj);
        EXPECT_FALSE(readObjModel(memorySource(files), "m/bad.obj", mesh, reason));
        EXPECT_EQ(reason, c.reason);
    }
}

TEST(Md2Convert, ObjBecomesAnMd2WithItsSkinBeside)
{
    MemoryFiles files;
    files.files["in/box.obj"] = text(
        "mtllib box.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nvt 0 0\nvt 1 0\nvt 1 1\n"
        "usemtl paint\nf 1/1 2/2 3/3\n");
    files.files["in/box.mtl"] = text("newmtl paint\nmap_Kd checker.png\n");
    files.files["in/checker.png"] = checkerPng();
    Md2MakeOptions options;
    const std::string output = "out/crate.md2";
    options.height = 56;
    options.write.skinName = "crate.png";
    const Md2ExportResult result = convertToMd2({memorySource(files), "in/box.obj"}, options, output);
    ASSERT_TRUE(result.ok) << result.fault.text;
    EXPECT_EQ(result.skinName, "crate.png");
    EXPECT_FALSE(result.ownUnits.kept);
    // A PNG skin is one Quake II cannot load by name: --check's finding on the written bytes, with the fix.
    EXPECT_EQ(md2MadeSummary(result),
              "1 keyframe, 3 vertices, 1 triangle, skin 4x2, largest quantisation error 0 units; "
              "--check: skin-name (warning)");
    const std::vector<std::string> warnings = md2ExportWarnings(result.findings);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0],
              "skin-name: skin 0 'crate.png' does not end in .pcx, .wal or .tga: Quake II loads no picture for it; a "
              "PCX skin with --palette FILE.pcx, or a name with --skin-name NAME");
    Loaded written;
    written.model = parseMd2Model(result.md2.data(), result.md2.size());
    ASSERT_NE(written.model, nullptr);
    EXPECT_EQ(written.model->skinWidth, 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(written.model->skins.get())), "crate.png");
    // --height 56 makes the one keyframe 56 tall: program Y is MD2's Z.
    float low = 1e9f, high = -1e9f;
    for (int32_t v = 0; v < written.model->numVertices; ++v) {
        low = std::min(low, written.model->frames[0].vertices[v].position.y);
        high = std::max(high, written.model->frames[0].vertices[v].position.y);
    }
    EXPECT_FLOAT_EQ(high - low, 56.0f);
    SkinImage skin;
    ASSERT_EQ(decodeSkinImage(result.skinFile.data(), result.skinFile.size(), skin), SkinFault::none);
    EXPECT_EQ(skin.width, 4);
    EXPECT_EQ(skin.pixels[0], 255);

    // Without --height or --scale: the model's own units, and a hint.
    options.height = 0;
    const Md2ExportResult own = convertToMd2({memorySource(files), "in/box.obj"}, options, output);
    ASSERT_TRUE(own.ok) << own.fault.text;
    EXPECT_TRUE(own.ownUnits.kept);
    EXPECT_FLOAT_EQ(own.ownUnits.height, 1.0f);
    EXPECT_EQ(md2UnitsNote(own.ownUnits),
              "the model is 1 unit tall, written in its own units; a Quake II character stands about 56: "
              "--height 56 or --scale 56");
}

// The skin name the output's name gives must fit the file's 64-byte field with its terminating zero: 63 bytes are
// written whole, 64 refused rather than cut.
TEST(Md2Convert, DefaultSkinNameFitsTheFieldOrIsRefused)
{
    MemoryFiles files;
    files.files["in/box.obj"] = text("v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\n");
    for (const size_t length : {size_t(63), size_t(64)}) {
        const std::string output = "out/" + std::string(length - 4, 'n') + ".md2";  // the skin: the stem and ".tga"
        const Md2ExportResult result = convertToMd2({memorySource(files), "in/box.obj"}, {}, output);
        ASSERT_EQ(result.ok, length == 63) << length << ": " << result.fault.text;
        if (result.ok) {
            ASSERT_EQ(result.skinName.size(), 63u);
            Loaded written;
            written.model = parseMd2Model(result.md2.data(), result.md2.size());
            ASSERT_NE(written.model, nullptr);
            EXPECT_EQ(md2SkinName(*written.model, 0), result.skinName);
            EXPECT_EQ(result.md2[size_t(written.model->offsetSkins) + 63], 0);
        }
    }
}

TEST(Md2Convert, PaletteSkinIsPcxOfNearestColours)
{
    // A palette of grey steps, with pure red at 200.
    std::vector<uint8_t> palette(768);
    for (int i = 0; i < 256; ++i) {
        palette[size_t(3 * i)] = palette[size_t(3 * i + 1)] = palette[size_t(3 * i + 2)] = uint8_t(i);
    }
    palette[600] = 255;
    palette[601] = palette[602] = 0;
    SkinImage image;
    image.width = 3;
    image.height = 2;
    image.pixels.reset(new uint8_t[24]{250, 10,  10,  255, 100, 100, 100, 255, 0, 0, 0, 255,  //
                                       202, 202, 201, 255, 255, 255, 255, 255, 7, 8, 9, 255});
    const std::vector<uint8_t> pcx = encodePalettedPcx(image, palette.data());
    SkinImage back;
    ASSERT_EQ(decodePcxImage(pcx.data(), pcx.size(), back), PcxFault::none);
    ASSERT_EQ(back.width, 3);
    ASSERT_EQ(back.height, 2);
    const uint8_t expected[6][3] = {{255, 0, 0},     {100, 100, 100}, {0, 0, 0},
                                    {202, 202, 202}, {255, 255, 255}, {8, 8, 8}};
    for (int p = 0; p < 6; ++p) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(back.pixels[size_t(4 * p + c)], expected[p][c]) << p;
        }
    }
    uint8_t read[768];
    std::string reason;
    ASSERT_TRUE(readPcxPalette(pcx.data(), pcx.size(), read, reason)) << reason;
    EXPECT_EQ(std::vector<uint8_t>(read, read + 768), palette);
    EXPECT_FALSE(readPcxPalette(pcx.data(), 100, read, reason));

    // Through the conversion: --palette makes the skin PCX and its name .pcx.
    MemoryFiles files;
    GltfBuilder gltf;
    const int position = gltf.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    gltf.push("meshes", {{"primitives", {{{"attributes", {{"POSITION", position}}}}}}});
    gltf.push("nodes", {{"mesh", 0}});
    files.files["tri.glb"] = gltf.glb();
    files.files["colormap.pcx"] = pcx;
    Md2MakeOptions options;
    const std::string output = "tri.md2";
    options.palettePath = "colormap.pcx";
    options.skinWidth = 8;
    options.skinHeight = 4;
    const Md2ExportResult result = convertToMd2({memorySource(files), "tri.glb"}, options, output);
    ASSERT_TRUE(result.ok) << result.fault.text;
    EXPECT_EQ(result.skinName, "tri.pcx");
    ASSERT_EQ(decodePcxImage(result.skinFile.data(), result.skinFile.size(), back), PcxFault::none);
    EXPECT_EQ(back.width, 8);
    EXPECT_EQ(back.pixels[0], 255);  // the untextured default, white
}

// The skin's bytes are always the format its name's extension says: without a name, PCX with a palette and TGA
// without; a PCX name without a palette is refused rather than written as something else.
TEST(Md2Convert, SkinBytesFollowTheNamesExtension)
{
    MemoryFiles files;
    files.files["in/box.obj"] =
        text("mtllib box.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nusemtl paint\nf 1/1 2/2 3/3\n");
    files.files["in/box.mtl"] = text("newmtl paint\nmap_Kd checker.png\n");
    files.files["in/checker.png"] = checkerPng();
    std::vector<uint8_t> palette(768, 0);
    palette[3] = 255;  // colour 1 red
    SkinImage one;
    one.width = one.height = 1;
    one.pixels.reset(new uint8_t[4]{0, 0, 0, 255});
    files.files["colormap.pcx"] = encodePalettedPcx(one, palette.data());
    const struct {
        const char* name;
        bool palette;
        const char* skinName;  // nullptr: refused
        SkinFileFormat format;
    } cases[] = {
        {"", false, "crate.tga", SkinFileFormat::tga},
        {"", true, "crate.pcx", SkinFileFormat::pcx},
        {"models/c/skin.tga", true, "models/c/skin.tga", SkinFileFormat::tga},
        {"models/c/skin.PNG", false, "models/c/skin.PNG", SkinFileFormat::png},
        {"models/c/skin.pcx", false, nullptr, SkinFileFormat::pcx},
        {"models/c/skin.wal", true, nullptr, SkinFileFormat::pcx},
    };
    for (const auto& c : cases) {
        Md2MakeOptions options;
        options.write.skinName = c.name;
        options.palettePath = c.palette ? "colormap.pcx" : "";
        const Md2ExportResult result = convertToMd2({memorySource(files), "in/box.obj"}, options, "out/crate.md2");
        ASSERT_EQ(result.ok, c.skinName != nullptr) << c.name << ": " << result.fault.text;
        if (!result.ok) {
            EXPECT_EQ(result.fault.kind, Md2ConvertFaultKind::badOption) << c.name;
            continue;
        }
        EXPECT_EQ(result.skinName, c.skinName);
        EXPECT_EQ(result.skinFormat, c.format) << c.name;
        const std::vector<uint8_t>& bytes = result.skinFile;
        SkinImage skin;
        switch (c.format) {
        case SkinFileFormat::tga: {
            // The checker's top row (red, green, blue, white) is stored last, as id's loader reads rows.
            TgaImage tga;
            ASSERT_EQ(decodeTgaImage(bytes.data(), bytes.size(), tga), TgaFault::none) << c.name;
            ASSERT_EQ(tga.width, 4);
            ASSERT_EQ(tga.height, 2);
            const std::vector<uint8_t> topRow(tga.pixels.get() + 16, tga.pixels.get() + 32);
            EXPECT_EQ(topRow,
                      (std::vector<uint8_t>{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255}));
            EXPECT_EQ(tga.pixels[3], 255);  // the black row, opaque
            break;
        }
        case SkinFileFormat::pcx:
            ASSERT_EQ(decodePcxImage(bytes.data(), bytes.size(), skin), PcxFault::none) << c.name;
            EXPECT_EQ(std::vector<uint8_t>(skin.pixels.get(), skin.pixels.get() + 4),
                      (std::vector<uint8_t>{255, 0, 0, 255}));  // red, the nearest palette colour
            break;
        case SkinFileFormat::png:
            ASSERT_GT(bytes.size(), 8u);
            EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 1, bytes.begin() + 4), text("PNG"));
            break;
        }
    }
}

// An MD2's picture found by the caller is carried across at its own size: a picture twice the header's width makes
// the skin that wide, and the texture coordinates follow it.
TEST(Md2Convert, Md2CarriesItsSkinPictureAtThePicturesSize)
{
    Md2Description description;
    description.skinWidth = 64;
    description.skinHeight = 64;
    description.skins = {"models/monsters/thing/skin.pcx"};
    description.texCoords = {{0, 0}, {32, 0}, {0, 16}};
    description.triangles = {{{0, 1, 2}, {0, 1, 2}}};
    Md2BuildFrame frame;
    frame.name = "stand01";
    frame.vertices = {{0, 0, 0, 0}, {100, 0, 0, 0}, {0, 100, 0, 0}};
    description.frames = {frame};
    MemoryFiles files;
    files.files["thing.md2"] = buildMd2(description);
    SkinImage picture;
    picture.width = 128;
    picture.height = 64;
    picture.pixels.reset(new uint8_t[128 * 64 * 4]());
    picture.pixels[0] = 200;
    Md2MakeOptions options;
    options.write.skinName = "models/new/skin.tga";
    const Md2ExportResult result = convertToMd2({memorySource(files), "thing.md2", &picture}, options, "new.md2");
    ASSERT_TRUE(result.ok) << result.fault.text;
    EXPECT_EQ(result.skinName, "models/new/skin.tga");
    TgaImage tga;
    ASSERT_EQ(decodeTgaImage(result.skinFile.data(), result.skinFile.size(), tga), TgaFault::none);
    EXPECT_EQ(tga.width, 128);
    EXPECT_EQ(tga.pixels[size_t(63 * 128 * 4)], 200);  // the top-left pixel, stored in the last row
    Loaded written;
    written.model = parseMd2Model(result.md2.data(), result.md2.size());
    ASSERT_NE(written.model, nullptr);
    EXPECT_EQ(written.model->skinWidth, 128);
    EXPECT_EQ(written.model->skinHeight, 64);
    std::vector<std::pair<int, int>> corners;
    for (int32_t t = 0; t < written.model->numTexCoords; ++t) {
        corners.push_back({written.model->texCoords[t].s, written.model->texCoords[t].t});
    }
    std::sort(corners.begin(), corners.end());
    // Each texel's centre doubles across: column 0 (0.5) becomes column 1, 32 (32.5) becomes 65.
    EXPECT_EQ(corners, (std::vector<std::pair<int, int>>{{1, 0}, {1, 16}, {65, 0}}));
}

TEST(Md2Convert, Md2WrittenAnewKeepsOneRunAndItsSkinName)
{
    Md2Description description;
    description.skins = {"models/monsters/thing/skin.pcx"};
    description.texCoords = {{0, 0}, {63, 0}, {0, 63}};
    description.triangles = {{{0, 1, 2}, {0, 1, 2}}};
    for (const char* name : {"stand01", "stand02", "run1", "run2", "run3"}) {
        Md2BuildFrame frame;
        frame.name = name;
        frame.vertices = {{0, 0, 0, 0}, {100, 0, 0, 0}, {0, 100, uint8_t(name[0] == 'r' ? 50 : 0), 0}};
        description.frames.push_back(frame);
    }
    MemoryFiles files;
    files.files["thing.md2"] = buildMd2(description);
    Md2MakeOptions options;
    options.keyframes.animations = {"RUN"};
    const std::string output = "again.md2";
    const Md2ExportResult result = convertToMd2({memorySource(files), "thing.md2"}, options, output);
    ASSERT_TRUE(result.ok) << result.fault.text;
    EXPECT_FALSE(result.ownUnits.kept);  // an MD2 is in Quake units already
    EXPECT_TRUE(result.skinFile.empty());
    EXPECT_EQ(result.skinName, "models/monsters/thing/skin.pcx");
    Loaded written;
    written.model = parseMd2Model(result.md2.data(), result.md2.size());
    ASSERT_NE(written.model, nullptr);
    ASSERT_EQ(written.model->numFrames, 3);
    EXPECT_STREQ(written.model->frames[0].name, "run1");
    EXPECT_GT(written.model->numGlCommands, 0);

    options.keyframes.animations = {"walk"};
    const Md2ExportResult missing = convertToMd2({memorySource(files), "thing.md2"}, options, output);
    EXPECT_FALSE(missing.ok);
    EXPECT_STREQ(missing.fault.text, "no animation named \"walk\" (the model has: stand, run)");
    EXPECT_EQ(missing.fault.kind, Md2ConvertFaultKind::noAnimation);
}

// The run words an animation the model lacks as it words an unknown --anim (a usage fault), and any other refusal
// as the model's fault: the reader says which, whatever its text.
TEST(Md2Convert, AMissingAnimationIsAFaultOfItsOwnKind)
{
    MemoryFiles files;
    GltfBuilder gltf;
    const int position = gltf.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    gltf.push("meshes", {{"primitives", {{{"attributes", {{"POSITION", position}}}}}}});
    gltf.push("nodes", {{"mesh", 0}});
    files.files["tri.glb"] = gltf.glb();
    files.files["none named so.glb"] = text("{\"asset\": {\"version\": \"1.0\"}}");
    Md2MakeOptions options;
    options.keyframes.animations = {"walk"};
    const Md2ExportResult missing = convertToMd2({memorySource(files), "tri.glb"}, options, "tri.md2");
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.fault.kind, Md2ConvertFaultKind::noAnimation) << missing.fault.text;
    const Md2ExportResult refused = convertToMd2({memorySource(files), "none named so.glb"}, options, "tri.md2");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.fault.kind, Md2ConvertFaultKind::modelRefused) << refused.fault.text;
}

TEST(Md2Convert, EngineLimitsAreFittedOrLeftToTheVerdicts)
{
    // The engines' limits are their verdicts' to word; notes never become warnings.
    const std::vector<Md2Finding> findings = {
        {Md2RuleId::verticesLimit, Md2Severity::error, "vertices: 2,049, over the 2,048 they load"},
        {Md2RuleId::degenerateTriangle, Md2Severity::warning, "triangle 3 repeats vertex 1"},
        {Md2RuleId::oneFrameRun, Md2Severity::note, "run 'idle'"},
    };
    const std::vector<std::string> warnings = md2ExportWarnings(findings);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "degenerate-triangle: triangle 3 repeats vertex 1");
    EXPECT_EQ(md2CheckSummary({}), "--check: no findings");

    // A long animation sampled densely: 601 keyframes, over KMQuake2's 512, written at half the rate; with
    // --no-fit as it is, and KMQuake2's verdict says it refuses it.
    GltfBuilder gltf;
    const int position = gltf.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    gltf.push("meshes", {{"primitives", {{{"attributes", {{"POSITION", position}}}}}}});
    gltf.push("nodes", {{"mesh", 0}});
    gltf.channel(0, "spin", 0, "translation", {0, 60}, {0, 0, 0, 0, 5, 0}, "VEC3");
    MemoryFiles files;
    files.files["long.glb"] = gltf.glb();
    Md2MakeOptions options;
    const std::string output = "long.md2";
    options.scale = 10;
    const Md2ExportResult result = convertToMd2({memorySource(files), "long.glb"}, options, output);
    ASSERT_TRUE(result.ok) << result.fault.text;
    EXPECT_EQ(result.stats.keyframes, 301);
    ASSERT_EQ(result.fit.runs.size(), 1u);
    EXPECT_EQ(md2FitLines(result.fit, 10.0),
              std::vector<std::string>{"run spin: 601 to 301 keyframes, 10 to 5 a second"});
    for (const Md2EngineVerdict& verdict : result.verdicts) {
        EXPECT_NE(md2ExportSeverity(verdict, checkAllEngines), Md2Severity::error)
            << md2Engines[size_t(verdict.engine)].key;
    }
    // The one texture coordinate of an untextured model is written three times, each on a corner, as Q2PRO draws
    // nothing with fewer.
    EXPECT_EQ(result.stats.texCoords, 3);
    EXPECT_TRUE(md2MadeSummary(result).ends_with("; --check: no findings")) << md2MadeSummary(result);
    const std::vector<Md2Animation> runs = findAnimations(*std::unique_ptr<Md2Model, void (*)(Md2Model*)>(
        parseMd2Model(result.md2.data(), result.md2.size()), freeMd2Model));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].name, "spin");

    options.fit = false;
    const Md2ExportResult asItIs = convertToMd2({memorySource(files), "long.glb"}, options, output);
    ASSERT_TRUE(asItIs.ok) << asItIs.fault.text;
    EXPECT_EQ(asItIs.stats.keyframes, 601);
    const Md2EngineVerdict& kmquake2 = asItIs.verdicts[size_t(Md2EngineId::kmquake2)];
    EXPECT_EQ(kmquake2.result, Md2EngineResult::refuses);
    EXPECT_EQ(md2ExportSeverity(kmquake2, checkAllEngines), Md2Severity::error);
    EXPECT_EQ(md2ExportSeverity(kmquake2, 1u << uint32_t(Md2EngineId::q2pro)), Md2Severity::note);
}

TEST(Md2Convert, GlbExportReadBackGivesTheSameModel)
{
    // The viewer's own glTF export and this reader undo each other: every keyframe comes back in place, with the
    // same triangles, texture pixels and runs.
    SKIP_WITHOUT_FIXTURES();
    Loaded original;
    original.model = loadMd2Model(fixturePath("md2/horse.md2").c_str());
    ASSERT_NE(original.model, nullptr);
    Loaded prepared;
    prepared.model = loadMd2Model(fixturePath("md2/horse.md2").c_str());
    flipWinding(prepared.model);
    computeVertexNormals(prepared.model);
    const Md2Model& a = *original.model;
    GltfExportInput input;
    input.model = prepared.model;
    input.name = "horse";
    input.animations = findAnimations(a);
    input.fps = 10.0;
    input.skinWidth = float(a.skinWidth);
    input.skinHeight = float(a.skinHeight);
    std::vector<uint8_t> blank(size_t(a.skinWidth) * size_t(a.skinHeight) * 4, 128);
    ASSERT_TRUE(encodePng(blank.data(), a.skinWidth, a.skinHeight, input.skinPng));
    std::vector<uint8_t> glb;
    ASSERT_TRUE(writeGltfBinary(input, glb));

    MemoryFiles files;
    files.files["horse.glb"] = glb;
    Md2MakeOptions options;
    options.fit = false;  // as it is: the horse's two flat triangles stay, as in the original
    const std::string output = "horse.md2";
    const Md2ExportResult result = convertToMd2({memorySource(files), "horse.glb"}, options, output);
    ASSERT_TRUE(result.ok) << result.fault.text;
    Loaded written;
    written.model = parseMd2Model(result.md2.data(), result.md2.size());
    ASSERT_NE(written.model, nullptr);
    const Md2Model& b = *written.model;
    ASSERT_EQ(b.numFrames, a.numFrames);
    ASSERT_EQ(b.numTriangles, a.numTriangles);
    EXPECT_EQ(b.skinWidth, a.skinWidth);
    EXPECT_EQ(b.skinHeight, a.skinHeight);
    const std::vector<Md2Animation> before = findAnimations(a);
    const std::vector<Md2Animation> after = findAnimations(b);
    ASSERT_EQ(after.size(), before.size());
    for (size_t r = 0; r < before.size(); ++r) {
        EXPECT_EQ(after[r].name, before[r].name);
        EXPECT_EQ(after[r].last - after[r].first, before[r].last - before[r].first);
    }
    float largest = 0.0f;
    for (int32_t f = 0; f < a.numFrames; ++f) {
        for (int32_t t = 0; t < a.numTriangles; ++t) {
            for (int k = 0; k < 3; ++k) {
                const Vec3& p = a.frames[f].vertices[a.triangles[t].vertex[k]].position;
                const Vec3& q = b.frames[f].vertices[b.triangles[t].vertex[k]].position;
                largest = std::max({largest, std::fabs(p.x - q.x), std::fabs(p.y - q.y), std::fabs(p.z - q.z)});
                if (f == 0) {
                    // A coordinate on the far edge (u = 1) comes back as the last pixel, inside the skin.
                    const Md2TexCoord& was = a.texCoords[a.triangles[t].texCoord[k]];
                    const Md2TexCoord& is = b.texCoords[b.triangles[t].texCoord[k]];
                    EXPECT_EQ(is.s, was.s == a.skinWidth ? a.skinWidth - 1 : was.s);
                    EXPECT_EQ(is.t, was.t == a.skinHeight ? a.skinHeight - 1 : was.t);
                }
            }
        }
    }
    // The poses come back on the original's own grid, so well within a step.
    EXPECT_LE(largest, 1e-3f);
}

namespace {

// A triangle on a node moved by 24 animations named as an exporter names them, each 0.25 s longer than the last.
GltfBuilder manyAnimations(std::vector<std::string>& names)
{
    GltfBuilder gltf;
    const int position = gltf.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    gltf.push("meshes", {{"primitives", {{{"attributes", {{"POSITION", position}}}}}}});
    gltf.push("nodes", {{"mesh", 0}});
    const char* actions[] = {
        "Idle",       "Idle_Gun",    "Idle_Gun_Pointing", "Idle_Gun_Shoot", "Walk",        "Walk_Gun",
        "Run",        "Run_Back",    "Run_Left",          "Run_Right",      "Run_Shoot",   "Roll",
        "Punch_Left", "Punch_Right", "Kick_Left",         "Kick_Right",     "HitReact",    "Death",
        "Wave",       "Jump",        "Jump_Idle",         "Jump_Land",      "Sword_Slash", "Interact"};
    for (const char* action : actions) {
        names.push_back(std::string("CharacterArmature|") + action);
        const float end = 0.25f * float(names.size());
        gltf.channel(int(names.size() - 1), names.back(), 0, "translation", {0, end}, {0, 0, 0, 0, end, 0}, "VEC3");
    }
    return gltf;
}

}  // namespace

// Each animation is a run of its own: the keyframe names read back as those runs, and the list beside the model
// gives each its rate, so a run sampled at 15 a second plays at 15.
TEST(Md2Convert, EveryAnimationIsARunWithItsRateListed)
{
    std::vector<std::string> names;
    MemoryFiles files;
    files.files["hero.glb"] = manyAnimations(names).glb();
    Md2MakeOptions options;
    options.keyframes.fps = 15;
    options.fit = false;  // 1,150 keyframes: over what most engines load, which the end of this test fits
    const Md2ExportResult result = convertToMd2({memorySource(files), "hero.glb"}, options, "out/hero.md2");
    ASSERT_TRUE(result.ok) << result.fault.text;
    ASSERT_EQ(result.runs.size(), names.size());
    Loaded written;
    written.model = parseMd2Model(result.md2.data(), result.md2.size());
    ASSERT_NE(written.model, nullptr);
    const std::vector<Md2Animation> read = findAnimations(*written.model);
    const AnimationList list = parseAnimationList(reinterpret_cast<const uint8_t*>(result.animationList.data()),
                                                  result.animationList.size(), written.model->numFrames);
    EXPECT_EQ(list.faultCount, 0) << result.animationList;
    ASSERT_EQ(read.size(), names.size());
    ASSERT_EQ(list.runs.size(), names.size());
    for (size_t r = 0; r < names.size(); ++r) {
        SCOPED_TRACE(names[r]);
        const PosedRun& run = result.runs[r];
        EXPECT_EQ(run.source, names[r]);
        // A keyframe every 1/15 s from the first key, then the last key: a quarter second more each.
        EXPECT_EQ(run.keyframes, int32_t(std::ceil(15.0 * 0.25 * double(r + 1) - 1e-6)) + 1);
        EXPECT_EQ(read[r].name, run.name);
        EXPECT_EQ(read[r].last - read[r].first + 1, run.keyframes);
        EXPECT_EQ(list.runs[r].name, run.name);
        EXPECT_EQ(list.runs[r].first, read[r].first);
        EXPECT_EQ(list.runs[r].last, read[r].last);
        EXPECT_EQ(list.runs[r].fps, 15.0);
    }
    EXPECT_EQ(result.runs[0].name, "Idle");
    EXPECT_EQ(result.runs[2].name, "IdleGunPoint");
    EXPECT_EQ(result.animationList.substr(0, 70),
              "// the runs of hero.md2, made from hero.glb, each at the rate it was s");
    EXPECT_NE(result.animationList.find("\nIdle         0 4 15 // CharacterArmature|Idle\n"), std::string::npos)
        << result.animationList;
    EXPECT_EQ(md2RunsTable({result.runs[0], result.runs[2]}),
              "  run           keyframes  rate    animation\n"
              "  Idle                  5  15 fps  CharacterArmature|Idle\n"
              "  IdleGunPoint         13  15 fps  CharacterArmature|Idle_Gun_Pointing\n");

    // Fitted, the longest runs are thinned to a lower rate, and the list gives each run the rate it now plays at.
    options.fit = true;
    const Md2ExportResult fitted = convertToMd2({memorySource(files), "hero.glb"}, options, "out/hero.md2");
    ASSERT_TRUE(fitted.ok) << fitted.fault.text;
    Loaded fittedModel;
    fittedModel.model = parseMd2Model(fitted.md2.data(), fitted.md2.size());
    ASSERT_NE(fittedModel.model, nullptr);
    EXPECT_LE(fittedModel.model->numFrames, 512);
    const std::vector<Md2Animation> fittedRuns = findAnimations(*fittedModel.model);
    const AnimationList fittedList = parseAnimationList(reinterpret_cast<const uint8_t*>(fitted.animationList.data()),
                                                        fitted.animationList.size(), fittedModel.model->numFrames);
    ASSERT_EQ(fittedRuns.size(), names.size());
    ASSERT_EQ(fittedList.runs.size(), names.size());
    int thinned = 0;
    for (size_t r = 0; r < names.size(); ++r) {
        SCOPED_TRACE(names[r]);
        EXPECT_EQ(fittedRuns[r].last - fittedRuns[r].first + 1, fitted.runs[r].keyframes);
        EXPECT_EQ(fittedList.runs[r].first, fittedRuns[r].first);
        EXPECT_EQ(fittedList.runs[r].last, fittedRuns[r].last);
        EXPECT_EQ(fittedList.runs[r].fps, fitted.runs[r].fps);
        thinned += fitted.runs[r].fps < 15.0;
    }
    EXPECT_EQ(size_t(thinned), fitted.fit.runs.size());
    EXPECT_GT(thinned, 0);
}

// Several --anim keep each once, in the order named; one the model lacks is refused with every name it has.
TEST(Md2Convert, SeveralAnimationsNamedAreRunsInThatOrder)
{
    std::vector<std::string> names;
    MemoryFiles files;
    files.files["hero.glb"] = manyAnimations(names).glb();
    Md2MakeOptions options;
    options.keyframes.animations = {"characterarmature|walk", "CharacterArmature|Idle", "CharacterArmature|Walk"};
    const Md2ExportResult result = convertToMd2({memorySource(files), "hero.glb"}, options, "hero.md2");
    ASSERT_TRUE(result.ok) << result.fault.text;
    ASSERT_EQ(result.runs.size(), 2u);
    EXPECT_EQ(result.runs[0].source, "CharacterArmature|Walk");
    EXPECT_EQ(result.runs[0].name, "Walk");
    EXPECT_EQ(result.runs[1].name, "Idle");
    EXPECT_EQ(result.stats.keyframes, result.runs[0].keyframes + result.runs[1].keyframes);

    options.keyframes.animations = {"CharacterArmature|Idle", "Fly"};
    const Md2ExportResult missing = convertToMd2({memorySource(files), "hero.glb"}, options, "hero.md2");
    ASSERT_FALSE(missing.ok);
    EXPECT_EQ(missing.fault.kind, Md2ConvertFaultKind::noAnimation);
    std::string all;
    for (const std::string& name : names) {
        all += (all.empty() ? "" : ", ") + name;
    }
    EXPECT_EQ(missing.animationFault, "no animation named \"Fly\" (the model has: " + all + ")");

    // An MD2 written anew takes several runs of its own the same way, keeping their keyframe names.
    Md2Description description;
    description.texCoords = {{0, 0}, {63, 0}, {0, 63}};
    description.triangles = {{{0, 1, 2}, {0, 1, 2}}};
    for (const char* name : {"stand1", "stand2", "run1", "run2", "run3", "pain1"}) {
        Md2BuildFrame frame;
        frame.name = name;
        frame.vertices = {{0, 0, 0, 0}, {100, 0, 0, 0}, {0, 100, 0, 0}};
        description.frames.push_back(frame);
    }
    files.files["thing.md2"] = buildMd2(description);
    options.keyframes.animations = {"pain", "stand"};
    const Md2ExportResult again = convertToMd2({memorySource(files), "thing.md2"}, options, "again.md2");
    ASSERT_TRUE(again.ok) << again.fault.text;
    Loaded written;
    written.model = parseMd2Model(again.md2.data(), again.md2.size());
    ASSERT_NE(written.model, nullptr);
    ASSERT_EQ(written.model->numFrames, 3);
    EXPECT_STREQ(written.model->frames[0].name, "pain1");
    EXPECT_STREQ(written.model->frames[2].name, "stand2");
    EXPECT_TRUE(again.animationList.empty());  // keyframes kept as they were have no rate to list
    EXPECT_EQ(md2RunsTable(again.runs),
              "  run    keyframes  rate  animation\n"
              "  pain           1  -     pain\n"
              "  stand          2  -     stand\n");
}

// The note on units and the hints say only what would change something.
TEST(Md2Convert, NotesAndHintsOfferOnlyWhatChangesSomething)
{
    const struct {
        float height;
        const char* note;
    } heights[] = {
        {1.0f,
         "the model is 1 unit tall, written in its own units; a Quake II character stands about 56: "
         "--height 56 or --scale 56"},
        {2.0f,
         "the model is 2 units tall, written in its own units; a Quake II character stands about 56: "
         "--height 56 or --scale 28"},
        {56.0f, ""},
        {56.02f, ""},
        {60.0f,
         "the model is 60 units tall, written in its own units; a Quake II character stands about 56: "
         "--height 56 or --scale 0.933"},
        {0.0f, "the model is flat, written in its own units"},
    };
    for (const auto& c : heights) {
        EXPECT_EQ(md2UnitsNote({true, c.height}), c.note) << c.height;
    }
    EXPECT_EQ(md2UnitsNote({false, 1.0f}), "");
}

// The rates' list takes the name the viewer looks up beside a model: the model's stem, leading dots dropped.
TEST(Md2Convert, TheRatesListIsNamedAsTheViewerLooksItUp)
{
    EXPECT_EQ(md2AnimationListPath("out/hero.md2"), "out/hero.anm");
    EXPECT_EQ(md2AnimationListPath("out/.hero.md2"), "out/hero.anm");
    EXPECT_EQ(md2AnimationListPath("a.b/hero"), "a.b/hero.anm");
}
