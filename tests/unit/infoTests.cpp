// The --info report on real models and on built ones that show its edge cases, the escaping of text taken
// from a file, the status line and the window title.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "image/skinLookup.h"
#include "model/md2.h"
#include "support/md2Builder.h"
#include "support/testFiles.h"
#include "viewer/texts.h"

namespace {

using ModelPtr = std::unique_ptr<Md2Model, void (*)(Md2Model*)>;

ModelPtr parse(const std::vector<uint8_t>& bytes)
{
    return ModelPtr(parseMd2Model(bytes.data(), bytes.size()), freeMd2Model);
}

std::vector<uint8_t> readBytes(const std::string& path)
{
    // Binary mode keeps the bytes exactly as stored. A path that cannot be opened reads as no
    // bytes, and the size checks in the tests catch that.
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The counts, size and skin names of the report, read straight from the file's header and skin entries.
std::string expectedHeadLines(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // Prints the raw little-endian 32-bit header value in decimal. A negative or nonsensical count
    // therefore appears in the expected text exactly as the report should show it.
    auto field = [&](size_t offset) { return std::to_string(getS32le(bytes, offset)); };
    std::string text = "file: " + path + "\n";
    text += "vertices: " + field(md2Field::numVertices) + "  triangles: " + field(md2Field::numTriangles) +
            "  texcoords: " + field(md2Field::numTexCoords) + "  frames: " + field(md2Field::numFrames) +
            "  skin size: " + field(md2Field::skinWidth) + "x" + field(md2Field::skinHeight) + "\n";
    // The skin count and offset are taken from the file's own header, not from the parsed model.
    // This keeps the expected text independent of the parser under test.
    const int32_t numSkins = getS32le(bytes, md2Field::numSkins);
    const int32_t offsetSkins = getS32le(bytes, md2Field::offsetSkins);
    text += "skins: ";
    if (numSkins == 0) {
        text += "none";
    }
    for (int32_t i = 0; i < numSkins; ++i) {
        // Each skin entry is a fixed 64-byte slot starting at offsetSkins. For example, entry 2
        // starts at offsetSkins + 128.
        const char* entry = reinterpret_cast<const char*>(bytes.data() + offsetSkins + 64 * i);
        // A name ends at the first NUL found within its 64-byte slot. Entries after the first are
        // separated by ", ".
        text += (i > 0 ? ", " : "") + std::string(entry, std::string(entry, 64).find('\0'));
    }
    return text + "\n";
}

TEST(Info, ReportsTheHorseFixture)
{
    SKIP_WITHOUT_FIXTURES();
    const std::string path = std::string(BREVANT_FIXTURES) + "/fixtures/md2/horse.md2";
    const std::vector<uint8_t> bytes = readBytes(path);
    // The MD2 header is seventeen 32-bit fields (68 bytes), so a shorter file could not supply the
    // fields read above.
    ASSERT_GT(bytes.size(), 68u);
    const ModelPtr model = parse(bytes);
    ASSERT_NE(model, nullptr);

    // Twelve frames stand01..stand12 and no skin entries.
    EXPECT_EQ(formatModelInfo(path, *model, nullptr),
              expectedHeadLines(path, bytes) + "animations:\n  stand 0-11 (12)\n");
    // Confirms that the file really has no skin entries, so the comparison above covers the "none"
    // path.
    EXPECT_NE(expectedHeadLines(path, bytes).find("skins: none\n"), std::string::npos);
}

TEST(Info, ReportsTheDolphinFixtureWithTheSkinFound)
{
    SKIP_WITHOUT_FIXTURES();
    const std::string path = std::string(BREVANT_FIXTURES) + "/fixtures/md2/dolphin.md2";
    const std::vector<uint8_t> bytes = readBytes(path);
    ASSERT_GT(bytes.size(), 68u);
    const ModelPtr model = parse(bytes);
    ASSERT_NE(model, nullptr);

    // glide1..glide14 then jump01..jump45: the run ends where the prefix changes.
    EXPECT_EQ(formatModelInfo(path, *model, "skins/dolphin.png"),
              expectedHeadLines(path, bytes) +
                  "skin found: skins/dolphin.png\nanimations:\n  glide 0-13 (14)\n  jump 14-58 (45)\n");
    // md2SkinName returns the entry exactly as stored, directory part included. The skin actually
    // found is only what was handed to formatModelInfo.
    EXPECT_EQ(md2SkinName(*model, 0), "settings/elias1/desktop/frames/dolphin_f.bmp");
}

Md2BuildFrame frameNamed(const std::string& name)
{
    Md2BuildFrame frame;
    frame.name = name;
    // Three vertices per frame, so the triangle {0, 1, 2} used below refers to vertices that exist
    // in every frame.
    frame.vertices = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}};
    return frame;
}

