// Skins as the engines find them: one place for the model's skins, each read only as far as its header, the format
// from its bytes and the size from probePictureSize (or the WAL header). See engineSkins.h.
#include "viewer/engineSkins.h"

#include <cstring>

#include "base/littleEndian.h"
#include "base/names.h"
#include "image/pcx.h"
#include "image/pictureSize.h"
#include "image/pngChunks.h"
#include "image/skinImage.h"

namespace {

// Every header but a JPEG's lies in this much; a JPEG's frame header may sit past its metadata.
constexpr size_t headerLength = 512;
constexpr size_t walHeaderLength = 100;

bool isSlash(char c)
{
    return c == '/' || c == '\\';
}

// The path up to the last "models" folder of modelPath (without case), its slash kept; false when it has none.
bool gameFolderOf(const std::string& modelPath, std::string& folder)
{
    bool found = false;
    size_t start = 0;
    for (size_t at = 0; at <= modelPath.size(); ++at) {
        if (at < modelPath.size() && !isSlash(modelPath[at])) {
            continue;
        }
        if (at < modelPath.size() && equalWithoutCase(modelPath.substr(start, at - start), "models")) {
            folder = modelPath.substr(0, start);
            found = true;
        }
        start = at + 1;
    }
    return found;
}

// The exact name, else the first entry of its folder, in the source's order, that differs only in ASCII case;
// found is the name read.
bool findFile(const FileSource& source, const std::string& path, FileBytes& file, std::string& found)
{
    FileReadFault fault;
    found = path;
    if (readSourceFileStart(source, path, headerLength, skinFileMaxSize, file, fault)) {
        return true;
    }
    const std::string folder = withoutFileName(path);
    const std::string name = fileNameOf(path);
    std::vector<SourceEntry> entries;
    const std::string listed = folder.empty() ? folder : folder.substr(0, folder.size() - 1);
    if (name.empty() || !listSourceFolder(source, listed, entries)) {
        return false;
    }
    for (const SourceEntry& entry : entries) {
        if (!entry.folder && entry.name != name && equalWithoutCase(entry.name, name)) {
            found = folder + entry.name;
            return readSourceFileStart(source, found, headerLength, skinFileMaxSize, file, fault);
        }
    }
    return false;
}

// A WAL has no signature: its four mip levels must follow each other at the sizes its width and height give.
bool isWal(const uint8_t* bytes, size_t size)
{
    if (size < walHeaderLength) {
        return false;
    }
    const uint64_t width = readU32le(bytes + 32);
    const uint64_t height = readU32le(bytes + 36);
    if (width == 0 || height == 0 || width > maxSkinSide || height > maxSkinSide) {
        return false;
    }
    uint64_t offset = readU32le(bytes + 40);
    if (offset < walHeaderLength) {
        return false;
    }
    for (int level = 1; level < 4; ++level) {
        offset += (width >> (level - 1)) * (height >> (level - 1));
        if (readU32le(bytes + 40 + 4 * level) != offset) {
            return false;
        }
    }
    return true;
}

bool isTga(const uint8_t* bytes, size_t size)
{
    if (size < 18) {
        return false;
    }
    const uint8_t mapType = bytes[1];
    const uint8_t type = bytes[2];
    const bool mapped = mapType == 1 && (type == 1 || type == 9);
    const bool unmapped = mapType == 0 && (type == 2 || type == 3 || type == 10 || type == 11);
    return mapped || unmapped;
}

// What the name's extension promises, `other` for one no engine loads as a skin.
Md2SkinFormat formatOfExtension(const std::string& name)
{
    const struct {
        const char* extension;
        Md2SkinFormat format;
    } extensions[] = {{".pcx", Md2SkinFormat::pcx}, {".wal", Md2SkinFormat::wal}, {".tga", Md2SkinFormat::tga},
                      {".png", Md2SkinFormat::png}, {".jpg", Md2SkinFormat::jpg}, {".jpeg", Md2SkinFormat::jpg}};
    for (const auto& entry : extensions) {
        if (hasExtension(name, entry.extension)) {
            return entry.format;
        }
    }
    return Md2SkinFormat::other;
}

// The size from the header; a JPEG reads on (64 KiB, then all of it) until its frame header is in hand.
void measure(const FileSource& source, const std::string& path, FileBytes& file, EngineSkin& skin)
{
    if (skin.fact.format == Md2SkinFormat::other) {
        return;
    }
    if (skin.fact.format == Md2SkinFormat::wal) {
        skin.fact.width = int32_t(readU32le(file.bytes.get() + 32));
        skin.fact.height = int32_t(readU32le(file.bytes.get() + 36));
        return;
    }
    PictureSize size;
    PictureProbe probe = probePictureSize(file.bytes.get(), file.size, size);
    for (const size_t length : {pictureProbeLength, size_t(skinFileMaxSize)}) {
        if (probe != PictureProbe::needMore || skin.fact.format != Md2SkinFormat::jpg || file.size < headerLength) {
            break;
        }
        FileReadFault fault;
        FileBytes more;
        if (!readSourceFileStart(source, path, length, skinFileMaxSize, more, fault) || more.size <= file.size) {
            break;
        }
        file = std::move(more);
        probe = probePictureSize(file.bytes.get(), file.size, size);
    }
    if (probe == PictureProbe::known) {
        skin.fact.width = size.width;
        skin.fact.height = size.height;
    }
}

EngineSkin findSkin(const FileSource& source, const std::string& path)
{
    EngineSkin skin;
    FileBytes file;
    std::string found;
    if (!findFile(source, path, file, found)) {
        return skin;
    }
    skin.fact.found = true;
    skin.path = found;
    skin.fact.format = skinFormatOf(file.bytes.get(), file.size);
    skin.extensionMatches = skin.fact.format == formatOfExtension(path);
    measure(source, found, file, skin);
    return skin;
}

}  // namespace

Md2SkinFormat skinFormatOf(const uint8_t* bytes, size_t size)
{
    if (isPngSignature(bytes, size)) {
        return Md2SkinFormat::png;
    }
    if (size >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff) {
        return Md2SkinFormat::jpg;
    }
    if (looksLikePcx(bytes, size)) {
        return Md2SkinFormat::pcx;
    }
    if (isWal(bytes, size)) {
        return Md2SkinFormat::wal;
    }
    return isTga(bytes, size) ? Md2SkinFormat::tga : Md2SkinFormat::other;
}

EngineSkins findEngineSkins(const FileSource& source, const std::string& modelPath, bool searchPath,
                            const std::vector<std::string>& skinNames)
{
    EngineSkins found;
    std::string gameFolder;
    if (searchPath) {
        found.place = EngineSkinPlace::searchPath;
    } else if (gameFolderOf(modelPath, gameFolder)) {
        found.place = EngineSkinPlace::gameFolder;
    }
    for (const std::string& name : skinNames) {
        const std::string path = found.place == EngineSkinPlace::searchPath ? name
                                 : found.place == EngineSkinPlace::gameFolder
                                     ? gameFolder + name
                                     : withoutFileName(modelPath) + fileNameOf(name);
        found.skins.push_back(name.empty() ? EngineSkin{} : findSkin(source, path));
    }
    return found;
}

const char* engineSkinPlaceText(EngineSkinPlace place)
{
    switch (place) {
    case EngineSkinPlace::searchPath:
        return "the game's search path";
    case EngineSkinPlace::gameFolder:
        return "the game folder above models/";
    case EngineSkinPlace::besideModel:
        break;
    }
    return "beside the model";
}
