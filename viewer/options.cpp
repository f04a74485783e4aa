// Viewer mode's command line into ViewerOptions; see options.h.
// Each option is one row of optionRows, usage line included, so withdrawing an option is deleting its row.
#include "viewer/options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <utility>

#include "base/names.h"
#include "base/platform.h"
#include "base/readDouble.h"
#include "model/md2Engines.h"
#include "viewer/md2SkinPlace.h"
#include "viewer/texts.h"

// The build passes the project's version, so it is written in one place only.
#ifndef BREVANT_VERSION
#error "BREVANT_VERSION is defined by the build from the project's version"
#endif

namespace {

// Each side of the window from --size is capped here. readSides reports anything larger, or digits
// too many for int32, as out of range.
constexpr int32_t maxWindowSide = 16384;
// Far beyond any display's refresh; it only keeps a typo like 1e9 from making the clock meaningless.
constexpr double maxFps = 1000.0;
// An MD2 skin's sides and its name's room (64 bytes with the closing zero).
constexpr int32_t maxMd2SkinSide = 4096;
// Used twice: as --skin-name's own length limit, and as the bound that keeps --game-path short
// enough for a skin name built on it.
constexpr size_t maxMd2SkinName = 63;

// Empty when the value was applied, else the usage fault. help and version say so through action.
using OptionHandler = std::string (*)(const std::string& value, ViewerOptions& options, OptionsAction& action);

// One row per option. findRow looks rows up by name, parseOptions decides from valueName whether
// to take a value, and buildUsage prints the rows in table order.
struct OptionRow {
    const char* name;       // with its leading dashes
    const char* shortName;  // "-h", or nullptr
    // Also the word that the usage line and the "needs a value" fault print after the option, as
    // in "--skin FILE".
    const char* valueName;  // nullptr: a switch that takes no value
    const char* help;
    OptionHandler apply;
};

// Faults wrap the value in single quotes, so an empty or spaced value stays visible: "not 'ten'".
std::string quoted(std::string_view text)
{
    return "'" + std::string(text) + "'";
}

// The whole of text as a finite double, read as from_chars reads it: without the locale, unlike strtod.
bool parseNumber(const std::string& text, double& value)
{
    // The whole text must be read: for "10x" reading stops at 'x', so stop differs from end and
    // the parse fails. The finiteness test refuses "inf" and "nan".
    const char* end = text.data() + text.size();
    const auto [stop, status] = readDouble(text.data(), end, value);
    return status == std::errc{} && stop == end && std::isfinite(value);
}

// The whole of text as a decimal int32 without sign.
bool parseCount(std::string_view text, int32_t& value)
{
    // from_chars would take a leading '-' into a signed int32, so a first character that is not a
    // digit is refused up front: "-1" and " 5" both fail.
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return false;
    }
    const char* end = text.data() + text.size();
    // Digits beyond int32's range make from_chars report an error, which fails like a partial
    // read.
    const auto [stop, status] = std::from_chars(text.data(), end, value);
    return status == std::errc{} && stop == end;
}

// WxH, as --size and --skin-size take it: digits, an x (either case), digits, each side from 1 up to max. Digits
// that overflow int32 are out of range like any other large side.
enum class SidesRead { sides, notWxH, outOfRange };
SidesRead readSides(const std::string& value, int32_t max, int32_t& width, int32_t& height)
{
    // The first x or X splits the sides: "800x600" gives "800" and "600". "800x600x2" leaves
    // "600x2" on the right, which is not all digits.
    const size_t cross = value.find_first_of("xX");
    const std::string_view text(value);
    const auto allDigits = [](std::string_view part) {
        return !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos;
    };
    // This first test tells a wrong shape (notWxH) from a right shape with bad numbers, so each
    // caller can word its own fault.
    if (cross == std::string::npos || !allDigits(text.substr(0, cross)) || !allDigits(text.substr(cross + 1))) {
        return SidesRead::notWxH;
    }
    // "0x600" and "99999999999x1" pass the digit test but end up here as outOfRange. The second
    // does so because parseCount fails on overflow.
    if (!parseCount(text.substr(0, cross), width) || !parseCount(text.substr(cross + 1), height) || width < 1 ||
        height < 1 || width > max || height > max) {
        return SidesRead::outOfRange;
    }
    return SidesRead::sides;
}

// The path is stored as given; nothing here checks that the image exists or reads.
std::string applySkin(const std::string& value, ViewerOptions& options, OptionsAction&)
{
    options.skinPath = value;
    return {};
}

std::string applySkinIndex(const std::string& value, ViewerOptions& options, OptionsAction&)
{
    // parseCount refuses a sign, so a negative index is a usage fault. Whether the index exists is
    // checked against the model in modelOptionsFault.
    if (!parseCount(value, options.skinIndex)) {
        return "--skin-index needs a whole number from 0 up, not " + quoted(value);
    }
    // The flag records that the option was given, since the conflict checks and modelOptionsFault
    // must tell an explicit 0 from none.
    options.hasSkinIndex = true;
    return {};
}

std::string applyNoSkin(const std::string&, ViewerOptions& options, OptionsAction&)
{
    options.noSkin = true;
    return {};
}

std::string applyFrame(const std::string& value, ViewerOptions& options, OptionsAction&)
{
    double frame = 0.0;
    // Fractions are kept, since 10.25 is a blend. The upper end depends on the model and is
    // checked in modelOptionsFault.
    if (!parseNumber(value, frame) || frame < 0.0) {
        return "--frame needs a keyframe number from 0 up, like 10 or 10.25, not " + quoted(value);
    }
    options.hasFrame = true;
    options.frame = frame + 0.0;  // -0 becomes 0
    return {};
}

