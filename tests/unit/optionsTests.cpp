// The viewer's command line: every option's effect, every usage fault with the line it prints, and the exit
// code each outcome leads to.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/md2Builder.h"
#include "support/testModel.h"
#include "viewer/options.h"

namespace {

// One row of the table below. The argument list holds only what follows the program's own name:
// the first row's lone "models/ogro.md2" is read as the model. The label becomes the test's name,
// and messagePart and check say what else is tested about the outcome.
struct OptionsCase {
    const char* label;
    std::vector<std::string> args;
    // The outcome parseOptions must report for these arguments; fault is short for a usage fault.
    OptionsAction action;
    // What exitCodeFor must turn the outcome into. Across the table that is 0 for run, info, help,
    // version and check, and 2 for every usage fault.
    int exitCode;
    // The usage fault's line must contain this; for other actions the message is checked elsewhere.
    const char* messagePart;
    // Null where only the outcome and message matter, as in the help, version and fault rows.
    // Otherwise it is called with the options parseOptions filled, whatever the action.
    std::function<void(const ViewerOptions&)> check;
};

// The state an empty argument list leaves. Every field that another row sets is pinned here, so a
// row's lambda only needs to look at what its own arguments change.
void defaults(const ViewerOptions& o)
{
    EXPECT_EQ(o.modelPath, "");
    EXPECT_EQ(o.skinPath, "");
    EXPECT_EQ(o.skinIndex, 0);
    EXPECT_FALSE(o.noSkin);
    EXPECT_FALSE(o.hasFrame);
    EXPECT_TRUE(o.md2.keyframes.animations.empty());
    // fps is a double and is compared exactly. 10.0 is exact in binary, so no tolerance is needed;
    // the same holds for 2.5, 5.0 and 1000.0 below.
    EXPECT_EQ(o.md2.keyframes.fps, 10.0);
    EXPECT_EQ(o.view.yaw, 30.0f);
    EXPECT_EQ(o.view.pitch, 20.0f);
    EXPECT_EQ(o.weaponPath, "");
    EXPECT_EQ(o.width, 640);
    EXPECT_EQ(o.height, 480);
    EXPECT_EQ(o.screenshotPath, "");
    // Compared with the named constant rather than a number, so this row follows whatever default
    // the options header declares.
    EXPECT_EQ(o.maxFrameRate, viewerDefaultFrameRate);
    EXPECT_FALSE(o.background.transparent);
    // The background is checked only through the sum of its three channels, alongside its not
    // being transparent.
    EXPECT_EQ(o.background.red + o.background.green + o.background.blue, 0);
    EXPECT_FALSE(o.info);
}

using names = std::vector<std::string>;

// Short names for the two actions most rows expect, to keep the table's rows on few lines.
const OptionsAction run = OptionsAction::run;
const OptionsAction fault = OptionsAction::usageFault;

// Order inside each args list matters. Rows test that "--" ends option parsing, that a later value
// replaces an earlier one while --anim accumulates, that the first of help and version wins, and
// that a usage fault anywhere beats help or version. Each label must stay unique once its
// punctuation is mapped to underscores, or the instantiation below fails.
const OptionsCase optionsCases[] = {
    {"nothing", {}, run, 0, "", defaults},
    {"model", {"models/ogro.md2"}, run, 0, "", [](auto& o) { EXPECT_EQ(o.modelPath, "models/ogro.md2"); }},
    {"lone dash is a model", {"-"}, run, 0, "", [](auto& o) { EXPECT_EQ(o.modelPath, "-"); }},
    {"dash model after --", {"--", "-x.md2"}, run, 0, "", [](auto& o) { EXPECT_EQ(o.modelPath, "-x.md2"); }},
    {"option-like model after --",
     {"--fps", "5", "--", "--info"},
     run,
     0,
     "",
     [](auto& o) {
         // After "--", "--info" is only a name, so it becomes the model path and info stays false.
         // The --fps given before the "--" still takes effect.
         EXPECT_EQ(o.modelPath, "--info");
         EXPECT_FALSE(o.info);
         EXPECT_EQ(o.md2.keyframes.fps, 5.0);
     }},
    {"skin",
     {"--skin", "a b/é.pcx", "m.md2"},
     run,
     0,
     "",
     [](auto& o) {
         // The path is kept byte for byte, with its space and its non-ASCII letter, since it is a
         // single argument.
         EXPECT_EQ(o.skinPath, "a b/é.pcx");
         EXPECT_EQ(o.modelPath, "m.md2");
     }},
    {"skin with equals keeps later equals",
     {"--skin=x=y.png"},
     run,
     0,
     "",
     [](auto& o) { EXPECT_EQ(o.skinPath, "x=y.png"); }},
    {"skin starting with dashes through equals",
     {"--skin=--odd.pcx"},
     run,
     0,
     "",
     [](auto& o) { EXPECT_EQ(o.skinPath, "--odd.pcx"); }},
    {"skin starting with one dash",
     {"--skin", "-odd.pcx"},
     run,
     0,
     "",
     [](auto& o) { EXPECT_EQ(o.skinPath, "-odd.pcx"); }},
    {"skin index",
     {"--skin-index", "3"},
     run,
     0,
     "",
     [](auto& o) {
         // hasSkinIndex marks that an index was given. An explicit 0 is therefore told apart from
         // the default: the skinless-model test below refuses "--skin-index 0" but accepts no
         // option at all.
         EXPECT_EQ(o.skinIndex, 3);
         EXPECT_TRUE(o.hasSkinIndex);
     }},
    {"skin index zero", {"--skin-index=0"}, run, 0, "", [](auto& o) { EXPECT_EQ(o.skinIndex, 0); }},
    {"no skin", {"--no-skin"}, run, 0, "", [](auto& o) { EXPECT_TRUE(o.noSkin); }},
    {"frame whole",
     {"--frame", "12"},
     run,
     0,
     "",
     [](auto& o) {
         // hasFrame does the same for frames, so "--frame 0" in the next rows still counts as a
         // chosen frame.
         EXPECT_TRUE(o.hasFrame);
         EXPECT_EQ(o.frame, 12.0);
     }},
    {"frame fraction",
     {"--frame=10.25"},
     run,
     0,
     "",
     [](auto& o) {
         EXPECT_TRUE(o.hasFrame);
         // The frame is a double, so a point between keyframes can be asked for. 10.25 is exact in
         // binary, which is why an exact compare works here.
         EXPECT_EQ(o.frame, 10.25);
     }},
    {"frame zero", {"--frame", "0"}, run, 0, "", [](auto& o) { EXPECT_TRUE(o.hasFrame); }},
    {"anim", {"--anim", "run"}, run, 0, "", [](auto& o) { EXPECT_EQ(o.md2.keyframes.animations, names{"run"}); }},
    {"anims repeated and split by commas",
     {"--anim", "run,pain", "--anim=Armature|Walk"},
     run,
     0,
     "",
     [](auto& o) {
         // Commas split one value into names, and repeated --anim options append in command-line
         // order. A '|' inside a name is kept as part of it.
         EXPECT_EQ(o.md2.keyframes.animations, (names{"run", "pain", "Armature|Walk"}));
     }},
    {"fps fraction", {"--fps", "2.5"}, run, 0, "", [](auto& o) { EXPECT_EQ(o.md2.keyframes.fps, 2.5); }},
    {"fps at the cap", {"--fps=1000"}, run, 0, "", [](auto& o) { EXPECT_EQ(o.md2.keyframes.fps, 1000.0); }},
    {"view straight on",
     {"--view", "0,0"},
     run,
     0,
     "",
     [](auto& o) {
         // Zero is accepted for both angles; the default of 30 and 20 is not kept once --view is
         // given.
         EXPECT_EQ(o.view.yaw, 0.0f);
         EXPECT_EQ(o.view.pitch, 0.0f);
     }},
    {"view at the limits",
     {"--view=-360,-90"},
     run,
     0,
     "",
     [](auto& o) {
         // The limits are inclusive: yaw -360 and pitch -90 are accepted. The fault rows below
         // refuse 361 for yaw and 91 for pitch.
         EXPECT_EQ(o.view.yaw, -360.0f);
         EXPECT_EQ(o.view.pitch, -90.0f);
     }},
    {"view fractions", {"--view", "12.5,7.25"}, run, 0, "", [](auto& o) { EXPECT_EQ(o.view.pitch, 7.25f); }},
    {"weapon", {"--weapon", "w_shotgun.md2"}, run, 0, "", [](auto& o) { EXPECT_EQ(o.weaponPath, "w_shotgun.md2"); }},
    {"game dir",
     {"--game-dir", "baseq2", "models/tank/tris.md2"},
     run,
     0,
     "",
     [](auto& o) {
         // The game folder and the model are separate settings, and giving one does not alter the
         // other.
         EXPECT_EQ(o.gameDir, "baseq2");
         EXPECT_EQ(o.modelPath, "models/tank/tris.md2");
     }},
    {"size",
     {"--size", "800x600"},
     run,
     0,
     "",
     [](auto& o) {
         // Width and height come from either side of the cross in WxH.
         EXPECT_EQ(o.width, 800);
         EXPECT_EQ(o.height, 600);
     }},
    {"size capital X and limits",
     {"--size=1X16384"},
     run,
     0,
     "",
     [](auto& o) {
         // A capital X is also taken as the cross. 1 and 16384 are the inclusive bounds; the fault
         // rows refuse 0x600 and 800x16385.
         EXPECT_EQ(o.width, 1);
         EXPECT_EQ(o.height, 16384);
     }},
    {"screenshot", {"--screenshot", "out.png"}, run, 0, "", [](auto& o) { EXPECT_EQ(o.screenshotPath, "out.png"); }},
    {"later value wins",
     {"--fps", "5", "--fps", "20"},
     run,
     0,
     "",
     [](auto& o) { EXPECT_EQ(o.md2.keyframes.fps, 20.0); }},
    {"later file wins, each --anim kept",
     {"--skin", "a.png", "--weapon", "w1.md2", "--anim", "run", "--screenshot", "a.png", "--skin=b.png", "--weapon",
      "w2.md2", "--anim=pain", "--screenshot", "b.tga"},
     run,
     0,
     "",
     [](auto& o) {
         // For file options the last one given wins: b.png over a.png, w2.md2 over w1.md2, b.tga
         // over a.png. The mixed "--skin=" and "--skin" spellings count the same.
         EXPECT_EQ(o.skinPath, "b.png");
         EXPECT_EQ(o.weaponPath, "w2.md2");
         // --anim is the exception: both values are kept, in order.
         EXPECT_EQ(o.md2.keyframes.animations, (names{"run", "pain"}));
         EXPECT_EQ(o.screenshotPath, "b.tga");
     }},
    {"screenshot formats by extension",
     {"--screenshot", "shots/Out.JPEG"},
     run,
     0,
     "",
     [](auto& o) { EXPECT_EQ(o.screenshotPath, "shots/Out.JPEG"); }},
    {"info",
     {"m.md2", "--info"},
     OptionsAction::info,
     0,
     "",
     [](auto& o) {
         // --info is recorded as a flag and also selects the info action, and the model named
         // before it is still kept.
         EXPECT_TRUE(o.info);
         EXPECT_EQ(o.modelPath, "m.md2");
     }},
    {"help", {"--help"}, OptionsAction::help, 0, "", nullptr},
    {"version", {"m.md2", "--version"}, OptionsAction::version, 0, "", nullptr},
    {"short help", {"-h"}, OptionsAction::help, 0, "", nullptr},
    {"short version", {"-V", "m.md2"}, OptionsAction::version, 0, "", nullptr},
    {"first of help and version", {"--version", "-h"}, OptionsAction::version, 0, "", nullptr},

    {"unknown option", {"--bogus"}, fault, 2, "unknown option '--bogus'", nullptr},
    {"unknown option with value", {"--bogus=1"}, fault, 2, "unknown option '--bogus'", nullptr},
    {"unknown short option", {"-x"}, fault, 2, "unknown option '-x'", nullptr},
    {"fault before help", {"--bogus", "--help"}, fault, 2, "unknown option '--bogus'", nullptr},
    {"fault after help", {"--help", "--bogus"}, fault, 2, "unknown option '--bogus'", nullptr},
    {"fault after version", {"--version", "--bogus"}, fault, 2, "unknown option '--bogus'", nullptr},
    {"fault after short version", {"-V", "--fps", "0"}, fault, 2, "--fps needs", nullptr},
    {"conflict after help", {"-h", "--no-skin", "--skin", "a.pcx"}, fault, 2, "--skin and --no-skin", nullptr},
    {"short help with a value", {"-h=1"}, fault, 2, "--help takes no value", nullptr},
    {"screenshot of no known format", {"--screenshot", "x.gif"}, fault, 2, "not 'x.gif'", nullptr},
    {"screenshot without extension", {"--screenshot", "shot"}, fault, 2, ".png, .jpg, .jpeg, .bmp or .tga", nullptr},
    {"screenshot dot in folder only", {"--screenshot", "a.png/shot"}, fault, 2, "--screenshot needs", nullptr},
    {"info and screenshot", {"--info", "--screenshot", "a.png"}, fault, 2, "--info and --screenshot", nullptr},
    {"prefix of an option", {"--sk", "a.pcx"}, fault, 2, "unknown option '--sk'", nullptr},
    {"missing value at end", {"m.md2", "--skin"}, fault, 2, "--skin needs a value", nullptr},
    {"missing value before option", {"--skin", "--no-skin"}, fault, 2, "--skin needs a value", nullptr},
    {"empty value", {"--weapon="}, fault, 2, "--weapon needs a value", nullptr},
    {"empty separate value", {"--anim", ""}, fault, 2, "--anim needs a value", nullptr},
    {"switch given a value", {"--no-skin=yes"}, fault, 2, "--no-skin takes no value", nullptr},
    {"frame rate flat out",
     {"--max-frame-rate", "0"},
     run,
     0,
     "",
     [](const ViewerOptions& o) { EXPECT_EQ(o.maxFrameRate, 0); }},
    {"frame rate capped",
     {"--max-frame-rate=60"},
     run,
     0,
     "",
     [](const ViewerOptions& o) { EXPECT_EQ(o.maxFrameRate, 60); }},
    {"frame rate negative", {"--max-frame-rate", "-1"}, fault, 2, "--max-frame-rate needs a whole number", nullptr},
    {"frame rate fraction", {"--max-frame-rate", "59.9"}, fault, 2, "--max-frame-rate needs a whole number", nullptr},
    {"frame rate too high", {"--max-frame-rate", "1001"}, fault, 2, "from 0 to 1000", nullptr},
    {"background colour",
     {"--background", "#20a0Ff"},
     run,
     0,
     "",
     [](const ViewerOptions& o) {
         // Hex digits are read without regard to case, so "Ff" gives 0xff.
         EXPECT_EQ(o.background.red, 0x20);
         EXPECT_EQ(o.background.green, 0xa0);
         EXPECT_EQ(o.background.blue, 0xff);
         EXPECT_FALSE(o.background.transparent);
     }},
    {"background transparent",
     {"--background=transparent"},
     run,
     0,
     "",
     [](const ViewerOptions& o) { EXPECT_TRUE(o.background.transparent); }},
    {"background without hash", {"--background", "203040"}, fault, 2, "--background needs #RRGGBB", nullptr},
    {"background short", {"--background", "#fff"}, fault, 2, "--background needs #RRGGBB", nullptr},
    {"background not hex", {"--background", "#12345g"}, fault, 2, "not '#12345g'", nullptr},
    {"background a name", {"--background", "black"}, fault, 2, "--background needs #RRGGBB", nullptr},
    {"size without cross", {"--size", "800"}, fault, 2, "--size needs WxH, like 800x600, not '800'", nullptr},
    {"size missing height", {"--size", "800x"}, fault, 2, "--size needs WxH", nullptr},
    {"size signed", {"--size", "-800x600"}, fault, 2, "--size needs WxH", nullptr},
    {"size with spaces", {"--size", "800 x 600"}, fault, 2, "--size needs WxH", nullptr},
    {"size zero", {"--size", "0x600"}, fault, 2, "from 1 to 16384, not '0x600'", nullptr},
    {"size too large", {"--size", "800x16385"}, fault, 2, "from 1 to 16384", nullptr},
    {"size beyond int", {"--size", "99999999999x2"}, fault, 2, "from 1 to 16384", nullptr},
    {"anim empty", {"--anim", ""}, fault, 2, "--anim needs", nullptr},
    {"anim empty between commas", {"--anim", "run,,pain"}, fault, 2, "split by commas, not 'run,,pain'", nullptr},
    {"anim trailing comma", {"--anim", "run,"}, fault, 2, "--anim needs animation names", nullptr},
    {"sheet of two anims",
     {"--sheet", "s.png", "--anim", "run,pain"},
     fault,
     2,
     "--sheet draws one animation",
     nullptr},
    {"fps zero", {"--fps", "0"}, fault, 2, "--fps needs a number above 0", nullptr},
    {"fps negative", {"--fps", "-3"}, fault, 2, "--fps needs a number above 0", nullptr},
    {"fps infinite", {"--fps", "inf"}, fault, 2, "--fps", nullptr},
    {"fps not a number", {"--fps", "nan"}, fault, 2, "--fps", nullptr},
    {"fps above the cap", {"--fps", "1000.5"}, fault, 2, "at most 1000", nullptr},
    {"fps trailing text", {"--fps", "10fps"}, fault, 2, "not '10fps'", nullptr},
    {"fps overflows double", {"--fps", "1e999"}, fault, 2, "--fps", nullptr},
    {"view one angle", {"--view", "30"}, fault, 2, "--view needs YAW,PITCH in degrees", nullptr},
    {"view pitch past straight down", {"--view", "30,91"}, fault, 2, "not '30,91'", nullptr},
    {"view yaw past a turn", {"--view", "361,0"}, fault, 2, "--view needs", nullptr},
    {"view not a number", {"--view", "30,nan"}, fault, 2, "--view needs", nullptr},
    {"view three angles", {"--view", "1,2,3"}, fault, 2, "--view needs", nullptr},
    {"view with spaces", {"--view", "30, 20"}, fault, 2, "--view needs", nullptr},
    {"skin index negative", {"--skin-index", "-1"}, fault, 2, "--skin-index needs a whole number", nullptr},
    {"skin index fraction", {"--skin-index", "1.5"}, fault, 2, "--skin-index needs a whole number", nullptr},
    {"skin index plus sign", {"--skin-index", "+1"}, fault, 2, "--skin-index", nullptr},
    {"skin index beyond int", {"--skin-index", "3000000000"}, fault, 2, "--skin-index", nullptr},
    {"frame negative", {"--frame", "-1"}, fault, 2, "--frame needs a keyframe number from 0 up", nullptr},
    {"frame not a number", {"--frame", "ten"}, fault, 2, "not 'ten'", nullptr},
    {"frame infinite", {"--frame", "inf"}, fault, 2, "--frame", nullptr},
    {"skin and no skin", {"--no-skin", "--skin", "a.pcx"}, fault, 2, "--skin and --no-skin", nullptr},
    {"frame and anim", {"--anim", "run", "--frame", "2"}, fault, 2, "--frame and --anim", nullptr},
    {"two models", {"a.md2", "b.md2"}, fault, 2, "one model at most, but both 'a.md2' and 'b.md2'", nullptr},
    {"two models across --", {"a.md2", "--", "b.md2"}, fault, 2, "one model at most", nullptr},
    {"empty model name", {""}, fault, 2, "empty", nullptr},
    {"export takes several models, before or after it",
     {"a.md2", "--export", "out/", "b.md2", "c.md2"},
     run,
     0,
     "",
     [](auto& o) {
         // With --export, several models are allowed, before or after it. modelPath holds the
         // first of them.
         EXPECT_EQ(o.exportPath, "out/");
         EXPECT_EQ(o.modelPath, "a.md2");
         // modelPaths lists every model in command-line order, including the one given before
         // --export.
         EXPECT_EQ(o.modelPaths, (std::vector<std::string>{"a.md2", "b.md2", "c.md2"}));
     }},
    {"export with info", {"--export", "a.glb", "--info"}, fault, 2, "--export cannot be used with --info", nullptr},
    {"export with screenshot", {"--screenshot", "a.png", "--export=a.glb"}, fault, 2, "with --screenshot", nullptr},
    {"export with weapon",
     {"--export", "a.glb", "--weapon", "w.md2"},
     fault,
     2,
     "cannot be used with --weapon",
     nullptr},
    {"export without a value", {"--export"}, fault, 2, "--export needs a value", nullptr},
    {"check takes several models, folders and archives",
     {"a.md2", "--check", "maps/", "pak0.pak", "--json"},
     OptionsAction::check,
     0,
     "",
     [](auto& o) {
         // --check takes folders and archives as paths too, and --json may follow it.
         EXPECT_TRUE(o.check);
         EXPECT_TRUE(o.json);
         EXPECT_EQ(o.modelPaths, (std::vector<std::string>{"a.md2", "maps/", "pak0.pak"}));
     }},
    {"check alone", {"--check"}, OptionsAction::check, 0, "", [](auto& o) { EXPECT_TRUE(o.modelPaths.empty()); }},
    {"check under a game folder",
     {"--check", "--game-dir", "baseq2"},
     OptionsAction::check,
     0,
     "",
     [](auto& o) { EXPECT_EQ(o.gameDir, "baseq2"); }},
    {"check for some engines",
     {"--check", "--target=kmquake2,quake2-gl", "m.md2"},
     OptionsAction::check,
     0,
     "",
     [](auto& o) {
         // One bit per engine, shifted by the engine's enum value. Shift binds tighter than |, so
         // this reads as (1 << kmquake2) | (1 << quake2Gl). The two comma-split names give exactly
         // those two bits.
         EXPECT_EQ(o.targetEngines, 1u << uint32_t(Md2EngineId::kmquake2) | 1u << uint32_t(Md2EngineId::quake2Gl));
     }},
    {"check for an unknown engine", {"--check", "--target", "q2pro,quake3"}, fault, 2, "not 'quake3'", nullptr},
    {"check for an empty engine", {"--check", "--target", "q2pro,"}, fault, 2, "among quake2-gl, quake2-soft", nullptr},
    {"targets without check",
     {"--target", "q2pro", "m.md2"},
     fault,
     2,
     "--target goes with --check or an MD2 export",
     nullptr},
    {"info as JSON", {"--json", "--info", "m.md2"}, OptionsAction::info, 0, "", [](auto& o) { EXPECT_TRUE(o.json); }},
    {"check with info", {"--check", "--info"}, fault, 2, "--check cannot be used with --info", nullptr},
    {"check with export", {"--export", "a.glb", "--check"}, fault, 2, "--check cannot be used with --export", nullptr},
    {"check with screenshot", {"--check", "--screenshot", "a.png"}, fault, 2, "with --screenshot", nullptr},
    {"check with sheet", {"--check", "--sheet", "a.png"}, fault, 2, "with --sheet", nullptr},
    {"check with thumbnail", {"--check", "--thumbnail", "64", "m.md2", "t.png"}, fault, 2, "with --thumbnail", nullptr},
    {"check with a skin", {"--check", "--skin", "a.pcx"}, fault, 2, "with --skin", nullptr},
    {"check with a frame", {"--check", "--frame", "2"}, fault, 2, "with --frame", nullptr},
    {"check with a weapon", {"--check", "--weapon", "w.md2"}, fault, 2, "with --weapon", nullptr},
    {"check given a value", {"--check=yes"}, fault, 2, "--check takes no value", nullptr},
    {"md2 export with the maker's options",
     {"--export", "out.md2", "--height", "56", "--skin-size", "320X200", "--skin-name", "models/x/skin.pcx",
      "--palette", "colormap.pcx", "--shared-box", "--fps", "5", "--anim", "run", "x.glb"},
     run,
     0,
     "",
     [](auto& o) {
         // The format comes from the ".md2" extension of the export path. The maker's options are
         // accepted only because that format is MD2.
         EXPECT_EQ(exportFormatOf(o), ExportFormat::md2);
         EXPECT_EQ(o.md2.height, 56.0);
         EXPECT_EQ(o.md2.skinWidth, 320);
         // "320X200" shows that --skin-size, like --size, takes a capital X.
         EXPECT_EQ(o.md2.skinHeight, 200);
         EXPECT_EQ(o.md2.write.skinName, "models/x/skin.pcx");
         EXPECT_EQ(o.md2.palettePath, "colormap.pcx");
         EXPECT_TRUE(o.md2.write.sharedBox);
     }},
    {"folder of glTF and OBJ makes MD2",
     {"--export", "out/", "--scale", "2.5", "a.glb", "b.GLTF", "c.obj"},
     run,
     0,
     "",
     [](auto& o) {
         // For a folder export the format is chosen from the inputs: glTF and OBJ files, whatever
         // their case, give MD2. The next row's MD2 and .pak inputs give glb, and mixing the two
         // kinds needs --format.
         EXPECT_EQ(exportFormatOf(o), ExportFormat::md2);
         EXPECT_EQ(o.md2.scale, 2.5);
     }},
    {"folder of MD2 makes glb",
     {"--export", "out/", "a.md2", "b.pak"},
     run,
     0,
     "",
     [](auto& o) { EXPECT_EQ(exportFormatOf(o), ExportFormat::glb); }},
    {"folder with --format",
     {"--export", "out/", "--format", "md2", "--shared-box", "a.md2"},
     run,
     0,
     "",
     [](auto& o) { EXPECT_EQ(exportFormatOf(o), ExportFormat::md2); }},
    {"folder of both kinds",
     {"--export", "out/", "a.md2", "b.glb"},
     fault,
     2,
     "say --format md2 or --format glb",
     nullptr},
    {"format without export", {"--format", "md2", "a.glb"}, fault, 2, "--format goes with --export", nullptr},
    {"format unknown",
     {"--export", "out/", "--format", "fbx", "a.glb"},
     fault,
     2,
     "--format needs glb, obj or md2",
     nullptr},
    {"format against the file",
     {"--export", "a.glb", "--format", "md2", "a.md2"},
     fault,
     2,
     "--format names another format",
     nullptr},
    {"maker option in the viewer", {"--height", "56", "a.md2"}, fault, 2, "--height goes with an MD2 export", nullptr},
    // A glTF or OBJ model is shown as the MD2 the export would make, so it takes the maker's options.
    {"maker option viewing a glb",
     {"--height", "56", "--shared-box", "--screenshot", "s.png", "a.glb"},
     run,
     0,
     "",
     [](auto& o) { EXPECT_EQ(o.md2.height, 56.0); }},
    {"maker options viewing an obj, one against the other",
     {"--height", "56", "--scale", "2", "a.obj"},
     fault,
     2,
     "--scale and --height cannot be used together",
     nullptr},
    {"maker option with a glb export",
     {"--export", "a.glb", "--shared-box", "a.md2"},
     fault,
     2,
     "--shared-box goes with an MD2 export",
     nullptr},
    {"maker option with check",
     {"--check", "--palette", "c.pcx"},
     fault,
     2,
     "--check cannot be used with --palette",
     nullptr},
    {"scale of zero",
     {"--export", "a.md2", "--scale", "0", "a.glb"},
     fault,
     2,
     "--scale needs a number above 0",
     nullptr},
    {"height not a number",
     {"--export", "a.md2", "--height", "tall", "a.glb"},
     fault,
     2,
     "--height needs a number above 0",
     nullptr},
    {"scale and height",
     {"--export", "a.md2", "--scale", "2", "--height", "56", "a.glb"},
     fault,
     2,
     "--scale and --height cannot be used together",
     nullptr},
    {"skin size without a cross",
     {"--export", "a.md2", "--skin-size", "256", "a.glb"},
     fault,
     2,
     "--skin-size needs WxH",
     nullptr},
    {"skin size of zero",
     {"--export", "a.md2", "--skin-size", "0x64", "a.glb"},
     fault,
     2,
     "--skin-size needs WxH",
     nullptr},
    {"skin size too large",
     {"--export", "a.md2", "--skin-size", "4097x64", "a.glb"},
     fault,
     2,
     "--skin-size needs WxH",
     nullptr},
    {"skin name too long",
     {"--export", "a.md2", "--skin-name", std::string(64, 'n'), "a.glb"},
     fault,
     2,
     "--skin-name needs at most 63 bytes",
     nullptr},
    {"skin name of no skin format",
     {"--export", "a.md2", "--skin-name", "models/a/skin.jpg", "a.glb"},
     fault,
     2,
     "--skin-name needs a .pcx, .tga or .png name",
     nullptr},
    {"game path climbing out",
     {"--export", "a.md2", "--game-path", "../models/a", "a.glb"},
     fault,
     2,
     "--game-path needs the game's folder",
     nullptr},
    {"game path outside an md2 export",
     {"--game-path", "models/a", "a.md2"},
     fault,
     2,
     "--game-path goes with",
     nullptr},
    {"force without an export", {"--force", "a.md2"}, fault, 2, "--force goes with --export", nullptr},
    {"force with check", {"--check", "--force", "a.md2"}, fault, 2, "--check cannot be used with --force", nullptr},
    {"game path and force in an md2 export",
     {"--export", "a.md2", "--game-path", "models\\a\\", "--force", "a.glb"},
     run,
     0,
     "",
     [](auto& o) {
         // The game path is normalised: backslashes become slashes and the trailing separator is
         // dropped, so "models\\a\\" becomes "models/a".
         EXPECT_EQ(o.gamePath, "models/a");
         EXPECT_TRUE(o.force);
     }},
    {"palette not a pcx",
     {"--export", "a.md2", "--palette", "colormap.png", "a.glb"},
     fault,
     2,
     "--palette needs an 8-bit .pcx",
     nullptr},
    {"md2 export with a frame", {"--export", "a.md2", "--frame", "3", "a.glb"}, fault, 2, "no --frame", nullptr},
    {"md2 export with a skin", {"--export", "a.md2", "--skin", "s.pcx", "a.glb"}, fault, 2, "no --skin", nullptr},
    {"json alone", {"--json", "m.md2"}, fault, 2, "--json goes with --info or --check", nullptr},
    {"json with a picture",
     {"--json", "--screenshot", "a.png"},
     fault,
     2,
     "--json goes with --info or --check",
     nullptr},
};

// An empty fixture, needed only so TEST_P and INSTANTIATE_TEST_SUITE_P have a type to attach the
// table to.
class OptionsTable : public testing::TestWithParam<OptionsCase> {};

TEST_P(OptionsTable, ParsesToItsOutcome)
{
    const OptionsCase& c = GetParam();
    // A fresh ViewerOptions for each row, so nothing set by an earlier row can satisfy a later
    // row's check.
    ViewerOptions options;
    // parseOptions fills the options it is given by reference. It returns the action together with
    // any message, whether help or version text or a fault.
    const OptionsOutcome outcome = parseOptions(c.args, options);
    EXPECT_EQ(outcome.action, c.action) << outcome.message;
    // The exit code is taken from the whole outcome, so this checks exitCodeFor's mapping as well
    // as the parse.
    EXPECT_EQ(exitCodeFor(outcome), c.exitCode);
    if (c.action == OptionsAction::usageFault) {
        // Only faults are checked for their message here. A fragment is enough, so the rest of the
        // wording may change without breaking rows.
        EXPECT_NE(outcome.message.find(c.messagePart), std::string::npos) << outcome.message;
        // A usage fault must be a single line; any newline in the message fails the row.
        EXPECT_EQ(outcome.message.find('\n'), std::string::npos) << "a fault is one line: " << outcome.message;
    }
    // The check runs for every row that has one, including the info and check actions, and not
    // only for run.
    if (c.check) {
        c.check(options);
    }
}

// gtest accepts only letters, digits and underscores in parameter names. Every other character of
// the label becomes '_', so "skin index zero" becomes "skin_index_zero". Two labels that map alike
// would make the names collide.
INSTANTIATE_TEST_SUITE_P(Options, OptionsTable, testing::ValuesIn(optionsCases),
                         [](const testing::TestParamInfo<OptionsCase>& info) {
                             std::string name;
                             for (const char* c = info.param.label; *c; ++c) {
                                 // The cast to unsigned char keeps std::isalnum defined for bytes
                                 // above 127, such as those of a UTF-8 letter.
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             }
                             return name;
                         });

TEST(Options, HelpAndVersionCarryTheirText)
{
    ViewerOptions options;
    // The help message must be the usage text exactly, not a shortened form.
    EXPECT_EQ(parseOptions({"--help"}, options).message, usageText());
    const OptionsOutcome version = parseOptions({"--version"}, options);
    EXPECT_EQ(version.message, versionText());
    // rfind(prefix, 0) == 0 is a starts-with test: the version text must begin with the program's
    // name and a space.
    EXPECT_EQ(version.message.rfind("brevant ", 0), 0u);
}

TEST(Options, UsageDocumentsEveryOptionAndTheKeys)
{
    const std::string usage = usageText();
    // The first line of the usage names the program, its options and the single model argument.
    EXPECT_EQ(usage.rfind("usage: brevant [OPTIONS] [MODEL]\n", 0), 0u);
    // Each entry is looked for with two spaces before it and one after it, as the start of a usage
    // line with text following.
    for (const char* option : {"--skin FILE",
                               "--skin-index N",
                               "--no-skin",
                               "--frame F",
                               "--anim NAME",
                               "--fps N",
                               "--weapon FILE",
                               "--view YAW,PITCH",
                               "--size WxH",
                               "--max-frame-rate N",
                               "--background COLOR",
                               "--screenshot FILE",
                               "--export FILE",
                               "--format FORMAT",
                               "--scale S",
                               "--height H",
                               "--skin-size WxH",
                               "--skin-name NAME",
                               "--palette FILE",
                               "--shared-box",
                               "--info",
                               "--check",
                               "--json",
                               "-h, --help",
                               "-V, --version"}) {
        // So an option that is only mentioned inside another option's description does not count.
        // "-h, --help" also fixes the order of the short and long spellings.
        EXPECT_NE(usage.find(std::string("  ") + option + " "), std::string::npos) << option;
    }
    // The viewer's keys and mouse actions must appear in the usage too. "L " keeps its trailing
    // space so it does not match an "L" inside some other word.
    for (const char* key : {"Space", "Page Up", "F12", "Esc", "Home", "wheel", "[ / ]", "L "}) {
        EXPECT_NE(usage.find(key), std::string::npos) << key;
    }
    // The usage ends in a newline, so printing it leaves the terminal at the start of a fresh
    // line.
    EXPECT_EQ(usage.back(), '\n');
}

}  // namespace

