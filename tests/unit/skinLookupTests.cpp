// The skin lookup on folder layouts made in a temporary folder: the order of names, places and extensions,
// matching without case, the skins/ folder, each fallback, what it reports when nothing fits, and accented names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/names.h"
#include "base/png.h"
#include "image/skinLookup.h"
#include "model/md2.h"
#include "support/md2Builder.h"
#include "support/tempFolder.h"

// Each case builds a fresh folder holding ogro/ogro.md2 and its files, then looks the skin up by
// the stored name. Taken together, the cases show the order: the stored name's stem, then the
// model's own stem, then skin. Each name is tried beside the model before skins/, and the place
// counts before the extension. Only when no name matches does the lone picture beside the model
// count.
TEST(SkinLookup, FirstMatchWinsOverNamesThenPlacesThenExtensions)
{
    struct Case {
        const char* what;
        std::vector<std::string> files;  // beside the model (ogro/ogro.md2) unless under skins/
        // Folders in the stored name are dropped and either slash splits them, so only the stem,
        // such as igdosh, is looked for.
        const char* skinName;            // as stored in the model
        const char* expected;            // relative to the model's folder; empty for none
    };
    // The png-beats-all case fixes png as the first extension and the next one fixes jpg before
    // jpeg; the other extensions' order among themselves is not pinned here.
    const Case cases[] = {
        {"stored name beside the model", {"igdosh.pcx", "ogro.pcx"}, "players/ogro/igdosh.pcx", "igdosh.pcx"},
        {"stored name in skins/, another format", {"skins/igdosh.png"}, "players/ogro/igdosh.pcx", "skins/igdosh.png"},
        {"case differs in file and in stored name", {"IGDOSH.Pcx"}, "players\\ogro\\Igdosh.PCX", "IGDOSH.Pcx"},
        // Beside a second picture, so the only-picture fallback cannot find it whatever the names do.
        {"capitals in the stored name only", {"igdosh.pcx", "other.png"}, "players/ogro/IGDOSH.PCX", "igdosh.pcx"},
        {"capitals in the file name only", {"IgDosh.PCX", "other.png"}, "players/ogro/igdosh.pcx", "IgDosh.PCX"},
        {"beside before skins/ whatever the extension", {"skins/igdosh.pcx", "igdosh.bmp"}, "igdosh.pcx", "igdosh.bmp"},
        {"extensions in their order",
         {"igdosh.bmp", "igdosh.jpeg", "igdosh.jpg", "igdosh.tga", "igdosh.png"},
         "igdosh.pcx",
         "igdosh.png"},
        {"jpg before jpeg", {"igdosh.jpeg", "igdosh.jpg"}, "igdosh", "igdosh.jpg"},
        {"stored name in skins/ before the model's name beside",
         {"skins/igdosh.tga", "ogro.pcx"},
         "igdosh.pcx",
         "skins/igdosh.tga"},
        {"model's own name when the stored one is missing", {"ogro.bmp", "skin.pcx"}, "igdosh.pcx", "ogro.bmp"},
        {"model's own name when there is no stored one", {"skins/OGRO.jpeg", "skin.pcx"}, "", "skins/OGRO.jpeg"},
        {"skin.* after both names", {"skins/Skin.TGA", "notes.txt"}, "igdosh.pcx", "skins/Skin.TGA"},
        {"the only picture beside the model",
         {"anything.JPG", "notes.txt", "skins/other.png"},
         "igdosh.pcx",
         "anything.JPG"},
        {"two pictures beside: none chosen", {"one.png", "two.bmp"}, "igdosh.pcx", ""},
        {"the viewer's font is no skin", {"Font.tga"}, "igdosh.pcx", ""},
        {"the only picture besides the viewer's font", {"font.tga", "knight.png"}, "igdosh.pcx", "knight.png"},
        {"the viewer's screenshots are no skins", {"brevant-0001.png", "Brevant-0002.PNG"}, "igdosh.pcx", ""},
        {"a lone picture only in skins/ is not chosen", {"skins/other.png"}, "igdosh.pcx", ""},
        {"other extensions do not count", {"igdosh.gif", "igdosh.pcx.txt", "igdoshpcx"}, "igdosh.pcx", ""},
        {"a Skins folder in capitals", {"Skins/igdosh.png"}, "igdosh.pcx", "Skins/igdosh.png"},
        {"nothing at all", {}, "igdosh.pcx", ""},
    };
    // A new TempFolder for each case keeps one case's files from deciding another's result.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        ASSERT_TRUE(folder.write("ogro/ogro.md2"));
        for (const std::string& file : c.files) {
            ASSERT_TRUE(folder.write("ogro/" + file));
        }
        const SkinSearch search = findSkinFile(folder.at("ogro/ogro.md2"), c.skinName);
        // An empty expected string is compared against "", because folder.at("ogro/") would give
        // the folder's own path rather than no result.
        EXPECT_EQ(search.path, std::string(c.expected).empty() ? "" : folder.at("ogro/" + std::string(c.expected)));
    }
}

