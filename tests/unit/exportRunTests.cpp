// --export as the command line runs it: where a batch writes, the faults that write nothing, a batch that
// skips a bad model and writes the rest, and models and skins read through a source other than the disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>

#include <zlib.h>

#include "base/fileBytes.h"
#include "base/png.h"
#include "convert/exportMesh.h"
#include "convert/json.h"
#include "support/md2Builder.h"
#include "support/memorySource.h"
#include "support/tempFolder.h"
#include "support/tgaBuilder.h"
#include "viewer/exportRun.h"

namespace {

struct MirrorCase {
    const char* label;
    std::vector<std::string> models;
    std::vector<std::string> outputs;
};

const MirrorCase mirrorCases[] = {
    {"one model", {"players/ogro/tris.md2"}, {"out/tris.glb"}},
    {"shared folders dropped",
     {"q2/players/male/tris.md2", "q2/players/female/tris.md2"},
     {"out/male/tris.glb", "out/female/tris.glb"}},
    {"a model above the others", {"a/b.md2", "a/c/d.md2"}, {"out/b.glb", "out/c/d.glb"}},
    {"absolute paths and backslashes", {"/m/x/a.MD2", "/m/y\\b.md2"}, {"out/x/a.glb", "out/y/b.glb"}},
    {"dots", {"./a/./x.md2", "../b/y.md2"}, {"out/a/x.glb", "out/up/b/y.glb"}},
    {"no extension", {"models/thing"}, {"out/thing.glb"}},
};

class MirrorTable : public testing::TestWithParam<MirrorCase> {};

TEST_P(MirrorTable, MirrorsBelowTheSharedFolder)
{
    EXPECT_EQ(mirroredOutputs(GetParam().models, "out/"), GetParam().outputs);
}

INSTANTIATE_TEST_SUITE_P(Export, MirrorTable, testing::ValuesIn(mirrorCases),
                         [](const testing::TestParamInfo<MirrorCase>& info) {
                             std::string name;
                             for (const char* c = info.param.label; *c; ++c) {
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             }
                             return name;
                         });

std::vector<uint8_t> boxModel(int frames = 3, bool triangles = true)
{
    Md2Description d;
    d.skinWidth = 8;
    d.skinHeight = 8;
    d.skins = {"box.pcx"};
    d.texCoords = {{0, 0}, {8, 0}, {0, 8}};
    if (triangles) {
        d.triangles = {{{0, 1, 2}, {0, 1, 2}}, {{0, 3, 1}, {0, 2, 1}}};
    }
    for (int f = 0; f < frames; ++f) {
        Md2BuildFrame frame;
        frame.name = "stand" + std::to_string(f + 1);
        frame.vertices = {{0, 0, 0}, {uint8_t(10 + f), 0, 0}, {0, 10, 0}, {0, 0, 10}};
        d.frames.push_back(frame);
    }
    return buildMd2(d);
}

std::vector<uint8_t> fileBytes(const std::string& path);

std::set<std::string> filesIn(const TempFolder& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path)) {
        if (entry.is_regular_file()) {
            names.insert(std::filesystem::relative(entry.path(), folder.path).generic_string());
        }
    }
    return names;
}

ExportOutcome exportTo(const std::string& out, const std::vector<std::string>& models,
                       const std::string& animation = {})
{
    ViewerOptions options;
    options.exportPath = out;
    if (!animation.empty()) {
        options.md2.keyframes.animations = {animation};
    }
    options.noSkin = true;
    return runExport(options, folderSource(), models);
}

struct FaultCase {
    const char* label;
    std::vector<uint8_t> model;
    const char* out;
    const char* animation;
    int exitCode;
    const char* message;
    const char* inTheWay = nullptr;  // a folder made first where an output goes
};

