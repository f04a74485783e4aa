// Where the MD2 maker reads what a model names beside it (glTF buffers and pictures, an OBJ's .mtl and maps) and
// the palette: one read function over a context, so the run that calls the maker decides where files come from
// (the file system, an archive, files in memory) without this layer knowing about sources.
#pragma once

#include <cstdint>
#include <string>

#include "base/fileBytes.h"

// read: the whole of name, refused before any allocation when larger than maxSize; fault says why.
struct ConvertFiles {
    void* context = nullptr;
    bool (*read)(void* context, const std::string& name, uint64_t maxSize, FileBytes& file,
                 FileReadFault& fault) = nullptr;
};

// The file system as it is, through readFileBytes: names are paths.
ConvertFiles fileSystemFiles();

bool readConvertFile(const ConvertFiles& files, const std::string& name, uint64_t maxSize, FileBytes& file,
                     FileReadFault& fault);