// Repeated, or several names split by commas: each is one run of an MD2 export, in the order named.
std::string applyAnim(const std::string& value, ViewerOptions& options, OptionsAction&)
{
    // Appends, so "--anim stand --anim run" and "--anim stand,run" both leave stand then run.
    std::vector<std::string>& names = options.md2.keyframes.animations;
    for (size_t start = 0;;) {
        // find returns npos past the last name, and min turns that into the value's end, so the
        // last name is taken like the others. For "stand,run": comma 5 gives "stand" and start 6,
        // then comma 9 gives "run" and the loop ends.
        const size_t comma = std::min(value.find(',', start), value.size());
        // This catches an empty name: a leading comma (",run"), two in a row ("a,,b"), or a
        // trailing one ("a," leaves start at the end, where comma equals start). Names pushed
        // before it stay, but the fault ends the whole parse.
        if (comma == start) {
            return "--anim needs animation names, one or several split by commas, not " + quoted(value);
        }
        names.push_back(value.substr(start, comma - start));
        if (comma == value.size()) {
            return {};
        }
        start = comma + 1;
    }
}

std::string applyFps(const std::string& value, ViewerOptions& options, OptionsAction&)
{
    double fps = 0.0;
    // parseNumber has already refused NaN and infinities. Zero and negatives are refused here
    // along with anything above maxFps.
    if (!parseNumber(value, fps) || fps <= 0.0 || fps > maxFps) {
        return "--fps needs a number above 0 and at most 1000, like 10, not " + quoted(value);
    }
    options.md2.keyframes.fps = fps;
    return {};
}

std::string applyView(const std::string& value, ViewerOptions& options, OptionsAction&)
{
    // Only the first comma splits: "30,20,5" leaves "20,5" for pitch, which parseNumber refuses as
    // not wholly read.
    const size_t comma = value.find(',');
    double yaw = 0.0;
    double pitch = 0.0;
    if (comma == std::string::npos || !parseNumber(value.substr(0, comma), yaw) ||
        !parseNumber(value.substr(comma + 1), pitch) || std::fabs(yaw) > 360.0 || std::fabs(pitch) > 90.0) {
        return "--view needs YAW,PITCH in degrees, like 30,20 (yaw -360 to 360, pitch -90 to 90), not " + quoted(value);
    }
    // Adding 0.0 turns a given -0 into +0, as in applyFrame.
    options.view = {float(yaw + 0.0), float(pitch + 0.0)};
    options.hasView = true;
    return {};
}

std::string applyWeapon(const std::string& value, ViewerOptions& options, OptionsAction&)
{
    options.weaponPath = value;
    return {};
}

std::string applyGameDir(const std::string& value, ViewerOptions& options, OptionsAction&)
{
    options.gameDir = value;
    return {};
}

std::string applySize(const std::string& value, ViewerOptions& options, OptionsAction&)
{
    int32_t width = 0;
    int32_t height = 0;
    // The same reader serves --size and --skin-size; only the bound and the wording differ.
    const SidesRead read = readSides(value, maxWindowSide, width, height);
    if (read == SidesRead::notWxH) {
        return "--size needs WxH, like 800x600, not " + quoted(value);
    }
    if (read == SidesRead::outOfRange) {
        return "--size needs a width and height from 1 to 16384, not " + quoted(value);
    }
    options.width = width;
    options.height = height;
    options.hasSize = true;
    return {};
}

std::string applyMaxFrameRate(const std::string& value, ViewerOptions& options, OptionsAction&)
{
    int32_t rate = 0;
    // The digit test refuses a sign or space before parseCount runs. parseCount then refuses
    // values past int32, and the cap bounds the rest. 0 passes and, per the help text, means no
    // limit.
    if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos || !parseCount(value, rate) ||
        rate > maxFrameRateCap) {
        return "--max-frame-rate needs a whole number from 0 to 1000 (0: flat out), not " + quoted(value);
    }
    options.maxFrameRate = rate;
    return {};
}

std::string applyBackground(const std::string& value, ViewerOptions& options, OptionsAction&)
{
    // given is set only after parseBackground has assigned the whole record, and only when it
    // succeeded.
    if (!parseBackground(value, options.background)) {
        return "--background needs #RRGGBB, like #203040, or transparent, not " + quoted(value);
    }
    options.background.given = true;
    return {};
}

std::string applyScreenshot(const std::string& value, ViewerOptions& options, OptionsAction&)
{
    // The name alone decides: its ending must be one of the picture formats listed in the fault.
    if (pictureFormatFor(value) == PictureFormat::none) {
        return "--screenshot needs a name ending in .png, .jpg, .jpeg, .bmp or .tga, not " + quoted(value);
    }
    options.screenshotPath = value;
    return {};
}

std::string applySheet(const std::string& value, ViewerOptions& options, OptionsAction&)
{
    // A sheet is PNG only, so other picture endings that --screenshot accepts are refused here.
    if (pictureFormatFor(value) != PictureFormat::png) {
        return "--sheet needs a name ending in .png, not " + quoted(value);
    }
    options.sheetPath = value;
    return {};
}

// SIZE only; the model and the picture's name are the two words that follow, taken once every option is read.
std::string applyThumbnail(const std::string& value, ViewerOptions& options, OptionsAction&)
{
    int32_t size = 0;
    // The model and the picture's name are not taken here. parseOptions takes them from the plain
    // words once every option is read.
    if (!parseCount(value, size) || size < 1 || size > maxThumbnailSide) {
        return "--thumbnail needs a size from 1 to 4096 pixels, not " + quoted(value);
    }
    options.thumbnailSize = size;
    return {};
}

