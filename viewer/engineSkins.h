// The skins a model names, found and measured as the engines that play MD2 models find them: by the game path
// stored in the file, the picture's format told by its content and its size read from its header alone, for each
// engine's verdict. GL-free.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/fileSource.h"
#include "model/md2Engines.h"

// Where the skins were looked up.
enum class EngineSkinPlace : uint8_t {
    searchPath,  // the game's search path (--game-dir): the stored name is a game path, as the engines read it
    gameFolder,  // the folder above the models/ part of the model's path, taken as the game's
    besideModel  // no game in sight: each skin's file name beside the model, which no engine does
};

struct EngineSkin {
    Md2SkinFileFact fact;
    std::string path;              // the file read, empty when the skin was not found
    bool extensionMatches = true;  // the content is the format the name's extension says (an engine picks its
                                   // loader by the extension, so a PNG named .pcx fails in id's LoadPCX)
};

struct EngineSkins {
    EngineSkinPlace place = EngineSkinPlace::besideModel;
    std::vector<EngineSkin> skins;  // one for each name, in order
};

// Finds and measures each of skinNames for the model at modelPath in source. searchPath: source is a game's
// search path and names are game paths. A missing file is not found; a file of no known format is `other` with
// no size. Each file is read by its exact path, else by a file name in that folder differing only in ASCII case,
// as a game running on Windows finds it.
EngineSkins findEngineSkins(const FileSource& source, const std::string& modelPath, bool searchPath,
                            const std::vector<std::string>& skinNames);

// "the game's search path", "the game folder above models/", "beside the model".
const char* engineSkinPlaceText(EngineSkinPlace place);

// The format told by a file's first bytes (at least the 100 of a WAL header, for a WAL): PNG and JPEG by their
// signatures, PCX by its manufacturer, version and encoding bytes, WAL by its mip offsets agreeing with its size,
// then a TGA header whose types go together; anything else is `other`.
Md2SkinFormat skinFormatOf(const uint8_t* bytes, size_t size);