TEST(Info, ShowsBytesFromTheFileOnlyAsPrintableAscii)
{
    Md2Description d;
    // A negative width and a zero height are reported as read ("-4x0"); the model is not refused.
    d.skinWidth = -4;
    d.skinHeight = 0;
    // Sixty-four characters fill the whole slot and leave no terminating NUL. The report and
    // md2SkinName still give all 64.
    const std::string unterminated(64, 's');
    d.skins = {"\x1b]0;owned\x07.pcx", "", unterminated, "caf\xc3\xa9.pcx"};
    d.texCoords = {{0, 0}};
    d.triangles = {{{0, 1, 2}, {0, 0, 0}}};
    // With the trailing digits dropped, the first two names share one prefix and form a single run
    // 0-1. "9" leaves nothing and shows as "(no name)". In "~\x7f", the '~' stays and \x7f becomes
    // '?'.
    d.frames = {frameNamed("\x1b[2J1"), frameNamed("\x1b[2J2"), frameNamed("9"), frameNamed("~\x7f")};
    const ModelPtr model = parse(buildMd2(d));
    ASSERT_NE(model, nullptr);

    // The paths are the user's: UTF-8 stays, control characters do not.
    EXPECT_EQ(formatModelInfo("m\x1b[0m\xc3\xa9.md2", *model, "skins/a\nb.png"),
              "file: m?[0m\xc3\xa9.md2\n"
              "vertices: 3  triangles: 1  texcoords: 1  frames: 4  skin size: -4x0\n"
              "skins: ?]0;owned?.pcx, (empty), " +
                  unterminated +
                  ", caf??.pcx\n"
                  "skin found: skins/a?b.png\n"
                  "animations:\n"
                  "  ?[2J 0-1 (2)\n"
                  "  (no name) 2-2 (1)\n"
                  "  ~? 3-3 (1)\n");
    EXPECT_EQ(md2SkinName(*model, 0), "\x1b]0;owned\x07.pcx");
    // The name getter hands back raw bytes, unescaped and unterminated slot included.
    EXPECT_EQ(md2SkinName(*model, 2), unterminated);
    // Index 4 is past the four entries and -1 is before them; both give an empty string rather
    // than failing.
    EXPECT_EQ(md2SkinName(*model, 4), "");
    EXPECT_EQ(md2SkinName(*model, -1), "");
}

TEST(Info, SaysNoneWithoutSkinsOrFrames)
{
    Md2Description d;
    // An untouched description builds no skins, triangles or frames, but its header still says
    // 64x64. Both lists then read "none", and "animations: none" sits on the same line as its
    // label.
    const ModelPtr model = parse(buildMd2(d));
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(formatModelInfo("empty.md2", *model, nullptr),
              "file: empty.md2\n"
              "vertices: 0  triangles: 0  texcoords: 0  frames: 0  skin size: 64x64\n"
              "skins: none\n"
              "animations: none\n");
    EXPECT_EQ(md2SkinName(*model, 0), "");
}

// One status-line case: the arguments to formatStatusLine and the exact line expected.
struct StatusCase {
    const char* fileName;
    const char* animation;
    int32_t keyframe;
    int32_t runLength;
    const char* skin;
    const char* line;
};

