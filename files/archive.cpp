// Archive readers over memory and over files, recognising an archive, lookup without case, folder listings and
// reading one entry against its cap. The PAK and ZIP directories are in pak.cpp and zip.cpp, inflate in
// archiveInflate.cpp.
#include "files/archive.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "base/names.h"
#include "files/archiveInternal.h"

// A zero-length read succeeds without calling readAt; any other failure becomes a readError fault
// naming the offset.
bool archiveReadAt(const ArchiveReader& reader, uint64_t offset, void* out, size_t length, ArchiveFault& fault)
{
    if (length == 0) {
        return true;
    }
    if (reader.readAt == nullptr || !reader.readAt(reader.context, offset, out, length)) {
        return refuse(&fault, ArchiveFaultKind::readError, "cannot read the archive at byte %llu",
                      static_cast<unsigned long long>(offset));
    }
    return true;
}

namespace {

bool readBytesAt(void* context, uint64_t offset, void* out, size_t length)
{
    const auto* bytes = static_cast<const ArchiveBytes*>(context);
    // Written as a subtraction so offset + length cannot overflow: size 100, offset 90, length 20
    // fails because 20 > 10.
    if (offset > bytes->size || length > bytes->size - offset) {
        return false;
    }
    std::memcpy(out, bytes->bytes + offset, length);
    return true;
}

// Seeks before every read, so no earlier file position matters; a short read fails.
bool readFileAt(void* context, uint64_t offset, void* out, size_t length)
{
    FILE* file = static_cast<FILE*>(context);
#ifdef _WIN32
    // Offsets above INT64_MAX are refused before the cast to a signed offset.
    if (offset > static_cast<uint64_t>(INT64_MAX) || _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) != 0) {
        return false;
    }
#else
    // Without a 64-bit off_t, offsets past 2 GB could not be reached.
    static_assert(sizeof(off_t) >= 8, "64-bit file offsets are needed for archives over 2 GB");
    if (offset > static_cast<uint64_t>(INT64_MAX) || fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) {
        return false;
    }
#endif
    return std::fread(out, 1, length, file) == length;
}

}  // namespace

// The reader borrows bytes, which must outlive it; the const_cast only fits the void* context, and
// readBytesAt never writes through it.
ArchiveReader archiveReaderOverBytes(const ArchiveBytes& bytes)
{
    ArchiveReader reader;
    reader.context = const_cast<ArchiveBytes*>(&bytes);
    reader.size = bytes.size;
    reader.readAt = readBytesAt;
    return reader;
}

bool openArchiveFile(const char* utf8Path, ArchiveReader& reader)
{
    // Reset first, so a failed open leaves an empty reader.
    reader = ArchiveReader{};
    FILE* file = openFileForReading(utf8Path);
    if (file == nullptr) {
        return false;
    }
    uint64_t size = 0;
    if (!fileSizeOf(file, size)) {
        // errno from the size query is saved across fclose, so the caller sees the size error and
        // not one from closing.
        const int sizeErrno = errno;
        std::fclose(file);
        errno = sizeErrno;
        return false;
    }
    reader.context = file;
    reader.size = size;
    reader.readAt = readFileAt;
    return true;
}

void closeArchiveFile(ArchiveReader& reader)
{
    // Only a file reader is closed, since only its context is a FILE*; a memory reader is just
    // reset. Because of the reset, a second call does nothing.
    if (reader.context != nullptr && reader.readAt == readFileAt) {
        std::fclose(static_cast<FILE*>(reader.context));
    }
    reader = ArchiveReader{};
}

ArchiveKind archiveKindOf(const uint8_t* bytes, size_t size)
{
    if (size < 4) {
        return ArchiveKind::none;
    }
    if (std::memcmp(bytes, "PACK", 4) == 0) {
        return ArchiveKind::pak;
    }
    // A local header starts every ZIP with entries; an empty one is its end record alone.
    if (std::memcmp(bytes, "PK\3\4", 4) == 0 || std::memcmp(bytes, "PK\5\6", 4) == 0) {
        return ArchiveKind::zip;
    }
    return ArchiveKind::none;
}

bool readArchiveDirectory(const ArchiveReader& reader, ArchiveDirectory& directory, ArchiveFault& fault)
{
    directory = ArchiveDirectory{};
    fault = ArchiveFault{};
    uint8_t start[4] = {};
    // An archive shorter than 4 bytes gives only what it has, and archiveKindOf then says none.
    const size_t length = reader.size < 4 ? static_cast<size_t>(reader.size) : 4;
    if (!archiveReadAt(reader, 0, start, length, fault)) {
        return false;
    }
    if (archiveKindOf(start, length) == ArchiveKind::pak) {
        return readPakDirectory(reader, directory, fault);
    }
    // Anything else may be a ZIP: its end record is at the end, and data before the first local header (a
    // self-extracting stub, a damaged first entry) does not stop the directory being read.
    if (readZipDirectory(reader, directory, fault)) {
        return true;
    }
    // The generic message replaces only a notArchive fault on a file not starting like a ZIP; a
    // file starting "PK\3\4" keeps the ZIP reader's own fault.
    if (fault.kind == ArchiveFaultKind::notArchive && archiveKindOf(start, length) == ArchiveKind::none) {
        return refuse(&fault, ArchiveFaultKind::notArchive, "not an archive (neither PAK nor ZIP)");
    }
    return false;
}

