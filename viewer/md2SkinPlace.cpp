// An MD2 export's skin: its game path, its file and its format, from the names the command line gives. See
// md2SkinPlace.h.
#include "viewer/md2SkinPlace.h"

#include <vector>

#include "base/names.h"

namespace {

bool isSlash(char c)
{
    return c == '/' || c == '\\';
}

// A path cut at its slashes, "." and empty parts dropped and ".." taken back where it can be; lead is what makes
// it absolute ("/", "C:/"), empty for a relative path.
struct PathParts {
    std::string lead;
    std::vector<std::string> parts;
};

PathParts splitPath(const std::string& path)
{
    PathParts split;
    size_t start = 0;
    if (path.size() >= 2 && path[1] == ':') {
        split.lead = path.substr(0, 2) + "/";
        start = 2;
    } else if (!path.empty() && isSlash(path[0])) {
        split.lead = "/";
    }
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && !isSlash(path[end])) {
            ++end;
        }
        const std::string part = path.substr(start, end - start);
        if (part == ".." && !split.parts.empty() && split.parts.back() != "..") {
            split.parts.pop_back();
        } else if (part == ".." && !split.lead.empty()) {
            // Above the root is the root.
        } else if (!part.empty() && part != ".") {
            split.parts.push_back(part);
        }
        start = end + 1;
    }
    return split;
}

PathParts absoluteParts(const std::string& path, const std::string& workingFolder)
{
    PathParts split = splitPath(path);
    return split.lead.empty() && !workingFolder.empty() ? splitPath(workingFolder + "/" + path) : split;
}

std::string joinParts(const std::vector<std::string>& parts, size_t begin, size_t end)
{
    std::string joined;
    for (size_t i = begin; i < end; ++i) {
        joined += (joined.empty() ? "" : "/") + parts[i];
    }
    return joined;
}

// The game folder OUT's folder is, and how many of OUT's absolute folders it takes up: from --game-dir when OUT lies
// inside it, else from OUT's last models/ folder, else --game-path.
struct GameFolderOfOut {
    SkinNameFrom from = SkinNameFrom::besideModel;
    std::string folder;  // "models/robot"; empty at the game's root or when unknown
    bool rootKnown = false;
};

GameFolderOfOut gameFolderOfOut(const SkinPlaceInput& input, const PathParts& out)
{
    GameFolderOfOut found;
    const size_t folders = out.parts.empty() ? 0 : out.parts.size() - 1;  // the last part is the file's name
    if (!input.gameDir.empty()) {
        const PathParts game = absoluteParts(input.gameDir, input.workingFolder);
        bool inside = equalWithoutCase(game.lead, out.lead) && game.parts.size() <= folders;
        for (size_t i = 0; inside && i < game.parts.size(); ++i) {
            inside = game.parts[i] == out.parts[i];
        }
        if (inside) {
            return {SkinNameFrom::gameDir, joinParts(out.parts, game.parts.size(), folders), true};
        }
    }
    for (size_t i = folders; i-- > 0;) {
        if (equalWithoutCase(out.parts[i], "models")) {
            return {SkinNameFrom::modelsFolder, joinParts(out.parts, i, folders), true};
        }
    }
    if (!input.gamePath.empty() && normalGamePath(input.gamePath, found.folder)) {
        found.from = SkinNameFrom::gamePath;
    }
    return found;
}

bool sameFolder(const std::string& a, const std::string& b)
{
    return equalWithoutCase(a, b);
}

// The name's folder, without its last slash, with '/' between parts.
std::string nameFolder(const std::string& name)
{
    const PathParts split = splitPath(name);
    return split.parts.empty() ? std::string() : joinParts(split.parts, 0, split.parts.size() - 1);
}

