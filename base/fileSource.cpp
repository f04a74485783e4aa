// The calls through any file source: each clears what it fills, so a caller never reads a stale result.
#include "base/fileSource.h"

bool readSourceFile(const FileSource& source, const std::string& name, uint64_t maxSize, FileBytes& file,
                    FileReadFault& fault)
{
    file = FileBytes{};
    fault = FileReadFault{};
    // The source's answer is returned as is; on false, fault carries the source's own reason.
    return source.read(source.context, name, maxSize, file, fault);
}

bool readSourceFileStart(const FileSource& source, const std::string& name, size_t length, uint64_t maxSize,
                         FileBytes& file, FileReadFault& fault)
{
    file = FileBytes{};
    fault = FileReadFault{};
    if (source.readStart != nullptr) {
        return source.readStart(source.context, name, length, file, fault);
    }
    // Here length plays no part: asking for the first 68 bytes of a 5000-byte file hands back all
    // 5000, so callers must not assume file holds only length bytes.
    return source.read(source.context, name, maxSize, file, fault);
}

bool listSourceFolder(const FileSource& source, const std::string& folder, std::vector<SourceEntry>& entries)
{
    entries.clear();
    return source.list(source.context, folder, entries);
}

bool sourceArchiveRoot(const FileSource& source, const std::string& name, std::string& root)
{
    root.clear();
    // A source without archiveRoot returns false with root left empty, just as for a name that
    // lies in no archive.
    return source.archiveRoot != nullptr && source.archiveRoot(source.context, name, root);
}