namespace {

// Backslash folds to slash and letters to lower case, so "Maps\E1M1.BSP" matches "maps/e1m1.bsp".
char foldedChar(char c)
{
    if (c == '\\') {
        return '/';
    }
    return lowerAscii(c);
}

bool sameFolded(const char* a, size_t aLength, const char* b, size_t bLength)
{
    if (aLength != bLength) {
        return false;
    }
    for (size_t i = 0; i < aLength; ++i) {
        if (foldedChar(a[i]) != foldedChar(b[i])) {
            return false;
        }
    }
    return true;
}

bool lessFolded(const std::string& a, const std::string& b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        // Compared as unsigned so bytes above 127 sort after ASCII.
        return static_cast<unsigned char>(foldedChar(x)) < static_cast<unsigned char>(foldedChar(y));
    });
}

}  // namespace

// A linear search, returning the first match in directory order; -1 when there is none.
long findArchiveEntry(const ArchiveDirectory& directory, const std::string& name)
{
    for (size_t i = 0; i < directory.entries.size(); ++i) {
        const std::string& entryName = directory.entries[i].name;
        if (sameFolded(entryName.data(), entryName.size(), name.data(), name.size())) {
            return static_cast<long>(i);
        }
    }
    return -1;
}

std::vector<std::string> listArchiveFolder(const ArchiveDirectory& directory, const std::string& folder)
{
    size_t folderLength = folder.size();
    // Trailing separators are dropped, so "maps/", "maps\\" and "maps" list the same folder; an
    // empty folder lists the top level.
    while (folderLength > 0 && foldedChar(folder[folderLength - 1]) == '/') {
        --folderLength;
    }
    std::vector<std::string> names;
    for (const ArchiveEntry& entry : directory.entries) {
        const std::string& name = entry.name;
        size_t start = 0;
        if (folderLength > 0) {
            // The entry must be longer than the folder and its separator, the next character must
            // be a separator, and the prefix must match once folded; the entry "maps/" alone is
            // skipped.
            if (name.size() <= folderLength + 1 || foldedChar(name[folderLength]) != '/' ||
                !sameFolded(name.data(), folderLength, folder.data(), folderLength)) {
                continue;
            }
            start = folderLength + 1;
        }
        size_t end = start;
        // Takes one name component; if more follows it is a subfolder and gets a '/'. In folder
        // "maps", "maps/sub/a.bsp" gives "sub/".
        while (end < name.size() && foldedChar(name[end]) != '/') {
            ++end;
        }
        // An empty component, as in "maps//x", lists nothing.
        if (end == start) {
            continue;
        }
        std::string inside = name.substr(start, end - start);
        if (end < name.size()) {
            inside += '/';
        }
        names.push_back(std::move(inside));
    }
    // Sorted, then one of each name that differs only in case or separator: the first in the directory's order,
    // which the stable sort keeps first among its equals (a folder of a thousand entries in one pass, not a
    // search of the list for every entry).
    std::stable_sort(names.begin(), names.end(), lessFolded);
    const auto same = [](const std::string& a, const std::string& b) {
        return sameFolded(a.data(), a.size(), b.data(), b.size());
    };
    // Names equal once folded sit next to each other after the sort, so unique removes every
    // duplicate.
    names.erase(std::unique(names.begin(), names.end(), same), names.end());
    return names;
}

namespace {

// Where a ZIP entry's data starts: past its local header, whose own name and extra lengths may differ from the
// central directory's.
bool zipDataStart(const ArchiveReader& reader, const ArchiveEntry& entry, uint64_t& start, ArchiveFault& fault)
{
    const char* name = entry.name.c_str();
    uint8_t header[30];
    // A ZIP local header is 30 bytes; one that would run past the end is refused before reading.
    if (entry.offset > reader.size || reader.size - entry.offset < sizeof header) {
        return refuse(&fault, ArchiveFaultKind::badLocalHeader, "no local header for %s", name);
    }
    if (!archiveReadAt(reader, entry.offset, header, sizeof header, fault)) {
        return false;
    }
    if (readU32le(header) != 0x04034b50) {
        return refuse(&fault, ArchiveFaultKind::badLocalHeader, "no local header for %s", name);
    }
    // Bytes 26 and 28 of the local header hold its name and extra-field lengths; the data follows
    // both.
    start = entry.offset + sizeof header + readU16le(header + 26) + readU16le(header + 28);
    if (start > reader.size || entry.storedSize > reader.size - start) {
        return refuse(&fault, ArchiveFaultKind::entryPastEnd, "%s runs past the end of the file", name);
    }
    return true;
}

}  // namespace

