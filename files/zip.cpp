// ZIP directories (.pk3, .pkz, .zip): the end of central directory record, found by searching back over the
// archive's comment, then the central directory. Local headers are read only when an entry is opened.
#include <cstring>
#include <memory>
#include <new>

#include "files/archive.h"
#include "files/archiveInternal.h"

namespace {

// These are the signatures of the end record, the ZIP64 end locator and a central directory
// record, compared as little-endian 32-bit values.
constexpr uint32_t endSignature = 0x06054b50;
constexpr uint32_t zip64LocatorSignature = 0x07064b50;
constexpr uint32_t centralSignature = 0x02014b50;
// The sizes are fixed parts only. The end record is 22 bytes before its comment, the ZIP64 locator
// is 20, a central record is 46 before its name, extra field and comment, and a local header is 30
// before its name and extra field.
constexpr uint64_t endSize = 22;
constexpr uint64_t zip64LocatorSize = 20;
constexpr uint64_t centralSize = 46;
constexpr uint64_t localHeaderSize = 30;
// The comment length is a 16-bit field, so the end record always lies within the last 22 + 65535
// bytes of the file.
constexpr uint64_t maxCommentSize = 65535;

// Finds the end record in the last bytes of the file: the last signature whose comment fits in what follows.
bool findEndRecord(const ArchiveReader& reader, uint64_t& endOffset, uint8_t record[endSize], ArchiveFault& fault)
{
    // When the file is smaller than 65557 bytes, the tail is the whole file.
    const uint64_t tailSize = reader.size < endSize + maxCommentSize ? reader.size : endSize + maxCommentSize;
    if (tailSize < endSize) {
        return refuse(&fault, ArchiveFaultKind::notArchive, "not a ZIP file");
    }
    const uint64_t tailStart = reader.size - tailSize;
    std::unique_ptr<uint8_t[]> tail(new (std::nothrow) uint8_t[tailSize]);
    if (!tail) {
        return refuse(&fault, ArchiveFaultKind::noMemory, "not enough memory to read the ZIP end record");
    }
    if (!archiveReadAt(reader, tailStart, tail.get(), static_cast<size_t>(tailSize), fault)) {
        return false;
    }
    // The scan runs from the last place a record could start, tailSize - 22, down to 0. at-- > 0
    // tests before it decrements, so position 0 is still tried and the unsigned counter never
    // wraps. For example, a 22-byte file is tested only at 0.
    for (uint64_t at = tailSize - endSize + 1; at-- > 0;) {
        const uint8_t* candidate = tail.get() + at;
        // The comment length at offset 20 must fit in the bytes after the record. A stray
        // signature whose claimed comment would run past the file is passed over, and the search
        // goes on toward the start.
        if (readU32le(candidate) == endSignature && at + endSize + readU16le(candidate + 20) <= tailSize) {
            endOffset = tailStart + at;
            std::memcpy(record, candidate, endSize);
            return true;
        }
    }
    return refuse(&fault, ArchiveFaultKind::notArchive, "not a ZIP file (no end of central directory)");
}

// Walks count records from the start of central. at is the byte offset of the next record, and
// each record is 46 bytes plus its name, extra and comment lengths.
bool readCentralEntries(const uint8_t* central, uint64_t centralLength, uint64_t count, uint64_t archiveSize,
                        ArchiveDirectory& directory, ArchiveFault& fault)
{
    directory.entries.reserve(static_cast<size_t>(count));
    uint64_t at = 0;
    for (uint64_t number = 0; number < count; ++number) {
        const unsigned long long shown = number;
        // centralLength - at cannot wrap, because the record-length check below keeps at at or
        // before centralLength.
        if (centralLength - at < centralSize || readU32le(central + at) != centralSignature) {
            return refuse(&fault, ArchiveFaultKind::badDirectory, "entry %llu is not a directory record", shown);
        }
        const uint8_t* record = central + at;
        const uint64_t nameLength = readU16le(record + 28);
        // The name length is at offset 28, the extra length at 30 and the comment length at 32.
        // For example, a 10-byte name, no extra field and a 4-byte comment make a 60-byte record.
        const uint64_t recordLength = centralSize + nameLength + readU16le(record + 30) + readU16le(record + 32);
        if (centralLength - at < recordLength) {
            return refuse(&fault, ArchiveFaultKind::badDirectory, "entry %llu runs past the directory's end", shown);
        }
        const uint32_t storedSize = readU32le(record + 20);
        const uint32_t size = readU32le(record + 24);
        const uint32_t offset = readU32le(record + 42);
        // The 32-bit fields all ones mean the real value is in a ZIP64 extra field.
        if (storedSize == 0xffffffffu || size == 0xffffffffu || offset == 0xffffffffu ||
            readU16le(record + 34) == 0xffff) {
            // A disk-number field of 0xffff is also a ZIP64 sign, so it is refused here before the
            // multi-disk check.
            return refuse(&fault, ArchiveFaultKind::zip64, "ZIP64 archives are not supported");
        }
        // The entry's starting disk must be 0.
        if (readU16le(record + 34) != 0) {
            return refuse(&fault, ArchiveFaultKind::multiDisk, "archives split over several disks are not supported");
        }
        if (nameLength == 0) {
            return refuse(&fault, ArchiveFaultKind::badName, "entry %llu has no name", shown);
        }
        // The local header, the name and the stored data must fit after the offset. The local
        // extra field's length is not known until the entry is opened, so it is not counted. The
        // sum stays far below the 64-bit limit.
        if (offset > archiveSize || localHeaderSize + nameLength + storedSize > archiveSize - offset) {
            return refuse(&fault, ArchiveFaultKind::entryPastEnd, "entry %llu runs past the end of the file", shown);
        }
        at += recordLength;
        const char* name = reinterpret_cast<const char*>(record + centralSize);
        // The name length was checked to be non-zero above, so the last character always exists.
        const char last = name[nameLength - 1];
        // A name ending in a slash but with a non-zero size is kept as a file.
        if ((last == '/' || last == '\\') && size == 0) {
            continue;  // a folder's own record: the folder shows through the names inside it
        }
        ArchiveEntry entry;
        entry.name.assign(name, static_cast<size_t>(nameLength));
        entry.offset = offset;
        entry.storedSize = storedSize;
        entry.size = size;
        // The compression method comes from offset 10. No method is refused here, only recorded.
        entry.method = readU16le(record + 10);
        // Bit 0: encrypted; bit 6: strong encryption, which also sets bit 0 but is named for clarity.
        entry.encrypted = (readU16le(record + 8) & 0x41) != 0;
        entry.hasCrc = true;
        // The CRC comes from offset 16.
        entry.crc = readU32le(record + 16);
        directory.entries.push_back(std::move(entry));
    }
    return true;
}

}  // namespace