// Where the picture is written: beside OUT when the name lies in OUT's own game folder (or nothing says where the
// game's folder is on disk), else where the name points from the game's folder on disk.
std::string skinFilePath(const SkinPlaceInput& input, const PathParts& out, const GameFolderOfOut& game,
                         const std::string& name)
{
    const std::string beside = withoutFileName(input.outPath);
    const std::string folder = nameFolder(name);
    if (game.from == SkinNameFrom::besideModel || sameFolder(folder, game.folder)) {
        return beside + fileNameOf(name);
    }
    if (!game.rootKnown) {
        // Under --game-path OUT's folder is the game folder named: a name below it goes below OUT's folder.
        const std::string prefix = game.folder + "/";
        const bool below =
            folder.size() > game.folder.size() && equalWithoutCase(folder.substr(0, prefix.size()), prefix);
        return beside +
               (below ? joinParts(splitPath(name).parts, splitPath(prefix).parts.size(), splitPath(name).parts.size())
                      : fileNameOf(name));
    }
    const size_t depth = splitPath(game.folder).parts.size();
    const size_t rootEnd = out.parts.size() - 1 - depth;
    const std::string root = out.lead + joinParts(out.parts, 0, rootEnd);
    const std::string inGame = joinParts(splitPath(name).parts, 0, splitPath(name).parts.size());
    return root.empty() ? inGame : root + (root.back() == '/' ? "" : "/") + inGame;
}

}  // namespace

bool normalGamePath(const std::string& path, std::string& normal)
{
    const PathParts split = splitPath(path);
    if (!split.lead.empty() || split.parts.empty()) {
        return false;
    }
    for (const std::string& part : split.parts) {
        if (part == ".." || part.find(':') != std::string::npos) {
            return false;
        }
    }
    normal = joinParts(split.parts, 0, split.parts.size());
    return true;
}

SkinPlace chooseSkinPlace(const SkinPlaceInput& input)
{
    SkinPlace place;
    if (!input.skinName.empty()) {
        if (!skinFormatOfName(input.skinName, place.format)) {
            place.fault =
                "--skin-name needs a .pcx, .tga or .png name, the pictures games read, not '" + input.skinName + "'";
            return place;
        }
        if (place.format == SkinFileFormat::pcx && !input.hasPalette) {
            place.fault = "--skin-name '" + input.skinName +
                          "' is a PCX skin, which needs the game's palette: --palette FILE.pcx, or --game-dir DIR "
                          "holding pics/colormap.pcx";
            return place;
        }
    } else {
        place.format = input.hasPalette ? SkinFileFormat::pcx : SkinFileFormat::tga;
    }
    const PathParts out = absoluteParts(input.outPath, input.workingFolder);
    const GameFolderOfOut game = gameFolderOfOut(input, out);
    place.folderFrom = game.from;
    if (!input.skinName.empty()) {
        place.name = input.skinName;
        place.from = SkinNameFrom::named;
    } else {
        const std::string stem = fileStem(input.outPath);
        const bool gameKnown = game.from != SkinNameFrom::besideModel;
        // A game's model is tris.md2 and its skin skin.pcx; any other model (weapon.md2) takes its own name.
        const std::string base = gameKnown && equalWithoutCase(stem, "tris") ? "skin" : stem;
        place.name = (game.folder.empty() ? "" : game.folder + "/") + base + skinFileExtension(place.format);
        place.from = game.from;
    }
    place.filePath = skinFilePath(input, out, game, place.name);
    return place;
}

const char* skinNameFromText(SkinNameFrom from)
{
    switch (from) {
    case SkinNameFrom::named:
        return "from --skin-name";
    case SkinNameFrom::gameDir:
        return "OUT's place in --game-dir";
    case SkinNameFrom::modelsFolder:
        return "OUT's place under its models/ folder";
    case SkinNameFrom::gamePath:
        return "from --game-path";
    case SkinNameFrom::besideModel:
        break;
    }
    return "beside the model, where the game will not find it: --game-path models/NAME names the game's folder, "
           "as does writing OUT under a models/ folder or --game-dir";
}
