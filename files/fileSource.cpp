// The plain-folder file source over readFileBytes and std::filesystem.
#include "files/fileSource.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// std::filesystem::path(std::string) reads the narrow string in the system code page on Windows; as char8_t it
// is UTF-8 everywhere.
fs::path pathFromUtf8(const std::string& text)
{
    // The text's bytes are copied unchanged into a u8string, so the path constructor reads them as
    // UTF-8 and not in the system code page.
    return fs::path(std::u8string(text.begin(), text.end()));
}

// This is the reverse of pathFromUtf8: the path's UTF-8 form is copied byte for byte into a narrow
// string.
std::string utf8FromPath(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The context pointer is not used, because readFileBytes applies maxSize and fills fault itself.
bool readFromFolder(void*, const std::string& name, uint64_t maxSize, FileBytes& file, FileReadFault& fault)
{
    return readFileBytes(name.c_str(), maxSize, file, &fault);
}

// Reads at most length bytes from the start of the file. A shorter file still succeeds, and size
// is set to whatever fread returned, so an empty file gives size 0.
bool readStartFromFolder(void*, const std::string& name, size_t length, FileBytes& file, FileReadFault& fault)
{
    FILE* stream = openFileForReading(name.c_str());
    if (stream == nullptr) {
        fault.kind = FileReadFaultKind::cannotOpen;
        std::snprintf(fault.text, sizeof fault.text, "cannot open: %s", std::strerror(errno));
        return false;
    }
    // The buffer is at least one byte, so a length of 0 still gets a non-null buffer and success
    // can be told apart from a failed allocation.
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[length > 0 ? length : 1]);
    const size_t got = bytes ? std::fread(bytes.get(), 1, length, stream) : 0;
    // errno is saved here because the fclose below may overwrite it.
    const int readErrno = errno;
    const bool failed = !bytes || std::ferror(stream) != 0;
    std::fclose(stream);
    if (failed) {
        // A null buffer means the allocation failed, which is reported as noMemory. Otherwise the
        // stream's error flag was set, which is reported as readError.
        fault.kind = bytes ? FileReadFaultKind::readError : FileReadFaultKind::noMemory;
        std::snprintf(fault.text, sizeof fault.text, "cannot read: %s",
                      bytes ? std::strerror(readErrno) : "not enough memory");
        return false;
    }
    file.bytes = std::move(bytes);
    file.size = got;
    return true;
}

// Links are followed, so a linked file or folder counts as what it points to; anything else is left out.
bool listFolder(void*, const std::string& folder, std::vector<SourceEntry>& entries)
{
    entries.clear();
    std::error_code error;
    // An empty folder name lists the working folder.
    fs::directory_iterator it(folder.empty() ? fs::path(".") : pathFromUtf8(folder), error);
    if (error) {
        return false;
    }
    // An error while stepping to the next entry ends the loop quietly, and the entries gathered so
    // far are still returned with true.
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        std::error_code typeError;
        // typeError is ignored. An entry whose type cannot be read counts as neither a file nor a
        // folder, so it is left out.
        const bool isFile = it->is_regular_file(typeError);
        const bool isFolder = !isFile && it->is_directory(typeError);
        if (isFile || isFolder) {
            entries.push_back({utf8FromPath(it->path().filename()), isFolder});
        }
    }
    return true;
}

}  // namespace

// The callbacks ignore their context pointer, so none is set here.
FileSource folderSource()
{
    FileSource source;
    source.read = readFromFolder;
    source.list = listFolder;
    source.readStart = readStartFromFolder;
    return source;
}