std::string applyExport(const std::string& value, ViewerOptions& options, OptionsAction&)
{
    // A name ending in .glb, .obj or .md2 is one file; any other name is treated as a folder by
    // exportFormatFor and exportFormatConflictIn.
    options.exportPath = value;
    return {};
}

std::string applyFormat(const std::string& value, ViewerOptions& options, OptionsAction&)
{
    // Matched exactly, case included, so "MD2" is refused.
    const std::pair<const char*, ExportFormat> formats[] = {
        {"glb", ExportFormat::glb}, {"obj", ExportFormat::obj}, {"md2", ExportFormat::md2}};
    for (const auto& [name, format] : formats) {
        if (value == name) {
            options.exportFormat = format;
            return {};
        }
    }
    return "--format needs glb, obj or md2, not " + quoted(value);
}

// The MD2 maker's own options, each noting that one was given, so parseOptions can refuse them elsewhere.
std::string md2Given(ViewerOptions& options, const char* name)
{
    // Only the first MD2 option given is remembered, so conflict messages name that one. Returning
    // an empty string lets each handler end with this call.
    if (options.md2OptionGiven == nullptr) {
        options.md2OptionGiven = name;
    }
    return {};
}

std::string applyScale(const std::string& value, ViewerOptions& options, OptionsAction&)
{
    // parseNumber writes into the record as it reads. On failure the fault ends the whole parse,
    // so a half-read value is never used.
    if (!parseNumber(value, options.md2.scale) || options.md2.scale <= 0.0) {
        return "--scale needs a number above 0, like 2.5, not " + quoted(value);
    }
    return md2Given(options, "--scale");
}

std::string applyHeight(const std::string& value, ViewerOptions& options, OptionsAction&)
{
    if (!parseNumber(value, options.md2.height) || options.md2.height <= 0.0) {
        return "--height needs a number above 0, like 56, not " + quoted(value);
    }
    return md2Given(options, "--height");
}

std::string applySkinSize(const std::string& value, ViewerOptions& options, OptionsAction&)
{
    // readSides writes straight into the record's sides; any result but sides is a fault that ends
    // the parse.
    if (readSides(value, maxMd2SkinSide, options.md2.skinWidth, options.md2.skinHeight) != SidesRead::sides) {
        return "--skin-size needs WxH from 1 to 4096, like 256x256, not " + quoted(value);
    }
    return md2Given(options, "--skin-size");
}

std::string applySkinName(const std::string& value, ViewerOptions& options, OptionsAction&)
{
    // 63 bytes leaves room for the closing zero in the MD2's 64-byte name field.
    if (value.size() > maxMd2SkinName) {
        return "--skin-name needs at most 63 bytes, the room an MD2 file has, not " + quoted(value);
    }
    SkinFileFormat format = SkinFileFormat::tga;
    // The rule that PCX needs a palette is checked later, in chooseSkinPlace, since the palette
    // may come from --game-dir's colormap rather than --palette.
    if (!skinFormatOfName(value, format)) {
        return "--skin-name needs a .pcx, .tga or .png name, the pictures games read, not " + quoted(value);
    }
    options.md2.write.skinName = value;
    return md2Given(options, "--skin-name");
}

std::string applyPalette(const std::string& value, ViewerOptions& options, OptionsAction&)
{
    // Only the extension is checked here; the file is not opened.
    if (!hasExtension(value, ".pcx")) {
        return "--palette needs an 8-bit .pcx file, such as a game's colormap.pcx, not " + quoted(value);
    }
    options.md2.palettePath = value;
    return md2Given(options, "--palette");
}

std::string applyGamePath(const std::string& value, ViewerOptions& options, OptionsAction&)
{
    std::string folder;
    // normalGamePath refuses absolute paths, drives and "..". A folder of 63 bytes or more would
    // leave no room in the 63-byte skin name for the slash and the file name that chooseSkinPlace
    // appends to it.
    if (!normalGamePath(value, folder) || folder.size() >= maxMd2SkinName) {
        return "--game-path needs the game's folder for the model, like models/robot (relative, no ..), not " +
               quoted(value);
    }
    // The folder is stored normalised, so "models\robot\" is kept as "models/robot".
    options.gamePath = folder;
    return md2Given(options, "--game-path");
}

std::string applyForce(const std::string&, ViewerOptions& options, OptionsAction&)
{
    options.force = true;
    return {};
}

std::string applySharedBox(const std::string&, ViewerOptions& options, OptionsAction&)
{
    options.md2.write.sharedBox = true;
    return md2Given(options, "--shared-box");
}

std::string applyNoFit(const std::string&, ViewerOptions& options, OptionsAction&)
{
    options.md2.fit = false;
    return md2Given(options, "--no-fit");
}

std::string applyInfo(const std::string&, ViewerOptions& options, OptionsAction&)
{
    options.info = true;
    return {};
}

std::string applyCheck(const std::string&, ViewerOptions& options, OptionsAction&)
{
    options.check = true;
    return {};
}