// skin.pcx and model.png are created as directories by writing a file inside them. The model's
// stem is tried before skin, so a directory counted as a file would make model.png the answer
// instead of skin.bmp.
TEST(SkinLookup, DirectoriesNamedLikePicturesAreNotSkins)
{
    TempFolder folder;
    ASSERT_TRUE(folder.write("m/model.md2"));
    ASSERT_TRUE(folder.write("m/skin.pcx/inside.txt"));
    ASSERT_TRUE(folder.write("m/model.png/inside.txt"));
    ASSERT_TRUE(folder.write("m/skin.bmp"));
    EXPECT_EQ(findSkinFile(folder.at("m/model.md2"), "").path, folder.at("m/skin.bmp"));
}

// tried lists the stems in the order they were searched, and imagesBeside counts the pictures next
// to the model. Here a.png and b.png give 2, which rules out the lone-picture fallback.
TEST(SkinLookup, ReportsTheNamesTriedOnceEach)
{
    TempFolder folder;
    ASSERT_TRUE(folder.write("ogro.md2"));
    ASSERT_TRUE(folder.write("a.png"));
    ASSERT_TRUE(folder.write("b.png"));

    const SkinSearch search = findSkinFile(folder.at("ogro.md2"), "players/ogro/igdosh.pcx");
    EXPECT_EQ(search.path, "");
    EXPECT_EQ(search.tried, (std::vector<std::string>{"igdosh", "ogro", "skin"}));
    EXPECT_EQ(search.imagesBeside, 2);
    EXPECT_EQ(describeSkinSearch(search),
              "no skin: tried igdosh, ogro, skin beside the model and in skins/; 2 other pictures beside it, so "
              "none chosen");

    // A stored name that is the model's own, or "skin", is tried once.
    EXPECT_EQ(findSkinFile(folder.at("ogro.md2"), "OGRO.pcx").tried, (std::vector<std::string>{"OGRO", "skin"}));
    // The stored stem skin stands for the fixed name, so it leads and is not repeated at the end.
    // In the line before, OGRO and the model's ogro match without case, and the first spelling is
    // the one kept.
    EXPECT_EQ(findSkinFile(folder.at("ogro.md2"), "skins/skin.pcx").tried, (std::vector<std::string>{"skin", "ogro"}));

    // With no stored name and no pictures beside, tried holds only the model's stem and skin, and
    // the description drops the clause about other pictures.
    TempFolder empty;
    ASSERT_TRUE(empty.write("sydney.md2"));
    const SkinSearch none = findSkinFile(empty.at("sydney.md2"), "");
    EXPECT_EQ(describeSkinSearch(none), "no skin: tried sydney, skin beside the model and in skins/");
}

// The literals are UTF-8, as the viewer receives paths.
TEST(SkinLookup, AccentedNamesMatch)
{
    TempFolder folder;
    ASSERT_TRUE(folder.write("modèles/Ünïcode.md2"));
    ASSERT_TRUE(folder.write("modèles/skins/Ünïcode.PNG"));
    // The extension PNG matches without case, while the accented stem matches byte for byte, since
    // it is spelled the same as the model's.
    EXPECT_EQ(findSkinFile(folder.at("modèles/Ünïcode.md2"), "").path, folder.at("modèles/skins/Ünïcode.PNG"));

    // Two pictures beside the model, so no fallback picks one.
    ASSERT_TRUE(folder.write("modèles/Ärger.pcx"));
    ASSERT_TRUE(folder.write("modèles/Ökonomie.bmp"));
    // Removing the skins/ copy makes the model's own name fail, so the stored name alone decides
    // what is found.
    ASSERT_TRUE(std::filesystem::remove(folder.at("modèles/skins/Ünïcode.PNG")));
    EXPECT_EQ(findSkinFile(folder.at("modèles/Ünïcode.md2"), "x/ärger.pcx").path, "")
        << "only ASCII letters are matched without case";
    EXPECT_EQ(findSkinFile(folder.at("modèles/Ünïcode.md2"), "x/Ärger.pcx").path, folder.at("modèles/Ärger.pcx"));
}