TEST(Info, StatusLineNamesModelAnimationAndSkin)
{
    // Directory parts of both the model and the skin are dropped whether the separator is '/' or
    // '\\'. A run length of 0 gives "no frames", an empty skin gives "no skin", and an empty
    // animation name with frames gives "(no name)".
    const StatusCase cases[] = {
        {"sydney.md2", "run", 3, 6, "", "sydney.md2  run 3/6  no skin"},
        {"models/sydney/tris.md2", "stand", 1, 40, "models/sydney/skins/blue.pcx", "tris.md2  stand 1/40  blue.pcx"},
        {"C:\\games\\ogro.md2", "pain", 4, 4, "C:\\games\\ogro.png", "ogro.md2  pain 4/4  ogro.png"},
        {"empty.md2", "", 0, 0, "", "empty.md2  no frames  no skin"},
        {"digits.md2", "", 2, 3, "", "digits.md2  (no name) 2/3  no skin"},
        {"caf\xc3\xa9.md2", "\x1b[1m", 1, 1, "x\ty.pcx", "caf?.md2  ?[1m 1/1  x?y.pcx"},
        // One '?' per character the font lacks, not per UTF-8 byte: e-grave (2 bytes), a CJK character (3), an
        // emoji (4); the animation comes from the file, byte by byte.
        {"mod\xc3\xa8le \xe4\xb8\xad \xf0\x9f\x98\x80.md2", "\xc3\xa8", 1, 2, "", "mod?le ? ?.md2  ?? 1/2  no skin"},
    };
    // The viewer writes each frame's line over the last one's.
    std::string reused = "the line of the frame before, longer than any below";
    // Each case is checked twice: through the returning form, and through the form that overwrites
    // an existing string.
    for (const StatusCase& c : cases) {
        EXPECT_EQ(formatStatusLine(c.fileName, c.animation, c.keyframe, c.runLength, c.skin), c.line);
        // The reused string starts longer than every expected line, so any leftover tail from the
        // previous contents would fail the comparison below.
        formatStatusLine(reused, c.fileName, c.animation, c.keyframe, c.runLength, c.skin);
        EXPECT_EQ(reused, c.line);
    }
}

TEST(Info, StatusLineAddsTheKeyframesOwnNameAndWhichSkinOfHowMany)
{
    std::string line;
    // StatusDetails adds the keyframe's own name after the count, and "ordinal/count" after the
    // skin name.
    formatStatusLine(line, "grok.md2", "pain_2", 3, 4, "skins/grok.pcx",
                     StatusDetails{.keyframeName = "pain203", .skinOrdinal = 2, .skinCount = 3});
    EXPECT_EQ(line, "grok.md2  pain_2 3/4 pain203  grok.pcx 2/3");
    formatStatusLine(line, "grok.md2", "pain_2", 3, 4, "",
                     StatusDetails{.keyframeName = "pa\tin", .skinOrdinal = 2, .skinCount = 3});
    EXPECT_EQ(line, "grok.md2  pain_2 3/4 pa?in  no skin") << "no skin has no count; the name is made printable";
}