// ENGINE[,ENGINE...] by the engines' keys.
std::string applyTarget(const std::string& value, ViewerOptions& options, OptionsAction&)
{
    // The mask starts empty each time, so a second --target replaces the first rather than adding
    // to it.
    uint32_t engines = 0;
    size_t start = 0;
    // Using <= lets the key after the last comma, or the only key, be read. For "q2pro,q2rtx" the
    // loop reads "q2pro" and then "q2rtx", after which start passes the end.
    while (start <= value.size()) {
        const size_t comma = std::min(value.find(',', start), value.size());
        const std::string key = value.substr(start, comma - start);
        const Md2Engine* engine = findMd2Engine(key.c_str());
        if (engine == nullptr) {
            // The fault lists every key of md2Engines in table order, so the message always shows
            // the whole choice.
            std::string known;
            for (const Md2Engine& each : md2Engines) {
                known += (known.empty() ? "" : ", ") + std::string(each.key);
            }
            return "--target takes engines among " + known + ", not " + quoted(key);
        }
        // One bit per engine id; naming an engine twice sets the same bit.
        engines |= 1u << uint32_t(engine->id);
        start = comma + 1;
    }
    // Both fields are set: md2.engines goes to the MD2 maker, and conflictIn reads a nonzero
    // targetEngines as --target having been given.
    options.targetEngines = engines;
    options.md2.engines = engines;
    return {};
}

std::string applyJson(const std::string&, ViewerOptions& options, OptionsAction&)
{
    options.json = true;
    return {};
}

// The first of --help and --version given is what is printed, once every other option has been checked.
std::string applyHelp(const std::string&, ViewerOptions&, OptionsAction& action)
{
    // Only the first of --help and --version moves the action away from run, so "--version --help"
    // prints the version.
    if (action == OptionsAction::run) {
        action = OptionsAction::help;
    }
    return {};
}

std::string applyVersion(const std::string&, ViewerOptions&, OptionsAction& action)
{
    if (action == OptionsAction::run) {
        action = OptionsAction::version;
    }
    return {};
}

// The usage text spells out the default size the options record opens with.
static_assert(viewerDefaultWidth == 640 && viewerDefaultHeight == 480, "--size's help names the default size");

// The usage text follows this order. The short names "-h" and "-V" are matched alongside the long
// ones.
const OptionRow optionRows[] = {
    {"--skin", nullptr, "FILE", "this image is the skin (PCX, PNG, TGA, JPEG or BMP)", applySkin},
    {"--skin-index", nullptr, "N", "which of the model's skin names to look up (default 0)", applySkinIndex},
    {"--no-skin", nullptr, nullptr, "untextured and lit", applyNoSkin},
    {"--frame", nullptr, "F", "show keyframe F, paused (10.25 blends 10 and 11)", applyFrame},
    {"--anim", nullptr, "NAME",
     "play animation NAME, looping (as --info lists them); several (A,B or --anim again): an MD2 export's runs",
     applyAnim},
    {"--fps", nullptr, "N", "keyframes per second for playback and exports (default 10)", applyFps},
    {"--weapon", nullptr, "FILE", "also draw a second MD2, such as a weapon, in step", applyWeapon},
    {"--view", nullptr, "YAW,PITCH",
     "open at this view in degrees (default 30,20, a long thin model from its side; 0,0: the front, level)", applyView},
    {"--size", nullptr, "WxH", "window client size (default 640x480)", applySize},
    {"--max-frame-rate", nullptr, "N", "at most N frames a second while playing (default 120; 0: flat out)",
     applyMaxFrameRate},
    {"--background", nullptr, "COLOR", "#RRGGBB behind the model, or transparent in pictures saved", applyBackground},
    {"--screenshot", nullptr, "FILE", "draw the first frame, save it (.png .jpg .bmp .tga), exit", applyScreenshot},
    {"--sheet", nullptr, "FILE", "save every keyframe of --anim in one .png grid (cells of --size, 128x128)",
     applySheet},
    {"--thumbnail", nullptr, "SIZE", "--thumbnail SIZE MODEL OUT: a SIZE x SIZE PNG with a clear background",
     applyThumbnail},
    {"--export", nullptr, "FILE",
     "write FILE.glb (every keyframe), FILE.obj (--frame) or FILE.md2 (from .glb .gltf .obj .md2) and exit; a "
     "folder: one file each",
     applyExport},
    {"--format", nullptr, "FORMAT", "glb, obj or md2: what --export writes into a folder (default: by the models)",
     applyFormat},
    {"--scale", nullptr, "S", "MD2 export (or a glTF or OBJ model shown): multiply the model's units by S", applyScale},
    {"--height", nullptr, "H", "MD2 export: scale the model to H units tall (a Quake II figure is 56)", applyHeight},
    {"--skin-size", nullptr, "WxH", "MD2 export: the skin's size (default the texture's own)", applySkinSize},
    {"--skin-name", nullptr, "NAME",
     "MD2 export: the skin's game path, .pcx, .tga or .png (default the game folder's skin.pcx or .tga)",
     applySkinName},
    {"--palette", nullptr, "FILE", "MD2 export: a PCX skin in FILE.pcx's palette (default the game's colormap)",
     applyPalette},
    {"--game-path", nullptr, "PATH", "MD2 export: the game folder the model goes in, like models/robot", applyGamePath},
    {"--shared-box", nullptr, nullptr, "MD2 export: one quantisation box for every keyframe", applySharedBox},
    {"--no-fit", nullptr, nullptr,
     "MD2 export: write the model as it is, not fitted to --target's engines (simplified, fewer keyframes, a "
     "smaller skin)",
     applyNoFit},
    {"--game-dir", nullptr, "DIR", "read models and skins by game path from DIR's .pak, .pk3 and files", applyGameDir},
    {"--force", nullptr, nullptr, "--export may replace a skin or other file beside OUT already there", applyForce},
    {"--info", nullptr, nullptr, "print what the model holds and exit; opens no window", applyInfo},
    {"--check", nullptr, nullptr, "check MODEL... (files, folders, archives) against the format and the engines",
     applyCheck},
    {"--target", nullptr, "ENGINE,...",
     "with --check: the engines whose refusals are errors; with an MD2 export: the engines it is fitted to and "
     "must load in (default all: quake2-gl, quake2-soft, yquake2, q2pro, q2rtx, kmquake2)",
     applyTarget},
    {"--json", nullptr, nullptr, "with --info or --check: print one JSON document", applyJson},
    {"--help", "-h", nullptr, "print this and exit", applyHelp},
    {"--version", "-V", nullptr, "print the version and exit", applyVersion},
};

