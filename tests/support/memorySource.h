// A file source over files held in memory by name, for tests that drive the viewer session or the export
// without touching the disk. Every read is recorded.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "files/fileSource.h"

// Bytes held as a file read whole, for loads that keep the file (a model loaded on demand).
inline FileBytes fileBytesOf(const uint8_t* bytes, size_t size)
{
    FileBytes file;
    file.size = size;
    file.bytes.reset(new uint8_t[size > 0 ? size : 1]);
    std::copy(bytes, bytes + size, file.bytes.get());
    return file;
}

// Files by name, folders implied by the slashes in them; reads obey the cap as the folder source does.
struct MemoryFiles {
    std::map<std::string, std::vector<uint8_t>> files;
    std::vector<std::string> reads;
    std::string archiveRoot;  // names starting with it lie inside an archive, for archiveRootMemory
    // The lengths asked of readStartMemory, in order.
    std::vector<size_t> startLengths;
};

inline bool readMemory(void* context, const std::string& name, uint64_t maxSize, FileBytes& file, FileReadFault& fault)
{
    MemoryFiles& memory = *static_cast<MemoryFiles*>(context);
    memory.reads.push_back(name);
    const auto found = memory.files.find(name);
    if (found == memory.files.end()) {
        fault.kind = FileReadFaultKind::cannotOpen;
        std::snprintf(fault.text, sizeof fault.text, "cannot open: No such file or directory");
        return false;
    }
    if (found->second.size() > maxSize) {
        fault.kind = FileReadFaultKind::tooLarge;
        std::snprintf(fault.text, sizeof fault.text, "too large");
        return false;
    }
    file = fileBytesOf(found->second.data(), found->second.size());
    return true;
}

inline bool listMemory(void* context, const std::string& folder, std::vector<SourceEntry>& entries)
{
    const MemoryFiles& memory = *static_cast<const MemoryFiles*>(context);
    const std::string prefix = folder.empty() ? "" : folder + "/";
    bool any = folder.empty();
    for (const auto& [name, bytes] : memory.files) {
        if (name.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        any = true;
        const std::string rest = name.substr(prefix.size());
        const size_t slash = rest.find('/');
        const SourceEntry entry{rest.substr(0, slash), slash != std::string::npos};
        const bool listed =
            std::any_of(entries.begin(), entries.end(), [&](const SourceEntry& e) { return e.name == entry.name; });
        if (!listed) {
            entries.push_back(entry);
        }
    }
    return any;
}

// The start of a file, as an archive entry's is read without inflating the rest; recorded as a read with its length.
inline bool readStartMemory(void* context, const std::string& name, size_t length, FileBytes& file,
                            FileReadFault& fault)
{
    MemoryFiles& memory = *static_cast<MemoryFiles*>(context);
    if (!readMemory(context, name, UINT64_MAX, file, fault)) {
        return false;
    }
    memory.startLengths.push_back(length);
    file.size = std::min(file.size, length);
    return true;
}

// An archive's root for names under MemoryFiles::archiveRoot, as the archive sources answer.
inline bool archiveRootMemory(void* context, const std::string& name, std::string& root)
{
    const MemoryFiles& memory = *static_cast<const MemoryFiles*>(context);
    if (memory.archiveRoot.empty() || name.compare(0, memory.archiveRoot.size(), memory.archiveRoot) != 0) {
        return false;
    }
    root = memory.archiveRoot;
    return true;
}

// The files as a source that reads and lists them, as every run and the MD2 maker read a model and what it names.
inline FileSource memorySource(MemoryFiles& files)
{
    return FileSource{&files, readMemory, listMemory};
}