TEST(ExportRun, FaultsWriteNothing)
{
    const FaultCase cases[] = {
        {"unknown extension", boxModel(), "out.fbx", "", 2, "--export writes .glb, .obj or .md2 files"},
        {"no extension", boxModel(), "out", "", 2, "or into a folder, not '"},
        {"folder missing", boxModel(), "missing/out.glb", "", 1, "cannot write: No such file or directory"},
        {"no triangles", boxModel(3, false), "out.glb", "", 1, "it has no triangles"},
        {"no keyframes", boxModel(0, false), "out.obj", "", 1, "it has no keyframes"},
        {"not a model", {'I', 'D', 'P', '3'}, "out.glb", "", 1, "not an MD2 file"},
        {"unknown animation", boxModel(), "out.glb", "RUN", 2,
         "no animation \"RUN\" in box.md2; its animations: stand"},
        // The OBJ is written and renamed before the material's rename fails: it goes again, and no temporary stays.
        {"a folder in the way of the material", boxModel(), "out.obj", "", 1, "out.mtl: cannot write: Is a directory",
         "out.mtl"},
    };
    for (const FaultCase& c : cases) {
        TempFolder folder;
        ASSERT_TRUE(folder.write("box.md2", c.model));
        if (c.inTheWay != nullptr) {
            ASSERT_TRUE(std::filesystem::create_directory(folder.at(c.inTheWay)));
        }
        const std::string out = folder.at(c.out);
        const ExportOutcome outcome = exportTo(out, {folder.at("box.md2")}, c.animation);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << c.label;
        EXPECT_NE(outcome.message.find(c.message), std::string::npos) << c.label << ": " << outcome.message;
        EXPECT_EQ(filesIn(folder), std::set<std::string>{"box.md2"}) << c.label;
    }
}

// A model already exported once, exported again when the second of its files cannot be written (its temporary)
// or cannot be put in place (its rename): the old model stays as it was and no temporary or moved-aside file stays.
TEST(ExportRun, AnExportThatFailsPartwayLeavesTheOldFilesAndNoTemporary)
{
    const struct {
        const char* label;
        const char* inTheWay;
    } cases[] = {{"the material's temporary", "out.mtl.part-0"}, {"the material's rename", "out.mtl"}};
    const std::vector<uint8_t> old = {'o', 'l', 'd', '\n'};
    for (const auto& c : cases) {
        TempFolder folder;
        ASSERT_TRUE(folder.write("box.md2", boxModel()));
        ASSERT_TRUE(folder.write("out.obj", old));
        ASSERT_TRUE(std::filesystem::create_directory(folder.at(c.inTheWay)));
        const ExportOutcome outcome = exportTo(folder.at("out.obj"), {folder.at("box.md2")});
        EXPECT_EQ(outcome.exitCode, 1) << c.label << ": " << outcome.message;
        EXPECT_NE(outcome.message.find("cannot write"), std::string::npos) << c.label << ": " << outcome.message;
        EXPECT_EQ(filesIn(folder), (std::set<std::string>{"box.md2", "out.obj"})) << c.label;
        std::ifstream in(folder.at("out.obj"), std::ios::binary);
        EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}), old) << c.label;
    }
}

// Of the files an export writes, only the output itself is replaced unasked: a skin or material already beside it
// is the user's own until --force says otherwise, and then nothing at all is written.
TEST(ExportRun, AFileBesideTheOutputIsReplacedOnlyWithForce)
{
    const struct {
        const char* out;
        const char* beside;
    } cases[] = {{"out.md2", "out.tga"}, {"out.obj", "out.mtl"}};
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    for (const auto& c : cases) {
        TempFolder folder;
        ASSERT_TRUE(folder.write("box.md2", boxModel()));
        ASSERT_TRUE(folder.write("box.tga", buildTga(TgaDescription{})));
        ASSERT_TRUE(folder.write(c.beside, old));
        ViewerOptions options;
        options.exportPath = folder.at(c.out);
        const ExportOutcome refused = runExport(options, folderSource(), {folder.at("box.md2")});
        EXPECT_EQ(refused.exitCode, 1) << c.out;
        EXPECT_NE(refused.message.find(folder.at(c.beside) + ": already there"), std::string::npos) << refused.message;
        EXPECT_NE(refused.message.find("--force"), std::string::npos) << refused.message;
        EXPECT_EQ(filesIn(folder), (std::set<std::string>{"box.md2", "box.tga", c.beside})) << c.out;
        EXPECT_EQ(fileBytes(folder.at(c.beside)), old) << c.out;

        options.force = true;
        const ExportOutcome forced = runExport(options, folderSource(), {folder.at("box.md2")});
        EXPECT_EQ(forced.exitCode, 0) << forced.message;
        EXPECT_TRUE(std::filesystem::exists(folder.at(c.out))) << c.out;
        EXPECT_NE(fileBytes(folder.at(c.beside)), old) << c.out;
    }
}