const OptionRow* findRow(std::string_view name)
{
    for (const OptionRow& row : optionRows) {
        // The match is exact on the text before any '=', so an abbreviation such as "--sk" is an
        // unknown option.
        if (name == row.name || (row.shortName != nullptr && name == row.shortName)) {
            return &row;
        }
    }
    return nullptr;
}

// Options that each make sense alone but contradict each other.
// --check reads the files as a game finds them: it draws nothing and takes no skin, keyframe or weapon of its own.
std::string checkConflictIn(const ViewerOptions& options)
{
    // Rows are tested in this order and only the first one given is named. The MD2 row's name is
    // read only when md2OptionGiven is set, so its null name never reaches the message.
    const std::pair<bool, const char*> others[] = {
        {options.info, "--info"},
        {!options.exportPath.empty(), "--export"},
        {!options.screenshotPath.empty(), "--screenshot"},
        {!options.sheetPath.empty(), "--sheet"},
        {options.thumbnailSize != 0, "--thumbnail"},
        {!options.skinPath.empty(), "--skin"},
        {options.hasSkinIndex, "--skin-index"},
        {options.noSkin, "--no-skin"},
        {options.hasFrame, "--frame"},
        {!options.md2.keyframes.animations.empty(), "--anim"},
        {!options.weaponPath.empty(), "--weapon"},
        {options.exportFormat != ExportFormat::byName, "--format"},
        {options.md2OptionGiven != nullptr, options.md2OptionGiven},
        {options.force, "--force"},
    };
    for (const auto& [given, name] : others) {
        if (given) {
            return std::string("--check cannot be used with ") + name;
        }
    }
    return {};
}

// The MD2 maker's options outside an MD2 export, and what an MD2 export cannot take.
std::string exportFormatConflictIn(const ViewerOptions& options)
{
    // Without --export, these two options have nothing to act on.
    if (options.exportFormat != ExportFormat::byName && options.exportPath.empty()) {
        return "--format goes with --export";
    }
    if (options.force && options.exportPath.empty()) {
        return "--force goes with --export";
    }
    // With no --export the format stays byName, so the checks below treat the run as no MD2 export
    // unless a viewed model is shown as one.
    const ExportFormat format = options.exportPath.empty() ? ExportFormat::byName : exportFormatOf(options);
    // byName from exportFormatFor means the batch mixes MD2 models with glTF or OBJ ones and no
    // --format chose: a.md2 with b.glb counts 1 made of 2.
    if (!options.exportPath.empty() && format == ExportFormat::byName && options.exportFormat == ExportFormat::byName) {
        const bool folder = !hasExtension(options.exportPath, ".glb") && !hasExtension(options.exportPath, ".obj") &&
                            !hasExtension(options.exportPath, ".md2");
        if (folder) {
            return mixedExportModelsFault;
        }
    }
    // For "out.obj" with --format md2, the name gives obj and md2 was given, so this faults. For a
    // folder the format is the one given, so the test passes.
    if (options.exportFormat != ExportFormat::byName && format != options.exportFormat) {
        return "--format names another format than --export's file " + quoted(options.exportPath) +
               "; --format is for a folder";
    }
    // A glTF or OBJ model viewed is shown as the MD2 an export would make, so it takes the maker's options too.
    const bool madeToView =
        options.exportPath.empty() && !options.modelPaths.empty() && exportMakesMd2(options.modelPaths[0]);
    // When the run is neither an MD2 export nor a model shown as one, any MD2 option is out of
    // place.
    if (format != ExportFormat::md2 && !madeToView) {
        if (options.md2OptionGiven != nullptr) {
            return std::string(options.md2OptionGiven) +
                   " goes with an MD2 export: --export OUT.md2, or --format md2 into a folder";
        }
        return {};
    }
    // Both options set the written model's size, so only one of them may be given.
    if (options.md2.scale > 0.0 && options.md2.height > 0.0) {
        return "--scale and --height cannot be used together";
    }
    // A viewed model keeps its viewing options; the list below applies to MD2 exports only.
    if (madeToView) {
        return {};
    }
    // An export packs the model's own textures and writes every keyframe, so options that pick a
    // skin or one keyframe are refused.
    const std::pair<bool, const char*> others[] = {
        {!options.skinPath.empty(), "--skin"},
        {options.hasSkinIndex, "--skin-index"},
        {options.noSkin, "--no-skin"},
        {options.hasFrame, "--frame"},
    };
    for (const auto& [given, name] : others) {
        if (given) {
            return std::string("an MD2 export packs the model's own textures and writes every keyframe: no ") + name;
        }
    }
    return {};
}

