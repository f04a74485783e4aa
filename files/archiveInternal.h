// Shared by the archive readers' own files: reads at an offset and the inflate step.
// Not for callers outside files/archive*.cpp, files/pak.cpp and files/zip.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/littleEndian.h"
#include "files/archive.h"

// Reads length bytes at offset, or sets a read fault; offset + length is already checked against the size.
bool archiveReadAt(const ArchiveReader& reader, uint64_t offset, void* out, size_t length, ArchiveFault& fault);

// Inflates the raw deflate stream of storedSize bytes at offset into exactly size bytes of out. Reads the
// stream in small pieces, so only out is as large as the entry.
bool inflateArchiveData(const ArchiveReader& reader, uint64_t offset, uint64_t storedSize, uint8_t* out, size_t size,
                        const char* name, ArchiveFault& fault);

// Inflates only the first size bytes of the stream into out; false when it ends or fails before them.
bool inflateArchivePrefix(const ArchiveReader& reader, uint64_t offset, uint64_t storedSize, uint8_t* out, size_t size,
                          const char* name, ArchiveFault& fault);

uint32_t archiveCrc32(const uint8_t* bytes, size_t size);