TEST(Info, StatusLineGivesThePlaceOrTheFaultThere)
{
    std::string line;
    // Receives the length of the place part, which is where the line may be split in two.
    size_t breakAt = 0;
    StatusDetails details{.keyframeName = "stand03",
                          .skinOrdinal = 1,
                          .skinCount = 3,
                          .placeName = "models/soldiers/malelight/body.md2",
                          .placeIndex = 12,
                          .placeCount = 859};
    // With a place name and a count above 1, the place name replaces the file name and is followed
    // by "index/count".
    formatStatusLine(line, "pak0.pak/models/soldiers/malelight/body.md2", "stand", 3, 40, "skin.pcx", details,
                     &breakAt);
    EXPECT_EQ(line, "models/soldiers/malelight/body.md2 12/859  stand 3/40 stand03  skin.pcx 1/3");
    // breakAt is 41 here: 34 characters of path plus " 12/859".
    EXPECT_EQ(line.substr(0, breakAt), "models/soldiers/malelight/body.md2 12/859");
    // Alone in its folder, no count; a file that could not be opened, its fault in place of the rest.
    formatStatusLine(line, "a/tris.md2", "stand", 3, 40, "",
                     StatusDetails{.keyframeName = "stand03", .placeIndex = 1, .placeCount = 1}, &breakAt);
    EXPECT_EQ(line, "tris.md2  stand 3/40 stand03  no skin");
    formatStatusLine(line, "a/b.md2", "", 0, 0, "",
                     StatusDetails{.placeIndex = 2, .placeCount = 4, .fault = "not an MD2 \x1b file"});
    EXPECT_EQ(line, "b.md2 2/4  not an MD2 ? file");

    // Two lines where one does not hold it: the place, then the rest; "..." only where one of them still does not.
    const std::string status = "models/soldiers/malelight/body.md2 12/859  stand 3/40 stand03  skin.pcx 1/3";
    // The status string is 75 characters and the split point is 41. The two spaces after the place
    // are dropped when the line becomes two.
    const size_t at = std::string("models/soldiers/malelight/body.md2 12/859").size();
    const struct {
        int32_t maxChars;
        const char* upper;
        const char* lower;
    } cases[] = {
        {200, "", "models/soldiers/malelight/body.md2 12/859  stand 3/40 stand03  skin.pcx 1/3"},
        {int32_t(status.size()), "", "models/soldiers/malelight/body.md2 12/859  stand 3/40 stand03  skin.pcx 1/3"},
        {53, "models/soldiers/malelight/body.md2 12/859", "stand 3/40 stand03  skin.pcx 1/3"},
        {30, "models/soldiers/malelight/b...", "stand 3/40 stand03  skin.pc..."},
    };
    for (const auto& c : cases) {
        // Starts non-empty so the single-line cases show that fitStatusLines clears the upper
        // line.
        std::string upper = "stale";
        std::string lower;
        fitStatusLines(status, at, c.maxChars, upper, lower);
        EXPECT_EQ(upper, c.upper) << c.maxChars;
        EXPECT_EQ(lower, c.lower) << c.maxChars;
    }
    std::string upper;
    std::string lower;
    // A break point of 0 means there is no place part, so the whole line is fitted as the lower
    // line: 2 characters plus "..." in 5.
    fitStatusLines("short line", 0, 5, upper, lower);
    EXPECT_EQ(lower, "sh...") << "without a place to break at, one line";
    EXPECT_EQ(upper, "");
}

// What the lookup passed over, and where the runs came from with their rates.
TEST(Info, ReportsThePicturePassedOverAndTheAnimationList)
{
    Md2Description d;
    // Three frames with one identical name are reported as a single run named "all", covering
    // frames 0-2.
    for (const char* name : {"FRAME 000", "FRAME 000", "FRAME 000"}) {
        Md2BuildFrame frame;
        frame.name = name;
        frame.vertices = {{1, 2, 3, 0}};
        d.frames.push_back(frame);
    }
    const ModelPtr model = parse(buildMd2(d));
    ASSERT_NE(model, nullptr);
    const std::string head =
        "file: body.md2\n"
        "vertices: 1  triangles: 0  texcoords: 0  frames: 3  skin size: 64x64\n"
        "skins: none\n"
        "skin found: none\n";
    // The found-skin text is printed as given, so passing "none" yields "skin found: none".
    EXPECT_EQ(formatModelInfo("body.md2", *model, "none"), head + "animations:\n  all 0-2 (3)\n");
    // Each entry is name, first and last frame (inclusive, so 0-1 counts 2), then a rate. A run
    // given without a rate prints no fps, and 30.0 prints as "30". Runs are listed in the order
    // given, even where they overlap.
    const std::vector<Md2Animation> runs = {{"stand0", 0, 1, 30.0}, {"pain", 2, 2, 7.5}, {"idle", 1, 2}};
    ModelInfoExtras extras;
    extras.skinPassedOver = "shot.png is 640x480, the model's skin is 64x64";
    extras.animationList = "models/body.anm";
    // The supplied runs are listed instead of those derived from frame names. The vector must
    // outlive the formatModelInfo call.
    extras.animations = &runs;
    EXPECT_EQ(formatModelInfo("body.md2", *model, "none", extras),
              head +
                  "skin passed over: shot.png is 640x480, the model's skin is 64x64\n"
                  "animations from: models/body.anm\n"
                  "animations:\n"
                  "  stand0 0-1 (2) 30 fps\n"
                  "  pain 2-2 (1) 7.5 fps\n"
                  "  idle 1-2 (2)\n");
}