TEST(SkinLookup, StoredSkinNamesAndTheirStems)
{
    Md2Description description;
    // The second entry has exactly 64 characters, so it fills its slot with no terminating zero.
    description.skins = {"players/ogro/igdosh.pcx", std::string(64, 'k')};
    Md2BuildFrame frame;
    frame.vertices = {{0, 0, 0, 0}};
    description.frames = {frame};
    const std::vector<uint8_t> bytes = buildMd2(description);
    // parseMd2Model returns a heap object, which is handed back with freeMd2Model once the names
    // are read.
    Md2Model* model = parseMd2Model(bytes.data(), bytes.size());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(md2SkinName(*model, 0), "players/ogro/igdosh.pcx");
    EXPECT_EQ(md2SkinName(*model, 1), std::string(64, 'k'));  // no terminator: the whole entry
    // An index past the last skin, or a negative one, gives an empty name rather than a fault.
    EXPECT_EQ(md2SkinName(*model, 2), "");
    EXPECT_EQ(md2SkinName(*model, -1), "");
    freeMd2Model(model);

    // Only the last dot after the last slash or backslash starts the extension, so a.b.pcx keeps
    // a.b and dir.v2/skin keeps skin. A leading dot is dropped, so .body and .pcx give body and
    // pcx, and ... gives an empty stem.
    const std::pair<const char*, const char*> stems[] = {
        {"players/ogro/igdosh.pcx", "igdosh"},
        {"players\\ogro\\igdosh.PCX", "igdosh"},
        {"igdosh", "igdosh"},
        {"a.b.pcx", "a.b"},
        {"dir.v2/skin", "skin"},
        {".body", "body"},
        {"models/.body.pcx", "body"},
        {".pcx", "pcx"},
        {"...", ""},
        {"", ""},
    };
    for (const auto& [name, stem] : stems) {
        EXPECT_EQ(fileStem(name), stem) << name;
    }

    // A path's folder, and the path less its file name with the slash as written.
    const struct {
        const char* path;
        const char* folder;
        const char* prefix;
    } folders[] = {
        {"models/a/tris.md2", "models/a", "models/a/"},
        {"models\\a/tris.md2", "models\\a", "models\\a/"},
        {"C:\\game\\tris.md2", "C:\\game", "C:\\game\\"},
        {"tris.md2", "", ""},
        {"/tris.md2", "", "/"},
        {"models/", "models", "models/"},
    };
    for (const auto& c : folders) {
        EXPECT_EQ(folderOf(c.path), c.folder) << c.path;
        EXPECT_EQ(withoutFileName(c.path), c.prefix) << c.path;
    }
}

