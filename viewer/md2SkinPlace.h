// Where an MD2 export's skin goes and in which form: the game path the model lists (so the game finds the skin),
// the file it is written to, and PCX, TGA or PNG by the name's extension and whether a palette is at hand. Decided
// from names alone, before anything is read or written. GL-free.
#pragma once

#include <string>

#include "convert/md2Convert.h"

// Where the skin name's folder came from, most certain first.
enum class SkinNameFrom {
    named,         // --skin-name gave the whole name
    gameDir,       // OUT lies inside --game-dir: its path there
    modelsFolder,  // OUT's path has a models/ folder, taken as the game's
    gamePath,      // --game-path
    besideModel,   // nothing says where the game keeps the model: the skin's file name alone
};

struct SkinPlaceInput {
    std::string outPath;        // OUT as given
    std::string workingFolder;  // to compare a relative OUT or --game-dir with an absolute one
    std::string gameDir;        // --game-dir, empty for none
    std::string gamePath;       // --game-path, empty for none
    std::string skinName;       // --skin-name, empty for none
    bool hasPalette = false;    // --palette, or the game's pics/colormap.pcx
};

struct SkinPlace {
    std::string fault;  // a usage fault (PCX without a palette, a name of no skin format); then nothing else is set
    SkinFileFormat format = SkinFileFormat::tga;
    std::string name;      // the game path the model lists
    std::string filePath;  // where the picture is written: where name points from the game's folder on disk when
                           // that is known, else beside OUT
    SkinNameFrom from = SkinNameFrom::besideModel;
    SkinNameFrom folderFrom = SkinNameFrom::besideModel;  // what placed the file (named only says who chose name)
};

// The skin's name, file and format for an MD2 written to input.outPath. Without --skin-name the name is the game
// folder's "skin" for a tris.md2 (as the games name them) and OUT's stem otherwise, with the format's extension;
// with no game folder in sight, OUT's stem alone, beside it.
SkinPlace chooseSkinPlace(const SkinPlaceInput& input);

// "models/robot/tris.md2", "models\robot\" and "/models//robot/" made "models/robot"; false for a path that
// cannot be a game folder: absolute, with a drive, or climbing out with "..".
bool normalGamePath(const std::string& path, std::string& normal);

// Why the skin's folder is what it is, for the report: "OUT's place in --game-dir", "from --game-path" ...
const char* skinNameFromText(SkinNameFrom from);
