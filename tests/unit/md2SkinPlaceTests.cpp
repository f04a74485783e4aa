// Where an MD2 export's skin goes: its game path from --game-dir, a models/ folder in OUT's path, --game-path or
// nothing, the file written where that name points, and its format from the name's extension and the palette.
#include <gtest/gtest.h>

#include "viewer/md2SkinPlace.h"

namespace {

// One table row: the input handed to chooseSkinPlace, then the skin name stored in the model, the
// file it is written to, where the name came from and the file format. The input runs, as the rows
// and their labels show: OUT's path, the working folder, --game-dir, --game-path, --skin-name, and
// whether a palette is at hand.
struct PlaceCase {
    const char* label;
    SkinPlaceInput input;
    const char* name;
    // Relative whenever OUT is relative, as in the --game-path row: OUT out/tris.md2 with
    // models/robot gives the name models/robot/skin.tga but the file out/skin.tga, beside OUT.
    const char* filePath;
    SkinNameFrom from;
    SkinFileFormat format;
};

// Traced through the first row: OUT lies under --game-dir /q2/baseq2, so the name is its path from
// there, models/robot/skin.pcx. tris.md2 becomes skin, and PCX is chosen because a palette is at
// hand. Rows with no palette and no named extension get TGA.
const PlaceCase placeCases[] = {
    {"inside the game folder",
     {"/q2/baseq2/models/robot/tris.md2", "/w", "/q2/baseq2", "", "", true},
     "models/robot/skin.pcx",
     "/q2/baseq2/models/robot/skin.pcx",
     SkinNameFrom::gameDir,
     SkinFileFormat::pcx},
    {"a relative OUT in an absolute game folder",
     {"game/models/robot/tris.md2", "/w", "/w/game/", "", "", false},
     "models/robot/skin.tga",
     "game/models/robot/skin.tga",
     SkinNameFrom::gameDir,
     SkinFileFormat::tga},
    {"OUT climbing back into the game folder",
     {"/q2/x/../models/robot/tris.md2", "/w", "/q2", "", "", false},
     "models/robot/skin.tga",
     "/q2/x/../models/robot/skin.tga",
     SkinNameFrom::gameDir,
     SkinFileFormat::tga},
    {"the game folder's own name is no models/ folder",
     {"/q2/models/tris.md2", "/w", "/q2/models", "", "", false},
     "skin.tga",
     "/q2/models/skin.tga",
     SkinNameFrom::gameDir,
     SkinFileFormat::tga},
    // Outside --game-dir the models/ folder decides; a model other than tris.md2 keeps its own name.
    {"a models/ folder outside the game folder",
     {"/x/Models/Tank/tank.md2", "/w", "/q2", "", "", false},
     "Models/Tank/tank.tga",
     "/x/Models/Tank/tank.tga",
     SkinNameFrom::modelsFolder,
     SkinFileFormat::tga},
    {"a relative OUT whose working folder is under models/",
     {"tris.md2", "/q2/models/robot", "", "", "", true},
     "models/robot/skin.pcx",
     "skin.pcx",
     SkinNameFrom::modelsFolder,
     SkinFileFormat::pcx},
    {"the models/ folder wins over --game-path",
     {"m/models/a/tris.md2", "/w", "", "models/b", "", false},
     "models/a/skin.tga",
     "m/models/a/skin.tga",
     SkinNameFrom::modelsFolder,
     SkinFileFormat::tga},
    {"--game-path",
     {"out/tris.md2", "/w", "", "models/robot", "", false},
     "models/robot/skin.tga",
     "out/skin.tga",
     SkinNameFrom::gamePath,
     SkinFileFormat::tga},
    {"nothing names the game's folder",
     {"out/tris.md2", "/w", "", "", "", false},
     "tris.tga",
     "out/tris.tga",
     SkinNameFrom::besideModel,
     SkinFileFormat::tga},
    // --skin-name: the name as given, the file where it points from the game's folder when that is on disk.
    {"named elsewhere in the game",
     {"/q2/models/robot/tris.md2", "/w", "/q2", "", "models/shared/grey.pcx", true},
     "models/shared/grey.pcx",
     "/q2/models/shared/grey.pcx",
     SkinNameFrom::named,
     SkinFileFormat::pcx},
    {"named in OUT's game folder",
     {"g/models/robot/tris.md2", "/w", "", "", "MODELS/robot/blue.tga", false},
     "MODELS/robot/blue.tga",
     "g/models/robot/blue.tga",
     SkinNameFrom::named,
     SkinFileFormat::tga},
    {"named below --game-path's folder",
     {"o/r.md2", "/w", "", "models/r", "models/r/skins/a.png", false},
     "models/r/skins/a.png",
     "o/skins/a.png",
     SkinNameFrom::named,
     SkinFileFormat::png},
    {"named with no game in sight",
     {"o/bar.md2", "/w", "", "", "models/bar/skin.pcx", true},
     "models/bar/skin.pcx",
     "o/skin.pcx",
     SkinNameFrom::named,
     SkinFileFormat::pcx},
    {"a .tga name takes TGA though a palette is at hand",
     {"o/bar.md2", "/w", "", "", "bar.TGA", true},
     "bar.TGA",
     "o/bar.TGA",
     SkinNameFrom::named,
     SkinFileFormat::tga},
};

// Holds no state. Each table row runs as a test of its own.
class SkinPlaceTable : public testing::TestWithParam<PlaceCase> {};

TEST_P(SkinPlaceTable, NameFileAndFormat)
{
    const PlaceCase& c = GetParam();
    const SkinPlace place = chooseSkinPlace(c.input);
    // An empty fault is what marks success. Every row here expects one, so name, file and format
    // are compared only for choices that succeed.
    EXPECT_EQ(place.fault, "");
    EXPECT_EQ(place.name, c.name);
    EXPECT_EQ(place.filePath, c.filePath);
    EXPECT_EQ(place.from, c.from);
    EXPECT_EQ(place.format, c.format);
}

// Each label becomes the row's test name. Labels must differ even after this mapping, since gtest
// fails on two parameters with the same name.
INSTANTIATE_TEST_SUITE_P(SkinPlace, SkinPlaceTable, testing::ValuesIn(placeCases),
                         [](const testing::TestParamInfo<PlaceCase>& info) {
                             std::string name;
                             for (const char* c = info.param.label; *c; ++c) {
                                 // Only letters and digits may stand in a test name, so everything
                                 // else becomes '_'. The cast keeps bytes above 127 from reaching
                                 // isalnum as negative values.
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             }
                             return name;
                         });

// A .pcx name with no palette is refused, and the message points to both ways of getting one. A
// .bmp name is refused even with a palette, and the message quotes the name.
TEST(SkinPlace, APcxNameWithoutAPaletteAndANameOfNoSkinFormatAreFaults)
{
    const SkinPlace pcx = chooseSkinPlace({"o/a.md2", "/w", "", "", "models/a/skin.pcx", false});
    EXPECT_NE(pcx.fault.find("--palette FILE.pcx"), std::string::npos) << pcx.fault;
    EXPECT_NE(pcx.fault.find("--game-dir"), std::string::npos) << pcx.fault;
    const SkinPlace bmp = chooseSkinPlace({"o/a.md2", "/w", "", "", "models/a/skin.bmp", true});
    EXPECT_NE(bmp.fault.find("'models/a/skin.bmp'"), std::string::npos) << bmp.fault;
}

// Accepted paths come out with forward slashes and no empty, "." or trailing parts, and ".." folds
// into its parent. Absolute paths, drive letters, climbing above the start, and paths that reduce
// to nothing are refused.
TEST(SkinPlace, GamePathsAreMadePlainOrRefused)
{
    const struct {
        const char* path;
        // Which row a null marks is decided here; any other value is the form expected back.
        const char* normal;  // nullptr: refused
    } cases[] = {{"models\\robot\\", "models/robot"},
                 {"./models//robot/.", "models/robot"},
                 {"models/x/../robot", "models/robot"},
                 {"/models/robot", nullptr},
                 {"../models", nullptr},
                 {"c:/models", nullptr},
                 {"", nullptr},
                 {".", nullptr}};
    for (const auto& c : cases) {
        std::string normal;
        EXPECT_EQ(normalGamePath(c.path, normal), c.normal != nullptr) << c.path;
        // The output is compared only for accepted paths. For refused ones, only the false return
        // is checked.
        if (c.normal != nullptr) {
            EXPECT_EQ(normal, c.normal) << c.path;
        }
    }
}

}  // namespace