namespace {

// The whole entry, or with prefix below its size only its first prefix bytes (no CRC then).
bool readEntryBytes(const ArchiveReader& reader, const ArchiveDirectory& directory, size_t index, uint64_t cap,
                    size_t prefix, FileBytes& bytes, ArchiveFault& fault)
{
    // Outputs are reset so a failure leaves no stale bytes or fault.
    bytes = FileBytes{};
    fault = ArchiveFault{};
    if (index >= directory.entries.size()) {
        return refuse(&fault, ArchiveFaultKind::noEntry, "no entry %llu in the archive",
                      static_cast<unsigned long long>(index));
    }
    const ArchiveEntry& entry = directory.entries[index];
    const char* name = entry.name.c_str();
    if (entry.encrypted) {
        return refuse(&fault, ArchiveFaultKind::encrypted, "entry is encrypted: %s", name);
    }
    const bool stored = entry.method == static_cast<uint16_t>(ArchiveMethod::stored);
    if (!stored && entry.method != static_cast<uint16_t>(ArchiveMethod::deflate)) {
        return refuse(&fault, ArchiveFaultKind::unsupportedMethod, "compression method %u is not supported: %s",
                      static_cast<unsigned>(entry.method), name);
    }
    // The SIZE_MAX test matters where size_t is 32 bits.
    if (entry.size > cap || entry.size > SIZE_MAX) {
        char sizeText[32];
        char capText[32];
        formatByteSize(entry.size, sizeText, sizeof sizeText);
        formatByteSize(cap, capText, sizeof capText);
        return refuse(&fault, ArchiveFaultKind::tooLarge, "%s is %s, over the %s allowed", name, sizeText, capText);
    }
    // A stored entry is copied as is, so its stored and claimed sizes must agree.
    if (stored && entry.storedSize != entry.size) {
        return refuse(&fault, ArchiveFaultKind::sizeMismatch, "%s is stored in %llu bytes but claims %llu", name,
                      static_cast<unsigned long long>(entry.storedSize), static_cast<unsigned long long>(entry.size));
    }
    uint64_t start = entry.offset;
    if (directory.kind == ArchiveKind::zip) {
        if (!zipDataStart(reader, entry, start, fault)) {
            return false;
        }
    } else if (start > reader.size || entry.storedSize > reader.size - start) {
        return refuse(&fault, ArchiveFaultKind::entryPastEnd, "%s runs past the end of the file", name);
    }
    const size_t size = static_cast<size_t>(entry.size);
    // A partial read: with only part of the data no CRC can be checked. Only readArchiveEntryStart
    // gets here; readArchiveEntry passes SIZE_MAX.
    if (prefix < size) {
        // One byte is allocated for a zero-length prefix, so the array is never empty; bytes.size
        // still records 0.
        std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[prefix > 0 ? prefix : 1]);
        if (!data ||
            !(stored ? archiveReadAt(reader, start, data.get(), prefix, fault)
                     : inflateArchivePrefix(reader, start, entry.storedSize, data.get(), prefix, name, fault))) {
            // A failed read or inflate has set its own fault; only a failed allocation is reported
            // here.
            return data ? false : refuse(&fault, ArchiveFaultKind::noMemory, "not enough memory to read %s", name);
        }
        bytes.bytes = std::move(data);
        bytes.size = prefix;
        return true;
    }
    // Uninitialised on purpose: the read or inflate fills every byte or the entry is refused.
    std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[size > 0 ? size : 1]);
    if (!data) {
        return refuse(&fault, ArchiveFaultKind::noMemory, "not enough memory to read %s", name);
    }
    if (stored ? !archiveReadAt(reader, start, data.get(), size, fault)
               : !inflateArchiveData(reader, start, entry.storedSize, data.get(), size, name, fault)) {
        return false;
    }
    // Checked only for whole entries whose directory gives a CRC.
    if (entry.hasCrc && archiveCrc32(data.get(), size) != entry.crc) {
        return refuse(&fault, ArchiveFaultKind::crcMismatch, "CRC mismatch in %s", name);
    }
    bytes.bytes = std::move(data);
    bytes.size = size;
    return true;
}

}  // namespace

bool readArchiveEntry(const ArchiveReader& reader, const ArchiveDirectory& directory, size_t index, uint64_t cap,
                      FileBytes& bytes, ArchiveFault& fault)
{
    // The caller's cap limits the size; a SIZE_MAX prefix always reads the whole entry.
    return readEntryBytes(reader, directory, index, cap, SIZE_MAX, bytes, fault);
}

bool readArchiveEntryStart(const ArchiveReader& reader, const ArchiveDirectory& directory, size_t index, size_t length,
                           FileBytes& bytes, ArchiveFault& fault)
{
    // No cap beyond SIZE_MAX; an entry no longer than length is read whole, with its CRC checked.
    return readEntryBytes(reader, directory, index, UINT64_MAX, length, bytes, fault);
}
