// --export to MD2: one model (glTF, OBJ or MD2) made into MD2 bytes and its skin picture's, with the lines the
// run prints (what engines would refuse, the units note, the closing line). GL-free and writes nothing: the export
// run writes the files it returns through temporary names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/fileSource.h"
#include "viewer/options.h"

struct Md2MadeFile {
    std::string path;
    std::vector<uint8_t> bytes;
};

struct Md2Made {
    bool ok = false;
    std::string fault;               // why nothing can be written, for "brevant: MODEL: REASON"
    bool usageFault = false;         // the fault is --anim naming an animation the model lacks
    std::vector<Md2MadeFile> files;  // the skin picture beside outPath (when there is one to write), then the model
    std::string report;              // whole lines: warnings, the note, and the closing line
};

// The model at modelPath in source, made into outPath with the options' --fps, --anim and MD2 options.
Md2Made makeMd2Export(const ViewerOptions& options, const FileSource& source, const std::string& modelPath,
                      const std::string& outPath);
