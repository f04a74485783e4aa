// Archives as file sources: one archive read by name without case, paths running through an archive on disk, a
// game folder's override order, the models listed in path order, and the skin found at the archive's root.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "files/archiveSource.h"
#include "image/skinLookup.h"
#include "support/archiveBuilder.h"
#include "support/tempFolder.h"

namespace {

constexpr uint64_t cap = 1u << 20;

// Gives a file's bytes as text, or on a fault the fault's text in angle brackets, so each check
// compares one string whether the read worked or not; the fault goes to faultOut only when one is
// given.
std::string readText(const FileSource& source, const std::string& name, FileReadFault* faultOut = nullptr)
{
    FileBytes file;
    FileReadFault fault;
    if (!readSourceFile(source, name, cap, file, fault)) {
        if (faultOut != nullptr) {
            *faultOut = fault;
        }
        return "<" + std::string(fault.text) + ">";
    }
    return std::string(reinterpret_cast<const char*>(file.bytes.get()), file.size);
}

// Six entries, with the folder of the ogre model spelt "Ogre" in one entry and "ogre" in another;
// the deflate flag only matters to the ZIP builder, as the PAK below is always built from
// entries(false).
std::vector<ArchiveBuildEntry> entries(bool deflate)
{
    return {{"models/tank/tris.md2", textBytes("tank model"), deflate, ""},
            {"models/tank/skin.pcx", textBytes("tank skin"), deflate, ""},
            {"models/Ogre/Tris.MD2", textBytes("ogre model"), deflate, ""},
            // The same folder spelt otherwise: listed once, as the directory first spells it.
            {"models/ogre/skin.pcx", textBytes("ogre skin"), deflate, ""},
            {"players/male/tris.md2", textBytes("male model"), deflate, ""},
            {"pics/colormap.pcx", textBytes("colours"), deflate, ""}};
}

TEST(ArchiveSource, ReadsByNameWithoutCaseEitherSeparatorAndListsFolders)
{
    TempFolder folder;
    // Three runs: a PAK, a stored ZIP and a deflated ZIP; the PAK with deflate set is skipped, as
    // it would repeat the PAK run.
    for (const bool zip : {false, true}) {
        for (const bool deflate : {false, true}) {
            if (!zip && deflate) {
                continue;
            }
            SCOPED_TRACE(zip ? (deflate ? "zip deflated" : "zip stored") : "pak");
            const std::string path = folder.at(zip ? "a.pk3" : "a.pak");
            ASSERT_TRUE(
                folder.write(zip ? "a.pk3" : "a.pak", zip ? buildZip(entries(deflate)) : buildPak(entries(false))));
            std::string reason;
            std::unique_ptr<OpenArchive> archive = openArchive(path, reason);
            ASSERT_TRUE(archive) << reason;
            const FileSource source = archiveSource(*archive);

            EXPECT_EQ(readText(source, "models/tank/tris.md2"), "tank model");
            // Capitals and backslashes still find the entry written as "models/tank/skin.pcx".
            EXPECT_EQ(readText(source, "MODELS\\TANK\\SKIN.PCX"), "tank skin");
            // Asked in lower case, the entry stored as "models/Ogre/Tris.MD2" is found.
            EXPECT_EQ(readText(source, "models/ogre/tris.md2"), "ogre model");
            FileReadFault fault;
            EXPECT_EQ(readText(source, "models/nope.md2", &fault), "<cannot open: no such file in the archive>");
            EXPECT_EQ(fault.kind, FileReadFaultKind::cannotOpen);

            // Against the cap: refused with the entry's size, before it is read.
            FileBytes file;
            // "tank model" is 10 bytes, over the cap of 4, so the read fails as tooLarge and the
            // fault carries the entry's size of 10.
            EXPECT_FALSE(readSourceFile(source, "models/tank/tris.md2", 4, file, fault));
            EXPECT_EQ(fault.kind, FileReadFaultKind::tooLarge);
            EXPECT_EQ(fault.fileSize, 10u);

            std::vector<SourceEntry> listed;
            // Only what lies directly under models shows: Ogre, spelt as the earlier entry spells
            // it, and tank, each once though the ogre folder has two spellings.
            ASSERT_TRUE(listSourceFolder(source, "models/", listed));
            ASSERT_EQ(listed.size(), 2u);
            EXPECT_EQ(listed[0].name, "Ogre");
            EXPECT_TRUE(listed[0].folder);
            EXPECT_EQ(listed[1].name, "tank");
            // The same vector is passed again and two entries are expected, not four, so each
            // listing replaces what the vector held; here tank's two files, neither of them a
            // folder.
            ASSERT_TRUE(listSourceFolder(source, "Models\\Tank", listed));
            ASSERT_EQ(listed.size(), 2u);
            EXPECT_FALSE(listed[0].folder);
            // A folder with nothing under it lists as a failure rather than as an empty folder.
            EXPECT_FALSE(listSourceFolder(source, "models/none", listed));

            // Only the .md2 entries, sorted by path, the ogre model keeping the archive's
            // spelling; the .pcx entries are left out.
            EXPECT_EQ(modelsUnder(source, ""), (std::vector<std::string>{"models/Ogre/Tris.MD2", "models/tank/tris.md2",
                                                                         "players/male/tris.md2"}));
        }
    }
}

TEST(ArchiveSource, TheStartOfAnEntryReadsNoFurtherThanAsked)
{
    // 5000 bytes of values i * 31 % 251, so a start taken from the wrong place, or inflated
    // wrongly, shows as a mismatch.
    std::vector<uint8_t> long_(5000);
    for (size_t i = 0; i < long_.size(); ++i) {
        long_[i] = static_cast<uint8_t>(i * 31 % 251);
    }
    for (const bool deflate : {false, true}) {
        SCOPED_TRACE(deflate ? "deflated" : "stored");
        const std::vector<uint8_t> zip =
            buildZip({{"a.md2", long_, deflate, ""}, {"b.md2", textBytes("ab"), deflate, ""}});
        const ArchiveBytes bytes{zip.data(), zip.size()};
        const ArchiveReader reader = archiveReaderOverBytes(bytes);
        ArchiveDirectory directory;
        ArchiveFault fault;
        ASSERT_TRUE(readArchiveDirectory(reader, directory, fault)) << fault.text;
        FileBytes start;
        // Asks for 68 bytes of entry 0; the stored and the deflated run must both give exactly 68,
        // equal to the data's first 68 bytes.
        ASSERT_TRUE(readArchiveEntryStart(reader, directory, 0, 68, start, fault)) << fault.text;
        ASSERT_EQ(start.size, 68u);
        EXPECT_TRUE(std::equal(long_.begin(), long_.begin() + 68, start.bytes.get()));
        // Shorter than asked: the whole entry.
        ASSERT_TRUE(readArchiveEntryStart(reader, directory, 1, 68, start, fault)) << fault.text;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(start.bytes.get()), start.size), "ab");
    }
}