std::string conflictIn(const ViewerOptions& options)
{
    // --check has its own list of conflicts and returns before any other test, so these messages
    // always name --check.
    if (options.check) {
        return checkConflictIn(options);
    }
    // Export conflicts come first, so a misplaced --format or MD2 option is reported before the
    // general pairs below.
    std::string exportConflict = exportFormatConflictIn(options);
    if (!exportConflict.empty()) {
        return exportConflict;
    }
    if (options.json && !options.info) {
        return "--json goes with --info or --check";
    }
    const bool md2Export = !options.exportPath.empty() && exportFormatOf(options) == ExportFormat::md2;
    // Outside --check, --target has meaning only for an MD2 export.
    if (options.targetEngines != 0 && !md2Export) {
        return "--target goes with --check or an MD2 export";
    }
    if (options.noSkin && !options.skinPath.empty()) {
        return "--skin and --no-skin cannot be used together";
    }
    if (options.hasFrame && !options.md2.keyframes.animations.empty()) {
        return "--frame and --anim cannot be used together";
    }
    if (!options.exportPath.empty() && (options.info || !options.screenshotPath.empty())) {
        return std::string("--export cannot be used with ") + (options.info ? "--info" : "--screenshot");
    }
    if (!options.exportPath.empty() && !options.weaponPath.empty()) {
        return "--export writes the model alone and cannot be used with --weapon";
    }
    if (options.info && !options.screenshotPath.empty()) {
        return "--info and --screenshot cannot be used together";
    }
    // A run writes one kind of picture at most. nullptr marks an option not given.
    const char* pictures[] = {options.screenshotPath.empty() ? nullptr : "--screenshot",
                              options.sheetPath.empty() ? nullptr : "--sheet",
                              options.thumbnailSize == 0 ? nullptr : "--thumbnail"};
    const char* first = nullptr;
    // first keeps the first given option in this table's order, and the next one given stops the
    // loop: --sheet with --thumbnail gives "--sheet and --thumbnail cannot be used together".
    for (const char* picture : pictures) {
        if (picture != nullptr && first != nullptr) {
            return std::string(first) + " and " + picture + " cannot be used together";
        }
        first = first != nullptr ? first : picture;
    }
    if (first != nullptr && (options.info || !options.exportPath.empty())) {
        return std::string(first) + " cannot be used with " + (options.info ? "--info" : "--export");
    }
    // parseOptions sets the window's sides from SIZE, so --size would be overwritten. The keyframe
    // shown is fixed too.
    if (options.thumbnailSize != 0 &&
        (options.hasFrame || !options.md2.keyframes.animations.empty() || options.hasSize)) {
        return "--thumbnail shows the first animation's first keyframe at its own size: no --frame, --anim or --size";
    }
    if (!options.sheetPath.empty() && options.hasFrame) {
        return "--sheet draws every keyframe of the animation and cannot be used with --frame";
    }
    // Several --anim names are an MD2 export's runs, but a sheet draws a single animation.
    if (!options.sheetPath.empty() && options.md2.keyframes.animations.size() > 1) {
        return "--sheet draws one animation: name one with --anim";
    }
    return {};
}

// Every usage fault leaves the parse with this action, which exitCodeFor maps to exitUsageFault.
OptionsOutcome fault(std::string message)
{
    return {OptionsAction::usageFault, std::move(message)};
}

std::string buildUsage()
{
    std::string text =
        "usage: brevant [OPTIONS] [MODEL]\n"
        "       brevant --export FOLDER/ [--format glb|obj|md2] [OPTIONS] MODEL...\n"
        "       brevant --check [--json] [--target ENGINE,...] [--game-dir DIR] MODEL...\n"
        "       brevant --thumbnail SIZE [OPTIONS] MODEL OUT.png\n\n"
        "Shows an MD2 model, or a glTF or OBJ model as the MD2 --export would make of it; without MODEL, tris.md2 in\n"
        "the working folder, else the installed example.\n"
        "Options take their value as --name VALUE or --name=VALUE; -- ends the options.\n\n";
    // This finds the widest left column over all rows: the name, plus ", " and the short name,
    // plus " VALUE". For example, "--max-frame-rate N" is 18 wide.
    size_t column = 0;
    for (const OptionRow& row : optionRows) {
        const size_t width = std::string_view(row.name).size() +
                             (row.shortName ? 2 + std::string_view(row.shortName).size() : 0) +
                             (row.valueName ? 1 + std::string_view(row.valueName).size() : 0);
        column = std::max(column, width);
    }
    for (const OptionRow& row : optionRows) {
        std::string left = row.shortName != nullptr ? std::string(row.shortName) + ", " + row.name : row.name;
        if (row.valueName) {
            left += std::string(" ") + row.valueName;
        }
        // Each help text starts two spaces past the widest left column, so all of them line up.
        // column + 2 - left.size() never goes below 2.
        text += "  " + left + std::string(column + 2 - left.size(), ' ') + row.help + "\n";
    }
    text +=
        "\nKeys:\n"
        "  arrows, left-drag     turn the model\n"
        "  A / Z, wheel          move nearer / farther\n"
        "  Home, R               frame the animation shown now\n"
        "  Space                 play or pause\n"
        "  , / .                 one keyframe back / forward, paused\n"
        "  Page Up / Page Down   previous / next animation\n"
        "  S                     skin on or off\n"
        "  [ / ]                 previous / next skin\n"
        "  W                     wireframe\n"
        "  L                     light from the eye on or off\n"
        "  Tab / Shift+Tab       next / previous model in the folder or archive\n"
        "  F12                   save brevant-NNNN.png in the working folder\n"
        "  Esc                   quit\n";
    return text;
}

}  // namespace