// A skin that cannot be written is named as itself, not as the model it goes with.
TEST(ExportRun, ASkinThatCannotBeWrittenIsNamed)
{
    TempFolder folder;
    ASSERT_TRUE(folder.write("box.md2", boxModel()));
    ASSERT_TRUE(folder.write("box.tga", buildTga(TgaDescription{})));
    ASSERT_TRUE(std::filesystem::create_directory(folder.at("out.tga.part-0")));
    ViewerOptions options;
    options.exportPath = folder.at("out.md2");
    const ExportOutcome outcome = runExport(options, folderSource(), {folder.at("box.md2")});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.message,
              "brevant: " + folder.at("box.md2") + ": " + folder.at("out.tga") + ": cannot write: Is a directory\n");
    EXPECT_EQ(filesIn(folder), (std::set<std::string>{"box.md2", "box.tga"}));
}

TEST(ExportRun, SeveralModelsNeedAFolder)
{
    TempFolder folder;
    ASSERT_TRUE(folder.write("a.md2", boxModel()));
    const ExportOutcome outcome = exportTo(folder.at("out.glb"), {folder.at("a.md2"), folder.at("a.md2")});
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_EQ(filesIn(folder), std::set<std::string>{"a.md2"});
}

TEST(ExportRun, ABatchSkipsABadModelAndWritesTheRest)
{
    TempFolder folder;
    std::vector<std::string> models;
    std::set<std::string> expected;
    for (int i = 0; i < 9; ++i) {
        const std::string name = "in/" + std::string(i % 2 ? "odd/" : "even/") + "m" + std::to_string(i) + ".md2";
        ASSERT_TRUE(folder.write(name, i == 4 ? boxModel(2, false) : boxModel()));
        models.push_back(folder.at(name));
        expected.insert(name);
        if (i != 4) {
            expected.insert("out/" + name.substr(3, name.size() - 7) + ".glb");
        }
    }
    const ExportOutcome outcome = exportTo(folder.at("out") + "/", models);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(filesIn(folder), expected);
    // The fault, then one line of what was written: the models, the failed ones and the bytes on disk.
    uint64_t bytes = 0;
    for (const std::string& name : expected) {
        bytes += name.starts_with("out/") ? std::filesystem::file_size(folder.at(name)) : 0;
    }
    char size[32];
    formatByteSize(bytes, size, sizeof size);
    const std::string fault = "brevant: " + models[4] + ": it has no triangles to export\n";
    const std::string summary = "exported 8 models (1 failed), " + std::string(size) + " in ";
    ASSERT_EQ(outcome.message.substr(0, fault.size() + summary.size()), fault + summary) << outcome.message;
    EXPECT_TRUE(std::regex_match(outcome.message.substr(fault.size() + summary.size()), std::regex("\\d+\\.\\d s\n")))
        << outcome.message;
}

TEST(ExportRun, AnExistingFolderIsABatchAndObjWritesItsMaterialAndSkin)
{
    TempFolder folder;
    ASSERT_TRUE(folder.write("box.md2", boxModel()));
    ASSERT_TRUE(folder.write("box.tga", buildTga(TgaDescription{})));
    ASSERT_TRUE(folder.write("out/.keep"));
    ViewerOptions options;
    options.exportPath = folder.at("out");
    EXPECT_EQ(runExport(options, folderSource(), {folder.at("box.md2")}).exitCode, 0);
    options.exportPath = folder.at("box.obj");
    const ExportOutcome outcome = runExport(options, folderSource(), {folder.at("box.md2")});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.message;
    EXPECT_EQ(filesIn(folder), (std::set<std::string>{"box.md2", "box.tga", "out/.keep", "out/box.glb", "box.obj",
                                                      "box.mtl", "box.png"}));
}

