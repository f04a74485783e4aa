// Quake-style PAK directories: "PACK", the directory's offset and length, then 64-byte entries of a 56-byte
// name, the data's offset and its length. Entries are stored, never compressed, and carry no CRC.
#include <cstring>

#include "files/archive.h"
#include "files/archiveInternal.h"

namespace {

// The header is the 4-byte "PACK" mark, then the directory's offset, then its length, each a
// 32-bit little-endian number.
constexpr uint64_t pakHeaderSize = 12;
// Each entry is a 56-byte name, then a 4-byte offset, then a 4-byte length.
constexpr uint64_t pakEntrySize = 64;
constexpr size_t pakNameSize = 56;

// Appends count entries to directory. On a fault it returns false with fault filled and leaves the
// entries read so far, which the caller then clears.
bool readPakEntries(const ArchiveReader& reader, uint64_t directoryOffset, uint64_t count, ArchiveDirectory& directory,
                    ArchiveFault& fault)
{
    // The caller has already checked count against maxArchiveEntries before this cast.
    directory.entries.reserve(static_cast<size_t>(count));
    // A piece of the directory at a time: its memory is the entries' own, not a copy of the whole.
    uint8_t piece[64 * pakEntrySize];
    // Entries are read 64 at a time into a 4096-byte buffer. For example, 150 entries are read in
    // pieces of 64, 64 and 22.
    for (uint64_t first = 0; first < count; first += 64) {
        const uint64_t inPiece = count - first < 64 ? count - first : 64;
        if (!archiveReadAt(reader, directoryOffset + first * pakEntrySize, piece,
                           static_cast<size_t>(inPiece * pakEntrySize), fault)) {
            return false;
        }
        for (uint64_t i = 0; i < inPiece; ++i) {
            const uint8_t* at = piece + i * pakEntrySize;
            const unsigned long long number = first + i;
            // A name must end with a zero byte inside its 56 bytes, so a name that fills all 56
            // bytes is refused.
            const void* end = std::memchr(at, 0, pakNameSize);
            if (end == nullptr) {
                return refuse(&fault, ArchiveFaultKind::badName, "entry %llu has no end to its name", number);
            }
            const size_t nameLength = static_cast<size_t>(static_cast<const uint8_t*>(end) - at);
            if (nameLength == 0) {
                return refuse(&fault, ArchiveFaultKind::badName, "entry %llu has no name", number);
            }
            ArchiveEntry entry;
            entry.name.assign(reinterpret_cast<const char*>(at), nameLength);
            entry.offset = readU32le(at + pakNameSize);
            entry.storedSize = readU32le(at + pakNameSize + 4);
            // PAK data is stored as is, so the size after reading equals the stored size.
            entry.size = entry.storedSize;
            // The check subtracts instead of adding, so offset plus size cannot overflow. For
            // example, in a 1000-byte file an offset of 900 allows sizes up to 100.
            if (entry.offset > reader.size || entry.storedSize > reader.size - entry.offset) {
                return refuse(&fault, ArchiveFaultKind::entryPastEnd, "entry %llu runs past the end of the file",
                              number);
            }
            directory.entries.push_back(std::move(entry));
        }
    }
    return true;
}

}  // namespace

// Resets directory and fault first, so every refusal leaves the caller with an empty directory.
bool readPakDirectory(const ArchiveReader& reader, ArchiveDirectory& directory, ArchiveFault& fault)
{
    directory = ArchiveDirectory{};
    fault = ArchiveFault{};
    uint8_t header[pakHeaderSize] = {};
    // Fewer than 4 bytes cannot hold the mark at all.
    if (reader.size < 4) {
        return refuse(&fault, ArchiveFaultKind::notArchive, "not a PAK file");
    }
    // A file of 4 to 11 bytes is read whole, so the mark is checked before the short header is
    // reported. For example, an 8-byte file starting with "PACK" gives headerCutShort, not
    // notArchive.
    const size_t headerLength = reader.size < pakHeaderSize ? static_cast<size_t>(reader.size) : pakHeaderSize;
    if (!archiveReadAt(reader, 0, header, headerLength, fault)) {
        return false;
    }
    if (std::memcmp(header, "PACK", 4) != 0) {
        return refuse(&fault, ArchiveFaultKind::notArchive, "not a PAK file");
    }
    if (headerLength < pakHeaderSize) {
        return refuse(&fault, ArchiveFaultKind::headerCutShort, "the file ends inside the PAK header");
    }
    // Quake writes both as signed 32-bit numbers; read unsigned, a negative one is simply past the end.
    const uint64_t directoryOffset = readU32le(header + 4);
    const uint64_t directoryLength = readU32le(header + 8);
    // For example, a length of 130 is refused because it is not a multiple of 64.
    if (directoryLength % pakEntrySize != 0) {
        return refuse(&fault, ArchiveFaultKind::badDirectory, "directory length %llu is not a whole number of entries",
                      static_cast<unsigned long long>(directoryLength));
    }
    const uint64_t count = directoryLength / pakEntrySize;
    if (count > maxArchiveEntries) {
        return refuse(&fault, ArchiveFaultKind::tooManyEntries, "directory claims %llu entries, over the %llu allowed",
                      static_cast<unsigned long long>(count), static_cast<unsigned long long>(maxArchiveEntries));
    }
    // This uses the same overflow-free form as the entry check: the whole directory must lie
    // inside the file.
    if (directoryOffset > reader.size || directoryLength > reader.size - directoryOffset) {
        return refuse(&fault, ArchiveFaultKind::directoryPastEnd, "directory past the end of the file");
    }
    directory.kind = ArchiveKind::pak;
    if (!readPakEntries(reader, directoryOffset, count, directory, fault)) {
        // The directory is cleared again so that a partial list of entries is never returned.
        directory = ArchiveDirectory{};
        return false;
    }
    return true;
}