TEST(ArchiveSource, OpenRefusesWithTheReaderReason)
{
    TempFolder folder;
    ASSERT_TRUE(folder.write("text.pak", textBytes("just some text, no archive")));
    std::vector<uint8_t> cut = buildPak(entries(false));
    // Dropping the last 10 bytes leaves the directory's recorded place reaching past the file's
    // end, the reason checked below.
    cut.resize(cut.size() - 10);
    ASSERT_TRUE(folder.write("cut.pak", cut));
    std::string reason;
    EXPECT_FALSE(openArchive(folder.at("missing.pak"), reason));
    // rfind at position 0 checks that the reason starts with "cannot open: "; the rest comes from
    // the system.
    EXPECT_EQ(reason.rfind("cannot open: ", 0), 0u) << reason;
    EXPECT_FALSE(openArchive(folder.at("text.pak"), reason));
    EXPECT_NE(reason.find("not an archive"), std::string::npos) << reason;
    EXPECT_FALSE(openArchive(folder.at("cut.pak"), reason));
    EXPECT_EQ(reason, "directory past the end of the file");
}

TEST(ArchivePaths, PathsRunThroughArchivesOnDisk)
{
    TempFolder folder;
    // The PAK sits among loose model files and a text file in one folder on disk.
    ASSERT_TRUE(folder.write("game/pak0.pak", buildPak(entries(false))));
    ASSERT_TRUE(folder.write("game/loose/tris.md2", textBytes("loose")));
    ASSERT_TRUE(folder.write("game/loose/other.md2", textBytes("other")));
    ASSERT_TRUE(folder.write("game/note.txt", textBytes("not an archive")));
    ArchivePaths paths;
    const FileSource source = archivePathSource(paths);
    const std::string pak = folder.at("game/pak0.pak");

    // A path running into an archive is the archive file's own path, a separator, then the entry's
    // name.
    EXPECT_EQ(readText(source, pak + "/models/tank/tris.md2"), "tank model");
    EXPECT_EQ(readText(source, pak + "\\Models\\Tank\\Skin.pcx"), "tank skin");
    EXPECT_EQ(readText(source, folder.at("game/loose/tris.md2")), "loose");
    // Two reads through pak0.pak opened it once; the read of the loose file added no archive.
    EXPECT_EQ(paths.open.size(), 1u);  // opened once, kept open

    FileReadFault fault;
    const std::string note = folder.at("game/note.txt");
    // A file that is not an archive, used as if it were one, fails with its own path and the
    // opening's reason.
    EXPECT_EQ(readText(source, note + "/tris.md2", &fault), "<" + note + ": not an archive (neither PAK nor ZIP)>");

    std::vector<SourceEntry> listed;
    // The PAK's path taken as a folder lists its top level: models, players and pics.
    ASSERT_TRUE(listSourceFolder(source, pak, listed));
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].name, "models");
    ASSERT_TRUE(listSourceFolder(source, pak + "/models/tank", listed));
    EXPECT_EQ(listed.size(), 2u);

    std::string root;
    // The root is the archive's path with a slash, the prefix the full path of each of its entries
    // starts with.
    EXPECT_TRUE(sourceArchiveRoot(source, pak + "/models/tank/tris.md2", root));
    EXPECT_EQ(root, pak + "/");
    EXPECT_FALSE(sourceArchiveRoot(source, folder.at("game/loose/tris.md2"), root));

    EXPECT_EQ(modelsUnder(source, pak).front(), pak + "/models/Ogre/Tris.MD2");
    // Tab's list: the whole archive for a model inside one, the folder's models for a loose one.
    EXPECT_EQ(neighbourModels(source, pak + "/models/tank/tris.md2").size(), 3u);
    // For a loose model the neighbours are the .md2 files in its folder on disk, sorted by name.
    EXPECT_EQ(neighbourModels(source, folder.at("game/loose/tris.md2")),
              (std::vector<std::string>{folder.at("game/loose/other.md2"), folder.at("game/loose/tris.md2")}));
    EXPECT_TRUE(isArchiveFile(pak));
    EXPECT_FALSE(isArchiveFile(note));
    EXPECT_FALSE(isArchiveFile(folder.at("game")));
}