std::vector<uint8_t> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool holds(const std::vector<uint8_t>& haystack, const std::vector<uint8_t>& needle)
{
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// Nothing of the models or skins is on disk: the batch (on both workers) and --skin read all of it through the
// source, the lookup finds each model's own PNG beside it, and a PNG goes into the file as it came less the
// chunks glTF does not allow, here a text.
TEST(ExportRun, ModelsAndSkinsComeThroughTheSource)
{
    const uint8_t pixels[2 * 2 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 128};
    std::vector<uint8_t> plain;
    ASSERT_TRUE(encodePng(pixels, 2, 2, plain));
    std::vector<uint8_t> png = plain;
    // A text chunk of its own before IEND, which the export leaves out.
    const std::vector<uint8_t> chunk = {'t', 'E', 'X', 't', 'b', 0, 'x'};
    const uLong crc = crc32(0L, chunk.data(), uInt(chunk.size()));
    std::vector<uint8_t> text = {0, 0, 0, 3};
    text.insert(text.end(), chunk.begin(), chunk.end());
    text.insert(text.end(), {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)});
    png.insert(png.end() - 12, text.begin(), text.end());
    MemoryFiles memory;
    std::vector<std::string> models;
    for (int i = 0; i < 6; ++i) {
        const std::string stem = "pak/m" + std::to_string(i);
        memory.files[stem + ".md2"] = boxModel();
        models.push_back(stem + ".md2");
    }
    memory.files["pak/m0.png"] = png;
    memory.files["pak/named.tga"] = buildTga(TgaDescription{});
    const FileSource source{&memory, readMemory, listMemory};

    TempFolder folder;
    ViewerOptions options;
    options.exportPath = folder.at("out") + "/";
    ExportOutcome outcome = runExport(options, source, models);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.message;
    // m0 has its PNG; the others have none of their own and two pictures beside them, so go untextured.
    const std::vector<uint8_t> m0 = fileBytes(folder.at("out/m0.glb"));
    EXPECT_TRUE(holds(m0, plain));
    EXPECT_FALSE(holds(m0, text));
    for (int i = 1; i < 6; ++i) {
        EXPECT_TRUE(std::filesystem::exists(folder.at("out/m" + std::to_string(i) + ".glb"))) << i;
    }
    EXPECT_GE(memory.reads.size(), 6u);

    options.exportPath = folder.at("named.glb");
    options.skinPath = "pak/named.tga";
    outcome = runExport(options, source, {"pak/m1.md2"});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.message;
    const std::vector<uint8_t> glb = fileBytes(folder.at("named.glb"));
    EXPECT_FALSE(holds(glb, plain));
    EXPECT_TRUE(holds(glb, {0x89, 'P', 'N', 'G'}));

    options.skinPath = "pak/absent.tga";
    outcome = runExport(options, source, {"pak/m1.md2"});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_NE(outcome.message.find("pak/absent.tga"), std::string::npos) << outcome.message;
}

// A still pose from an animation list ("dead1 2 2 0") is a glTF animation of one key on its keyframe.
TEST(ExportRun, AStillPoseInTheListIsAOneKeyAnimation)
{
    MemoryFiles memory;
    memory.files["pak/body.md2"] = boxModel(3);
    const std::string list = "stand 0 1 10\ndead1 2 2 0\n";
    memory.files["pak/body.anm"].assign(list.begin(), list.end());
    const FileSource source{&memory, readMemory, listMemory};
    TempFolder folder;
    ViewerOptions options;
    options.exportPath = folder.at("body.glb");
    options.noSkin = true;
    const ExportOutcome outcome = runExport(options, source, {"pak/body.md2"});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.message;
    EXPECT_EQ(outcome.message, "");

    const std::vector<uint8_t> glb = fileBytes(folder.at("body.glb"));
    ASSERT_GT(glb.size(), 20u);
    const uint32_t jsonLength = uint32_t(glb[12]) | uint32_t(glb[13]) << 8 | uint32_t(glb[14]) << 16;
    const nlohmann::json gltf = nlohmann::json::parse(glb.begin() + 20, glb.begin() + 20 + jsonLength);
    const nlohmann::json& animations = gltf["animations"];
    ASSERT_EQ(animations.size(), 2u);
    EXPECT_EQ(animations[1]["name"], "dead1");
    const nlohmann::json& sampler = animations[1]["samplers"][0];
    const nlohmann::json& times = gltf["accessors"][sampler["input"].get<size_t>()];
    EXPECT_EQ(times["count"], 1);
    EXPECT_EQ(times["max"][0], 0.0);
    // One key of weights over the two morph targets, the second (keyframe 2) full on.
    EXPECT_EQ(gltf["accessors"][sampler["output"].get<size_t>()]["count"], 2);
}

}  // namespace
