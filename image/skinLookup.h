// Finds the picture file to use as a model's skin when none is named: by the skin name stored in the model, by
// the model's own name, by "skin", or the only picture beside the model. GL-free; paths are UTF-8 throughout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/fileSource.h"
#include "image/pictureSize.h"

struct SkinSearch {
    std::string path;                // the file found, UTF-8; empty when none
    std::vector<std::string> tried;  // the names looked for, without extension, in the order tried
    int32_t imagesBeside = 0;        // pictures beside the model when the last fallback ran (it takes exactly 1)
    // Why the only picture beside the model was not taken: "shot.png is 640x480, the model's skin is 256x256".
    std::string passedOver;
};

// Looks for a skin for the model at modelPath, first match wins, names compared without regard to ASCII case:
//  1. each of skinNames' stems in order, 2. the model's own stem, 3. "skin": for each name, beside the model and
//     then in a skins/ folder beside it, and in each place with the extensions .pcx .png .tga .jpg .jpeg .bmp in
//     that order;
//  4. the only picture (one of those extensions) beside the model, if there is exactly one, not counting icons
//     (NAME_i.* beside a NAME.*), the viewer's own font.tga and F12 pictures (brevant-0001.png ...), and only
//     when its size is skinSize, the model header's skin size, where that gives one (both sides above 0): a
//     screenshot or preview saved beside a model is a picture of the model, not its skin. Its size is read from
//     its header alone.
// Names that repeat an earlier one, or are empty, are not tried again. The folders are listed through source;
// modelPath is a name in it.
SkinSearch findSkinFile(const std::string& modelPath, const std::vector<std::string>& skinNames,
                        const FileSource& source = folderSource(), PictureSize skinSize = {});
// The same with one skin name (which may be empty: a model without skins).
SkinSearch findSkinFile(const std::string& modelPath, const std::string& skinName,
                        const FileSource& source = folderSource());

// The skins [ and ] go through: every skin the model names that exists, in the order named, then every other
// picture beside the model and in skins/, each folder's in name order; icons and the viewer's own pictures left
// out, each file once.
std::vector<std::string> listSkinChoices(const std::string& modelPath, const std::vector<std::string>& skinNames,
                                         const FileSource& source = folderSource());

// A picture's size from its header, read through source: the start of the file, or all of it (within the skin
// cap) when a JPEG's frame header lies further on. False with the reason when it is no picture of a skin format.
bool readPictureSize(const FileSource& source, const std::string& path, PictureSize& size, std::string& reason);

// One line for the status line and stderr when nothing was found, e.g.
// "no skin: tried igdosh, ogro, skin beside the model and in skins/", with the picture passed over and why.
std::string describeSkinSearch(const SkinSearch& search);