TEST(GameFolder, PaksThenPk3sInNameOrderThenLooseFilesLaterOverridingEarlier)
{
    TempFolder folder;
    // Name order without case: PAK0 before pak1 before pak10; every .pak before any .pk3.
    ASSERT_TRUE(folder.write("base/pak1.pak", buildPak({{"models/a.md2", textBytes("pak1 a"), false, ""},
                                                        {"models/b.md2", textBytes("pak1 b"), false, ""},
                                                        {"models/c.md2", textBytes("pak1 c"), false, ""},
                                                        {"models/d.md2", textBytes("pak1 d"), false, ""}})));
    // PAK0 is written after pak1, so the order seen below comes from sorting the names, not from
    // the order the files were made.
    ASSERT_TRUE(folder.write("base/PAK0.pak", buildPak({{"models/a.md2", textBytes("pak0 a"), false, ""},
                                                        {"models/e.md2", textBytes("pak0 e"), false, ""}})));
    ASSERT_TRUE(folder.write("base/pak10.pak", buildPak({{"models/b.md2", textBytes("pak10 b"), false, ""}})));
    // The .pk3 spells c's path with capitals and deflates it, and stores its b; both must win over
    // every .pak.
    ASSERT_TRUE(folder.write("base/aaa.pk3", buildZip({{"Models/C.md2", textBytes("pk3 c"), true, ""},
                                                       {"models/b.md2", textBytes("pk3 b"), false, ""}})));
    ASSERT_TRUE(folder.write("base/models/d.md2", textBytes("loose d")));
    ASSERT_TRUE(folder.write("base/models/b.md2", textBytes("loose b")));

    GameFolder game;
    std::string faultPath;
    std::string reason;
    ASSERT_TRUE(openGameFolder(folder.at("base"), game, faultPath, reason)) << faultPath << ": " << reason;
    // Four archives: PAK0, pak1, pak10 and aaa.pk3; the loose files are not among them.
    ASSERT_EQ(game.archives.size(), 4u);
    const FileSource source = gameFolderSource(game);

    EXPECT_EQ(readText(source, "models/a.md2"), "pak1 a");   // pak1 after PAK0
    EXPECT_EQ(readText(source, "models/b.md2"), "loose b");  // loose files over every archive
    EXPECT_EQ(readText(source, "models/c.md2"), "pk3 c");    // a .pk3 over every .pak, names without case
    EXPECT_EQ(readText(source, "models/d.md2"), "loose d");
    // Only PAK0 holds e, found though asked in capitals.
    EXPECT_EQ(readText(source, "MODELS/E.MD2"), "pak0 e");
    FileReadFault fault;
    // A name in no archive and not on disk fails with the game folder's own reason.
    EXPECT_EQ(readText(source, "models/z.md2", &fault), "<cannot open: no such file in the game folder>");

    // One search path: each model once, the archives themselves not among the files.
    EXPECT_EQ(modelsUnder(source, "").size(), 5u);
    std::vector<SourceEntry> top;
    // Listing the search path's top shows only models: the .pak and .pk3 files are not entries of
    // it.
    ASSERT_TRUE(listSourceFolder(source, "", top));
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0].name, "models");

    // An archive in the folder that is not one stops the opening, naming it.
    ASSERT_TRUE(folder.write("base/pak2.pak", textBytes("broken")));
    EXPECT_FALSE(openGameFolder(folder.at("base"), game, faultPath, reason));
    EXPECT_EQ(faultPath, folder.at("base") + "/pak2.pak");
    // Only "not a" is checked, which both "not an archive" and "not a ZIP" contain.
    EXPECT_NE(reason.find("not a"), std::string::npos) << reason;
    // A folder that does not exist fails with that folder itself as faultPath.
    EXPECT_FALSE(openGameFolder(folder.at("nowhere"), game, faultPath, reason));
    EXPECT_EQ(faultPath, folder.at("nowhere"));
}