OptionsOutcome parseOptions(const std::vector<std::string>& args, ViewerOptions& options)
{
    // After "--" every word is a model, even "-x" or "--help".
    bool optionsEnded = false;
    bool haveModel = false;
    OptionsAction action = OptionsAction::run;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" is not an option by convention, so it names a model like any other word.
        const bool looksLikeOption = !optionsEnded && arg.size() > 1 && arg[0] == '-';
        if (!looksLikeOption) {
            // An empty word cannot name a file; an option's empty value is caught separately
            // below.
            if (arg.empty()) {
                return fault("the model's name is empty");
            }
            // modelPath keeps the first model, while modelPaths keeps every word, for batches and
            // --thumbnail.
            if (!haveModel) {
                options.modelPath = arg;
            }
            options.modelPaths.push_back(arg);
            haveModel = true;
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // The split is at the first '=', so "--skin=a=b.pcx" gives the value "a=b.pcx". "-h=x"
        // looks up "-h" and then faults, since -h takes no value.
        const size_t equals = arg.find('=');
        const std::string_view name = std::string_view(arg).substr(0, equals);
        const OptionRow* row = findRow(name);
        if (row == nullptr) {
            return fault("unknown option " + quoted(name));
        }
        std::string value;
        if (row->valueName == nullptr) {
            if (equals != std::string::npos) {
                return fault(std::string(row->name) + " takes no value");
            }
        } else if (equals != std::string::npos) {
            // An explicit "=value" is taken as it is, even when it starts with "--".
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size() && !(args[i + 1].size() > 1 && args[i + 1].compare(0, 2, "--") == 0)) {
            // A following "--word" is taken for the next option, not a value: "--skin --no-skin" is a
            // missing value. A file whose name starts so is given as --skin=--odd.pcx.
            value = args[++i];
        }
        // No option means anything by an empty value, so "--skin=" is as missing as a bare "--skin".
        if (row->valueName != nullptr && value.empty()) {
            return fault(std::string(row->name) + " needs a value: " + row->name + " " + row->valueName);
        }
        // The handler checks and stores the value; for --help and --version it changes action
        // instead.
        std::string problem = row->apply(value, options, action);
        if (!problem.empty()) {
            return fault(std::move(problem));
        }
    }
    // --thumbnail SIZE IN OUT, as a thumbnailer's command line gives it.
    if (options.thumbnailSize != 0) {
        // The plain words must be exactly two, the model and the picture, wherever they stand
        // among the options.
        if (options.modelPaths.size() != 2) {
            return fault("--thumbnail needs a model and the picture to write: --thumbnail SIZE MODEL OUT");
        }
        // Removing the picture's name from modelPaths lets the one-model rule below see a single
        // model.
        options.thumbnailPath = options.modelPaths[1];
        options.modelPaths.pop_back();
        options.width = options.thumbnailSize;
        options.height = options.thumbnailSize;
    }
    // A sheet's cell is the window size: --size when given, else the default cell.
    if (!options.sheetPath.empty() && !options.hasSize) {
        options.width = sheetDefaultCell;
        options.height = sheetDefaultCell;
    }
    // Several models are a batch for --export or --check, which may come after them.
    if (options.modelPaths.size() > 1 && options.exportPath.empty() && !options.check) {
        // Only the first two are named. An --export or --check batch may have any number of
        // models.
        return fault("one model at most, but both " + quoted(options.modelPaths[0]) + " and " +
                     quoted(options.modelPaths[1]) + " were given");
    }
    // Conflicts are checked even when --help or --version was given, so a bad combination faults
    // rather than printing help.
    std::string conflict = conflictIn(options);
    if (!conflict.empty()) {
        return fault(std::move(conflict));
    }
    if (action == OptionsAction::help) {
        return {OptionsAction::help, usageText()};
    }
    if (action == OptionsAction::version) {
        return {OptionsAction::version, versionText()};
    }
    // check is tested before info, and checkConflictIn already refuses the two together.
    return {options.check ? OptionsAction::check : options.info ? OptionsAction::info : OptionsAction::run, {}};
}

namespace {

}  // namespace

bool parseBackground(std::string_view text, ViewerBackground& background)
{
    if (text == "transparent") {
        // transparent leaves the colour at zero and only sets the flag.
        background = ViewerBackground{0, 0, 0, true};
        return true;
    }
    // Only "#" and six characters pass this test: "#fff" and "203040" fail.
    if (text.size() != 7 || text[0] != '#') {
        return false;
    }
    uint8_t channels[3] = {};
    for (int c = 0; c < 3; ++c) {
        int value = 0;
        // Each channel reads two digits: c=0 reads text[1] and text[2], c=1 text[3] and text[4],
        // c=2 text[5] and text[6]. "#203040" gives 32, 48 and 64.
        for (int k = 1 + 2 * c; k < 3 + 2 * c; ++k) {
            const char ch = text[k];
            // Hex digits are taken in either case; any other character ends the parse with false.
            const int digit = ch >= '0' && ch <= '9'   ? ch - '0'
                              : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                              : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                                       : -1;
            if (digit < 0) {
                return false;
            }
            value = value * 16 + digit;
        }
        channels[c] = static_cast<uint8_t>(value);
    }
    background = ViewerBackground{channels[0], channels[1], channels[2], false};
    return true;
}