TEST(Info, ALineTooLongForTheWindowEndsInDots)
{
    struct Case {
        const char* line;
        int32_t maxChars;
        const char* fitted;
    };
    // A line of exactly maxChars is kept whole. A longer line keeps maxChars - 3 characters plus
    // "...", e.g. 18 gives 15 characters and the dots. Below 3, only as many dots as fit are
    // shown.
    const Case cases[] = {
        {"tris.md2  stand 1/2", 19, "tris.md2  stand 1/2"},
        {"tris.md2  stand 1/2", 18, "tris.md2  stand..."},
        {"abcdef", 4, "a..."},
        {"abcdef", 3, "..."},
        {"abcdef", 1, "."},
        {"abcdef", 0, ""},
        {"", 5, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fitLine(c.line, c.maxChars), c.fitted) << c.line << " in " << c.maxChars;
    }
    // The last character's quad is wider than the pen's step.
    EXPECT_EQ(overlayCharsThatFit(15), 0);
    EXPECT_EQ(overlayCharsThatFit(16), 1);
    EXPECT_EQ(overlayCharsThatFit(27), 1);
    EXPECT_EQ(overlayCharsThatFit(28), 2);
    EXPECT_EQ(overlayCharsThatFit(320), 26);
}

// Bytes that are not UTF-8 still take one '?' each, and never swallow the characters after them.
TEST(Info, NamesAreDecodedAsUtf8OneCharacterAtATime)
{
    // Each valid UTF-8 character becomes one '?', and each byte that cannot start or continue a
    // valid sequence becomes its own '?'. The ASCII byte after a cut-short sequence is still
    // shown.
    const std::pair<const char*, const char*> names[] = {
        {"plain.md2", "plain.md2"},
        {"\xc3\xa9t\xc3\xa9", "?t?"},
        {"\xe9t\xe9", "?t?"},                     // Latin-1 bytes, not UTF-8
        {"a\xc3", "a?"},                          // cut short at the end
        {"\xe4\xb8x", "??x"},                     // cut short before an ASCII letter
        {"\xc0\xaf", "??"},                       // an overlong '/'
        {"\xed\xa0\x80", "???"},                  // a surrogate
        {"\xf4\x90\x80\x80", "????"},             // past U+10FFFF
        {"\x80\xbf.pcx", "??.pcx"},               // stray continuations
        {"tab\tnew\nline\x7f", "tab?new?line?"},  // control characters
    };
    for (const auto& [name, shown] : names) {
        EXPECT_EQ(printableName(name), shown) << name;
    }
    // Characters that have a one-byte Latin-1 form become that byte; any other character becomes
    // one '?'.
    EXPECT_EQ(latin1FromUtf8("mod\xc3\xa8le \xe4\xb8\xad.md2 - Brevant"), "mod\xe8le ?.md2 - Brevant");
    // The first two characters stay as their single bytes. Each of the last three inputs gives one
    // '?'.
    EXPECT_EQ(latin1FromUtf8("\xc2\xa0\xc3\xbf\xc4\x80\xc2\x85\xe9"), "\xa0\xff???");
}

TEST(Info, WindowTitleIsTheFileNameAndTheProgram)
{
    EXPECT_EQ(windowTitleFor("sydney.md2"), "sydney.md2 - Brevant");
    // Only the last path component is kept. '/' and '\\' both separate components, and UTF-8 in
    // the name is left as is.
    EXPECT_EQ(windowTitleFor("models/players/sydney.md2"), "sydney.md2 - Brevant");
    EXPECT_EQ(windowTitleFor("C:\\models\\a b\\\xc3\xa9t\xc3\xa9.md2"), "\xc3\xa9t\xc3\xa9.md2 - Brevant");
    EXPECT_EQ(windowTitleFor("mixed\\dir/last.md2"), "last.md2 - Brevant");
    // A path ending in a separator has an empty last component, so the title is the program name
    // alone.
    EXPECT_EQ(windowTitleFor("folder/"), "Brevant");
}

}  // namespace