bool readZipDirectory(const ArchiveReader& reader, ArchiveDirectory& directory, ArchiveFault& fault)
{
    // Resets directory and fault first, as the PAK reader does, so a refusal always leaves an
    // empty directory.
    directory = ArchiveDirectory{};
    fault = ArchiveFault{};
    uint64_t endOffset = 0;
    uint8_t end[endSize] = {};
    if (!findEndRecord(reader, endOffset, end, fault)) {
        return false;
    }
    // A ZIP64 locator, when present, sits directly before the end record, and only its 4-byte
    // signature is read.
    if (endOffset >= zip64LocatorSize) {
        uint8_t locator[4];
        if (!archiveReadAt(reader, endOffset - zip64LocatorSize, locator, sizeof locator, fault)) {
            return false;
        }
        if (readU32le(locator) == zip64LocatorSignature) {
            return refuse(&fault, ArchiveFaultKind::zip64, "ZIP64 archives are not supported");
        }
    }
    const uint64_t disk = readU16le(end + 4);
    const uint64_t centralDisk = readU16le(end + 6);
    const uint64_t countOnDisk = readU16le(end + 8);
    const uint64_t count = readU16le(end + 10);
    const uint64_t centralLength = readU32le(end + 12);
    const uint64_t centralOffset = readU32le(end + 16);
    // A count of 0xffff or an all-ones length or offset means the real value is in ZIP64 records.
    if (count == 0xffff || centralLength == 0xffffffffu || centralOffset == 0xffffffffu) {
        return refuse(&fault, ArchiveFaultKind::zip64, "ZIP64 archives are not supported");
    }
    // Everything must be on disk 0, so the count on this disk must equal the total count.
    if (disk != 0 || centralDisk != 0 || countOnDisk != count) {
        return refuse(&fault, ArchiveFaultKind::multiDisk, "archives split over several disks are not supported");
    }
    // A 16-bit count cannot pass maxArchiveEntries; the check stays for when the cap is lowered.
    if (count > maxArchiveEntries) {
        return refuse(&fault, ArchiveFaultKind::tooManyEntries, "directory claims %llu entries, over the %llu allowed",
                      static_cast<unsigned long long>(count), static_cast<unsigned long long>(maxArchiveEntries));
    }
    // This is checked before the allocation, so a huge claimed length is refused without trying to
    // allocate it.
    if (centralLength > maxArchiveDirectoryBytes) {
        char sizeText[32];
        char capText[32];
        formatByteSize(centralLength, sizeText, sizeof sizeText);
        formatByteSize(maxArchiveDirectoryBytes, capText, sizeof capText);
        return refuse(&fault, ArchiveFaultKind::directoryTooLarge, "directory is %s, over the %s allowed", sizeText,
                      capText);
    }
    // The directory must end at or before the end record. The subtraction keeps the check from
    // overflowing.
    if (centralOffset > endOffset || centralLength > endOffset - centralOffset) {
        return refuse(&fault, ArchiveFaultKind::directoryPastEnd, "directory past the end of the file");
    }
    // Every record is at least 46 bytes. For example, 3 entries need at least 138 bytes. The count
    // is at most 65534, so the product cannot overflow.
    if (count * centralSize > centralLength) {
        return refuse(&fault, ArchiveFaultKind::badDirectory, "directory of %llu bytes cannot hold %llu entries",
                      static_cast<unsigned long long>(centralLength), static_cast<unsigned long long>(count));
    }
    // At least one byte is allocated, so an empty directory of length 0 still gets a non-null
    // buffer.
    std::unique_ptr<uint8_t[]> central(new (std::nothrow) uint8_t[centralLength > 0 ? centralLength : 1]);
    if (!central) {
        return refuse(&fault, ArchiveFaultKind::noMemory, "not enough memory to read the directory");
    }
    if (!archiveReadAt(reader, centralOffset, central.get(), static_cast<size_t>(centralLength), fault)) {
        return false;
    }
    directory.kind = ArchiveKind::zip;
    if (!readCentralEntries(central.get(), centralLength, count, reader.size, directory, fault)) {
        // The directory is cleared so that the entries read before the fault are not returned.
        directory = ArchiveDirectory{};
        return false;
    }
    return true;
}