namespace {

// Each run named once, in the order they come: "stand, run"; "none" when there are none.
std::string animationNamesText(const std::vector<Md2Animation>& animations)
{
    // names grows as " stand, run,", each name set between a space and a comma, so a lookup finds
    // whole names only: " run," is not found inside " runfast,".
    std::string names;
    for (const Md2Animation& animation : animations) {
        if (names.find(" " + animation.name + ",") == std::string::npos) {
            names += " " + animation.name + ",";
        }
    }
    // substr drops the leading space and the trailing comma, so " stand, run," becomes "stand,
    // run".
    return names.empty() ? "none" : names.substr(1, names.size() - 2);
}

}  // namespace

std::string modelOptionsFault(const ViewerOptions& options, const Md2Model& model,
                              const std::vector<Md2Animation>& animations, const std::string& path,
                              std::initializer_list<OptionCheck> checks)
{
    // The model's side first: counts below zero mean an absent array, as the loader reads them.
    const int32_t frames = model.frames != nullptr && model.numFrames > 0 ? model.numFrames : 0;
    // A null array or a negative count counts as zero, so the range texts below can say the model
    // has none.
    const int32_t skins = model.skins != nullptr && model.numSkins > 0 ? model.numSkins : 0;
    // The first animation asked for that the model lacks, if any.
    const std::vector<std::string>& wanted = options.md2.keyframes.animations;
    // This runs once, before the checks; the first name, in --anim order, that findAnimationNamed
    // does not find is the one reported.
    const auto missing = std::find_if(wanted.begin(), wanted.end(), [&](const std::string& name) {
        return findAnimationNamed(animations, name) < 0;
    });
    const std::string name = fileNameOf(path);
    // The checks run in the caller's order and the first fault wins; an option not given never
    // faults.
    for (const OptionCheck check : checks) {
        // frames - 1 is the last keyframe. --frame 10.25 on a model with keyframes 0-10 is
        // outside, since it would blend 10 with a keyframe 11 that does not exist.
        if (check == OptionCheck::frame && options.hasFrame && (frames == 0 || options.frame > frames - 1)) {
            const std::string range = frames == 0 ? "it has no keyframes" : "0-" + std::to_string(frames - 1);
            return "--frame " + numberText(options.frame) + " is outside " + name + "'s keyframes (" + range + ")";
        }
        // skinIndex was read without a sign, so only the upper end needs checking.
        if (check == OptionCheck::skinIndex && options.hasSkinIndex && options.skinIndex >= skins) {
            const std::string range = skins == 0 ? "it has none"
                                      : skins == 1
                                          ? "it has 1, index 0"
                                          : "it has " + std::to_string(skins) + ", 0-" + std::to_string(skins - 1);
            return "--skin-index " + std::to_string(options.skinIndex) + " is outside " + name + "'s skin names (" +
                   range + ")";
        }
        if (check == OptionCheck::animation && missing != wanted.end()) {
            return "no animation \"" + *missing + "\" in " + name +
                   "; its animations: " + animationNamesText(animations);
        }
    }
    return {};
}

bool exportMakesMd2(const std::string& model)
{
    // Only glTF and OBJ sources count; an MD2 source returns false, which is why exportFormatFor
    // picks glb for a batch of MD2 models alone.
    return hasExtension(model, ".glb") || hasExtension(model, ".gltf") || hasExtension(model, ".obj");
}

ExportFormat exportFormatFor(const std::string& exportPath, ExportFormat given, const std::vector<std::string>& models)
{
    const std::pair<const char*, ExportFormat> extensions[] = {
        {".glb", ExportFormat::glb}, {".obj", ExportFormat::obj}, {".md2", ExportFormat::md2}};
    // The export name's extension wins over --format and over the models.
    for (const auto& [extension, format] : extensions) {
        if (hasExtension(exportPath, extension)) {
            return format;
        }
    }
    if (given != ExportFormat::byName) {
        return given;
    }
    size_t made = 0;
    for (const std::string& model : models) {
        made += exportMakesMd2(model) ? 1 : 0;
    }
    // No such models gives glb, all of them gives md2, and a mix gives byName, which
    // exportFormatConflictIn turns into mixedExportModelsFault. An empty list counts 0 and gives
    // glb.
    return made == 0 ? ExportFormat::glb : made == models.size() ? ExportFormat::md2 : ExportFormat::byName;
}

ExportFormat exportFormatOf(const ViewerOptions& options)
{
    return exportFormatFor(options.exportPath, options.exportFormat, options.modelPaths);
}

bool optionsDrawOffscreen(const ViewerOptions& options)
{
    // Any of the three picture outputs makes the run draw offscreen.
    return !options.screenshotPath.empty() || !options.sheetPath.empty() || !options.thumbnailPath.empty();
}

int exitCodeFor(const OptionsOutcome& outcome)
{
    // help, version, check, info and run all map to exitSuccess here; only a usage fault does not.
    return outcome.action == OptionsAction::usageFault ? exitUsageFault : exitSuccess;
}

std::string usageText()
{
    return buildUsage();
}

int sayUsageFault(const std::string& message)
{
    // Writes one line naming the fault and one pointing to --help, to the error stream.
    writeUserText(UserStream::error, ("brevant: " + message + "\nRun 'brevant --help' for the options.\n").c_str());
    return exitUsageFault;
}

// exportFormatConflictIn returns this text when a batch mixes MD2 sources with glTF or OBJ ones.
const char* const mixedExportModelsFault =
    "the models named are glTF or OBJ files and MD2 models: say --format md2 or --format glb";

const char* versionText()
{
    // BREVANT_VERSION must be a string literal, so that it joins "brevant " into one literal.
    return "brevant " BREVANT_VERSION;
}
