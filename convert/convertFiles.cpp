// The MD2 maker's file reading; see convertFiles.h.
#include "convert/convertFiles.h"

#include <cstdio>

namespace {

// The context is unused and the name is taken as a path; maxSize passes straight to readFileBytes.
bool readFromFileSystem(void*, const std::string& name, uint64_t maxSize, FileBytes& file, FileReadFault& fault)
{
    return readFileBytes(name.c_str(), maxSize, file, &fault);
}

}  // namespace

ConvertFiles fileSystemFiles()
{
    // The context stays null, since readFromFileSystem never reads it.
    return {nullptr, readFromFileSystem};
}

bool readConvertFile(const ConvertFiles& files, const std::string& name, uint64_t maxSize, FileBytes& file,
                     FileReadFault& fault)
{
    // A default ConvertFiles has no read function, so it reports cannot open rather than calling
    // through null.
    if (files.read == nullptr) {
        fault.kind = FileReadFaultKind::cannotOpen;
        std::snprintf(fault.text, sizeof fault.text, "cannot open: no files to read from");
        return false;
    }
    return files.read(files.context, name, maxSize, file, fault);
}