namespace {

// Three skin names and the runs stand 0-1 and Run 2-4.
ModelPtr threeSkinModel()
{
    // The built model has three skins and five keyframes of a single default vertex each. Only
    // names and counts matter to these tests.
    Md2Description d;
    d.skins = {"a.pcx", "b.pcx", "c.pcx"};
    Md2BuildFrame frame;
    frame.vertices = {Md2BuildVertex{}};
    // The tests expect these names to be found as two runs, "stand" at 0-1 and "Run" at 2-4, which
    // is the list the fault messages print.
    for (const char* name : {"stand01", "stand02", "Run1", "Run2", "Run3"}) {
        frame.name = name;
        d.frames.push_back(frame);
    }
    // parseModel may refuse the bytes, so every caller asserts the result is not null before using
    // it.
    return parseModel(buildMd2(d));
}

struct ModelOptionsCase {
    std::vector<std::string> args;
    const char* faultPart;  // empty: the options suit the model
};

TEST(ModelOptions, AreCheckedAgainstTheModelRead)
{
    ModelPtr model = threeSkinModel();
    ASSERT_NE(model, nullptr);
    // With three skins, 2 is the last valid index and 3 is the first refused one. With five
    // keyframes, 4 is accepted but 4.5 lies past the last keyframe. "run" and "STAND" match "Run"
    // and "stand" regardless of case.
    const ModelOptionsCase cases[] = {
        {{}, ""},
        {{"--skin-index", "2"}, ""},
        {{"--skin-index", "3"}, "--skin-index 3 is outside m.md2's skin names (it has 3, 0-2)"},
        {{"--skin-index", "99"}, "--skin-index 99 is outside m.md2's skin names (it has 3, 0-2)"},
        {{"--frame", "4"}, ""},
        {{"--frame", "4.5"}, "--frame 4.5 is outside m.md2's keyframes (0-4)"},
        {{"--anim", "run"}, ""},
        {{"--anim", "STAND"}, ""},
        {{"--anim", "walk"}, "no animation \"walk\" in m.md2; its animations: stand, Run"},
    };
    for (const ModelOptionsCase& c : cases) {
        ViewerOptions options;
        // Every case must parse to a plain run, so that only modelOptionsFault decides its result.
        ASSERT_EQ(parseOptions(c.args, options).action, OptionsAction::run);
        // The model is passed as "models/m.md2", but every expected message says "m.md2", so the
        // fault names the file without its folder.
        const std::string fault = modelOptionsFault(options, *model, findAnimations(*model), "models/m.md2");
        // The trace reads args[0] and args[1], so every case other than the empty one must carry
        // exactly an option and its value.
        SCOPED_TRACE(c.args.empty() ? std::string("no options") : c.args[0] + " " + c.args[1]);
        EXPECT_EQ(fault, c.faultPart);
    }
}

// A run names the checks it makes and their order: the window's frame first, an export's --anim first and --frame
// for OBJ alone; a check not named is not made.
TEST(ModelOptions, EachRunMakesItsOwnChecksInItsOwnOrder)
{
    ModelPtr model = threeSkinModel();
    ASSERT_NE(model, nullptr);
    // Set by hand: the command line takes --frame and --anim apart, but a caller may ask about both.
    ViewerOptions options;
    options.hasFrame = true;
    options.frame = 9;
    options.hasSkinIndex = true;
    options.skinIndex = 5;
    options.md2.keyframes.animations = {"walk"};
    const std::string frameFault = "--frame 9 is outside m.md2's keyframes (0-4)";
    const std::string skinFault = "--skin-index 5 is outside m.md2's skin names (it has 3, 0-2)";
    const std::string animationFault = "no animation \"walk\" in m.md2; its animations: stand, Run";
    const std::vector<Md2Animation> runs = findAnimations(*model);
    // With no check list given, the frame is checked first, and only the first fault found is
    // returned, though the skin index and animation are wrong too.
    EXPECT_EQ(modelOptionsFault(options, *model, runs, "m.md2"), frameFault);
    // A given list sets the order: animation before frame reports the animation.
    EXPECT_EQ(modelOptionsFault(options, *model, runs, "m.md2", {OptionCheck::animation, OptionCheck::frame}),
              animationFault);
    // A skin index check placed first is reported before the frame.
    EXPECT_EQ(modelOptionsFault(options, *model, runs, "m.md2", {OptionCheck::skinIndex, OptionCheck::frame}),
              skinFault);
    // An empty list of runs is printed as "none" in the animation fault.
    EXPECT_EQ(modelOptionsFault(options, *model, {}, "m.md2", {OptionCheck::animation}),
              "no animation \"walk\" in m.md2; its animations: none");
    // An empty check list makes no checks, so even these bad options give no fault.
    EXPECT_EQ(modelOptionsFault(options, *model, runs, "m.md2", {}), "");
}

// A model without skins or keyframes (negative counts included) refuses any index and any frame, and says so.
TEST(ModelOptions, AModelWithoutSkinsOrFramesRefusesAnyIndexOrFrame)
{
    // Each count is written over the header after building, and parseModel must still accept the
    // model. A negative count, down to INT32_MIN, is then treated as having no skins or frames.
    for (const int32_t count : {0, -1, INT32_MIN}) {
        SCOPED_TRACE(count);
        Md2Description d;
        d.skins = {"a.pcx"};
        Md2BuildFrame frame;
        frame.vertices = {Md2BuildVertex{}};
        d.frames = {frame};
        std::vector<uint8_t> bytes = buildMd2(d);
        // Overwrites the little-endian 32-bit header fields in place, leaving the built skin and
        // frame data after them untouched.
        putS32le(bytes, md2Field::numSkins, count);
        putS32le(bytes, md2Field::numFrames, count);
        ModelPtr model = parseModel(bytes);
        ASSERT_NE(model, nullptr);
        ViewerOptions options;
        // An explicit index of 0 is refused here, with a message saying the model has no skin
        // names.
        ASSERT_EQ(parseOptions({"--skin-index", "0"}, options).action, OptionsAction::run);
        EXPECT_EQ(modelOptionsFault(options, *model, findAnimations(*model), "m.md2"),
                  "--skin-index 0 is outside m.md2's skin names (it has none)");
        ViewerOptions framed;
        ASSERT_EQ(parseOptions({"--frame", "0"}, framed).action, OptionsAction::run);
        EXPECT_EQ(modelOptionsFault(framed, *model, findAnimations(*model), "m.md2"),
                  "--frame 0 is outside m.md2's keyframes (it has no keyframes)");
        // With no options the default index is not marked as given, so a skinless model is not a
        // fault.
        ViewerOptions plain;
        EXPECT_EQ(modelOptionsFault(plain, *model, findAnimations(*model), "m.md2"), "")
            << "the default index names no skin, and is no fault";
    }
}

TEST(ModelOptions, AnimationsAreFoundWithoutCase)
{
    const std::vector<Md2Animation> animations = {{"stand", 0, 1}, {"Run", 2, 4}, {"run", 5, 6}};
    // The lookup ignores case and returns the index of the first match: "RUN" finds "Run" at 1
    // before "run" at 5.
    EXPECT_EQ(findAnimationNamed(animations, "RUN"), 1) << "the first run of that name";
    EXPECT_EQ(findAnimationNamed(animations, "Stand"), 0);
    // Only whole names match: the prefix "stan" finds nothing and gives -1, as does any name
    // searched in an empty list.
    EXPECT_EQ(findAnimationNamed(animations, "stan"), -1);
    EXPECT_EQ(findAnimationNamed({}, "stand"), -1);
}

TEST(PictureFormat, ComesFromTheExtensionWithoutCase)
{
    // Only the extension after the last dot of the final path part counts, with either slash as a
    // separator. "jpg" and "jpeg" both give jpeg. "a.png.part", a path with no dot ("png") and an
    // empty extension ("a.") give none.
    const std::pair<const char*, PictureFormat> cases[] = {
        {"a.png", PictureFormat::png},       {"a.PNG", PictureFormat::png},       {"a.jpg", PictureFormat::jpeg},
        {"a.b/c.Jpeg", PictureFormat::jpeg}, {"a.bmp", PictureFormat::bmp},       {"a.tga", PictureFormat::tga},
        {"a.gif", PictureFormat::none},      {"png", PictureFormat::none},        {"a.png/b", PictureFormat::none},
        {"a.png\\b", PictureFormat::none},   {"a.png.part", PictureFormat::none}, {"a.", PictureFormat::none},
    };
    for (const auto& [path, format] : cases) {
        EXPECT_EQ(pictureFormatFor(path), format) << path;
    }
}

}  // namespace