// With a list of stored names, each name is tried beside and in skins/ before the next name. All
// of them come before the model's own stem.
TEST(SkinLookup, EverySkinNameInOrderThenIconsLeftOutOfTheOnlyPicture)
{
    struct Case {
        const char* what;
        std::vector<std::string> files;  // beside ogro/ogro.md2 unless under skins/
        std::vector<std::string> skinNames;
        const char* expected;  // relative to the model's folder; empty for none
    };
    const std::vector<std::string> eightNames = {"a/s0.pcx", "a/s1.pcx", "a/s2.pcx", "a/s3.pcx",
                                                 "a/s4.pcx", "a/s5.pcx", "a/s6.pcx", "a/s7.pcx"};
    // Two pictures, x.png and y.png, sit beside the model so the lone-picture fallback cannot pick
    // s7 by accident. In the second case skins/s2.tga beats s7.pcx beside, so the order of names
    // outweighs the place.
    const Case cases[] = {
        {"only the eighth skin exists, in skins/", {"skins/s7.pcx", "x.png", "y.png"}, eightNames, "skins/s7.pcx"},
        {"an earlier name wins over a later one", {"s7.pcx", "skins/s2.tga"}, eightNames, "skins/s2.tga"},
        {"a skin and its icon", {"grok.pcx", "grok_i.pcx"}, {"missing.pcx"}, "grok.pcx"},
        {"an icon without its picture counts", {"grok_i.pcx", "other.png"}, {"missing.pcx"}, ""},
        {"a dot-prefixed name", {"body.pcx", "head.pcx"}, {".body"}, "body.pcx"},
        {"skins named before the model's own name",
         {"ogro.pcx", "skins/second.png"},
         {"", "second"},
         "skins/second.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        ASSERT_TRUE(folder.write("ogro/ogro.md2"));
        for (const std::string& file : c.files) {
            ASSERT_TRUE(folder.write("ogro/" + file));
        }
        const SkinSearch search = findSkinFile(folder.at("ogro/ogro.md2"), c.skinNames);
        EXPECT_EQ(search.path, std::string(c.expected).empty() ? "" : folder.at("ogro/" + std::string(c.expected)));
    }
}

// Found names come first, in stored order: gone.pcx is missing and dropped, z.pcx matches
// skins/z.tga, and b matches b.png. After them come the remaining pictures, a.pcx then
// skins/c.bmp. The icon a_i.pcx and font.tga are left out, and no picture appears twice.
TEST(SkinLookup, SkinsToCycleAreTheNamedOnesThenEveryOtherPicture)
{
    TempFolder folder;
    for (const char* file : {"m.md2", "b.png", "a.pcx", "a_i.pcx", "font.tga", "skins/z.tga", "skins/c.bmp"}) {
        ASSERT_TRUE(folder.write(std::string("ogro/") + file));
    }
    const std::vector<std::string> choices =
        listSkinChoices(folder.at("ogro/m.md2"), {"gone.pcx", "players/ogro/z.pcx", "b"});
    const std::vector<std::string> expected = {folder.at("ogro/skins/z.tga"), folder.at("ogro/b.png"),
                                               folder.at("ogro/a.pcx"), folder.at("ogro/skins/c.bmp")};
    EXPECT_EQ(choices, expected);
}

// A screenshot, a thumbnail or a preview saved beside a model is a picture of it, not its skin: the only picture
// beside the model is taken only at the skin size its header gives, read from the picture's header.
TEST(SkinLookup, TheOnlyPictureIsTakenOnlyAtTheSkinSizeTheHeaderGives)
{
    const std::string text = "not a picture";
    // The lambda encodes an all-zero RGBA picture, so only its width and height differ between
    // cases.
    const auto png = [](int width, int height) {
        std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4, 0);
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(encodePng(rgba.data(), width, height, bytes));
        return bytes;
    };
    // Its first 20 bytes hold the 8-byte signature, the IHDR length and type, and the width, but
    // not the height, which gives the cut-inside-the-header case.
    const std::vector<uint8_t> small = png(8, 8);
    struct Case {
        const char* what;
        const char* picture;
        std::vector<uint8_t> bytes;
        // A side of 0 or below counts as unset, and then any size is taken.
        PictureSize headerSkin;
        bool taken;
        // Empty when the picture is taken; otherwise it gives the picture's name and size, or why
        // it could not be measured, against the header's size.
        const char* passedOver;
    };
    const Case cases[] = {
        {"a screenshot at the window's size",
         "shot.png",
         png(640, 480),
         {256, 256},
         false,
         "shot.png is 640x480, the model's skin is 256x256"},
        {"a square thumbnail of another size",
         "sydney-thumb.png",
         png(128, 128),
         {256, 256},
         false,
         "sydney-thumb.png is 128x128, the model's skin is 256x256"},
        {"a picture of the skin's size", "preview.png", png(256, 128), {256, 128}, true, ""},
        // One side alike is not enough: each side is compared.
        {"the skin's width at another height",
         "tall.png",
         png(256, 512),
         {256, 256},
         false,
         "tall.png is 256x512, the model's skin is 256x256"},
        {"the skin's height at another width",
         "wide.png",
         png(512, 256),
         {256, 256},
         false,
         "wide.png is 512x256, the model's skin is 256x256"},
        {"sides the other way round",
         "turned.png",
         png(128, 256),
         {256, 128},
         false,
         "turned.png is 128x256, the model's skin is 256x128"},
        {"a header without a skin size takes any", "shot.png", png(640, 480), {0, 0}, true, ""},
        {"a header with one side unset takes any", "shot.png", png(640, 480), {256, -1}, true, ""},
        {"no picture at all",
         "notes.png",
         std::vector<uint8_t>(text.begin(), text.end()),
         {256, 256},
         false,
         "notes.png cannot be measured (not a picture of a skin format), the model's skin is 256x256"},
        {"a picture cut inside its header",
         "cut.png",
         std::vector<uint8_t>(small.begin(), small.begin() + 20),
         {8, 8},
         false,
         "cut.png cannot be measured (the file ends inside its header), the model's skin is 8x8"},
    };
    // Each case stores only gone.pcx, so gone, sydney and skin all fail and the lone picture is
    // what is judged.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        ASSERT_TRUE(folder.write("m/sydney.md2"));
        ASSERT_TRUE(folder.write(std::string("m/") + c.picture, c.bytes));
        const SkinSearch search =
            findSkinFile(folder.at("m/sydney.md2"), std::vector<std::string>{"gone.pcx"}, folderSource(), c.headerSkin);
        EXPECT_EQ(search.path, c.taken ? folder.at(std::string("m/") + c.picture) : "");
        EXPECT_EQ(search.passedOver, c.passedOver);
        // The passed-over clause follows the list of names tried, in place of the count of other
        // pictures.
        if (!c.taken) {
            EXPECT_EQ(describeSkinSearch(search),
                      std::string("no skin: tried gone, sydney, skin beside the model and in skins/; passed over ") +
                          c.passedOver);
        }
    }
    // A picture found by name is the skin whatever its size: the size rule is the lone picture's alone.
    TempFolder named;
    ASSERT_TRUE(named.write("m/sydney.md2"));
    ASSERT_TRUE(named.write("m/sydney.png", png(640, 480)));
    EXPECT_EQ(findSkinFile(named.at("m/sydney.md2"), std::vector<std::string>{}, folderSource(), {256, 256}).path,
              named.at("m/sydney.png"));
}