TEST(ArchiveSkins, TheFullPathFromTheArchiveRootComesFirstThenBesideTheModel)
{
    TempFolder folder;
    // root.pak holds the skin at the full path the model names, in other capitals, beside an
    // unrelated file next to the model.
    ASSERT_TRUE(folder.write("root.pak", buildPak({{"models/x/tris.md2", textBytes("m"), false, ""},
                                                   {"models/x/beside.pcx", textBytes("b"), false, ""},
                                                   {"skins/Shared/Body.PCX", textBytes("s"), false, ""}})));
    // beside.pak has no skins folder, only a body.pcx next to the model, which the stem of the
    // skin's name matches.
    ASSERT_TRUE(folder.write("beside.pak", buildPak({{"models/x/tris.md2", textBytes("m"), false, ""},
                                                     {"models/x/body.pcx", textBytes("b"), false, ""}})));
    ArchivePaths paths;
    const FileSource source = archivePathSource(paths);
    const std::string root = folder.at("root.pak");
    // The path found keeps the folders as they were asked and the file's name as the archive
    // spells it, "Body.PCX".
    EXPECT_EQ(findSkinFile(root + "/models/x/tris.md2", "skins/shared/body.pcx", source).path,
              root + "/skins/shared/Body.PCX");
    // Not at the root: the lookup beside the model inside the archive, by the name's stem.
    const std::string beside = folder.at("beside.pak");
    EXPECT_EQ(findSkinFile(beside + "/models/x/tris.md2", "skins/shared/body.pcx", source).path,
              beside + "/models/x/body.pcx");

    // In a game's search path the root is the path's own.
    GameFolder game;
    std::string faultPath;
    std::string reason;
    ASSERT_TRUE(folder.write("game/pak0.pak", buildPak({{"models/x/tris.md2", textBytes("m"), false, ""},
                                                        {"skins/body.pcx", textBytes("s"), false, ""}})));
    ASSERT_TRUE(openGameFolder(folder.at("game"), game, faultPath, reason));
    // In a game folder names are relative to the search path, so the skin's full name is found
    // just as it stands.
    EXPECT_EQ(findSkinFile("models/x/tris.md2", "skins/body.pcx", gameFolderSource(game)).path, "skins/body.pcx");
}

}  // namespace
