// The archive file sources: one archive by name, a game folder's search path, and paths that run through
// archives on disk. Only directories are read on open; entries are read whole when asked for, against the cap.
#include "files/archiveSource.h"
#include "base/names.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Building the path from a u8string makes std::filesystem read the bytes as UTF-8, whatever the
// platform's narrow encoding is.
fs::path pathFromUtf8(const std::string& text)
{
    return fs::path(std::u8string(text.begin(), text.end()));
}

// Orders by lowered ASCII. Names that differ only in case are then ordered by plain byte order, so
// the sort stays strict and repeatable: "Pak0.pak" and "pak0.pak" lower alike, then 'P' < 'p' puts
// "Pak0.pak" first.
bool lessWithoutCase(const std::string& a, const std::string& b)
{
    const std::string la = lowerAscii(a);
    const std::string lb = lowerAscii(b);
    return la != lb ? la < lb : a < b;
}

bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

// The error_code overload turns a missing path or a denied lookup into false instead of an
// exception. An empty path is false without a lookup.
bool isRegularFile(const std::string& path)
{
    std::error_code error;
    return !path.empty() && fs::is_regular_file(pathFromUtf8(path), error);
}

// snprintf cuts the text to fit fault.text and always ends it with a terminator.
void setReadFault(FileReadFault& fault, FileReadFaultKind kind, const char* text)
{
    fault.kind = kind;
    std::snprintf(fault.text, sizeof fault.text, "%s", text);
}

// Looks the name up without case. It refuses an entry over maxSize itself, so the fault carries
// the entry's own size in fileSize. Any archive fault other than noMemory becomes a readError that
// keeps the archive's text.
bool readFromArchive(OpenArchive& archive, const std::string& name, uint64_t maxSize, FileBytes& file,
                     FileReadFault& fault)
{
    const long index = findArchiveEntry(archive.directory, name);
    if (index < 0) {
        setReadFault(fault, FileReadFaultKind::cannotOpen, "cannot open: no such file in the archive");
        return false;
    }
    const ArchiveEntry& entry = archive.directory.entries[size_t(index)];
    // The cap is checked here, before readArchiveEntry, so an oversized entry gives a tooLarge
    // fault with both sizes formatted rather than an archive fault.
    if (entry.size > maxSize) {
        char sizeText[32];
        char text[sizeof fault.text];
        formatByteSize(entry.size, sizeText, sizeof sizeText);
        char capText[32];
        formatByteSize(maxSize, capText, sizeof capText);
        std::snprintf(text, sizeof text, "file is %s, over the %s allowed", sizeText, capText);
        setReadFault(fault, FileReadFaultKind::tooLarge, text);
        fault.fileSize = entry.size;
        return false;
    }
    ArchiveFault archiveFault;
    if (!readArchiveEntry(archive.reader, archive.directory, size_t(index), maxSize, file, archiveFault)) {
        setReadFault(fault,
                     archiveFault.kind == ArchiveFaultKind::noMemory ? FileReadFaultKind::noMemory
                                                                     : FileReadFaultKind::readError,
                     archiveFault.text);
        fault.fileSize = entry.size;
        return false;
    }
    return true;
}

// No size check is needed here, since readArchiveEntryStart reads at most length bytes. Unlike a
// whole read, fileSize is not set on a fault.
bool readStartFromArchive(OpenArchive& archive, const std::string& name, size_t length, FileBytes& file,
                          FileReadFault& fault)
{
    const long index = findArchiveEntry(archive.directory, name);
    if (index < 0) {
        setReadFault(fault, FileReadFaultKind::cannotOpen, "cannot open: no such file in the archive");
        return false;
    }
    ArchiveFault archiveFault;
    if (!readArchiveEntryStart(archive.reader, archive.directory, size_t(index), length, file, archiveFault)) {
        setReadFault(fault,
                     archiveFault.kind == ArchiveFaultKind::noMemory ? FileReadFaultKind::noMemory
                                                                     : FileReadFaultKind::readError,
                     archiveFault.text);
        return false;
    }
    return true;
}

// listArchiveFolder marks a folder with a trailing '/'. Here the mark is stripped into the folder
// flag: "maps/" becomes {"maps", true}, and "tris.md2" becomes {"tris.md2", false}.
void listFromArchive(const OpenArchive& archive, const std::string& folder, std::vector<SourceEntry>& entries)
{
    for (const std::string& name : listArchiveFolder(archive.directory, folder)) {
        const bool isFolder = !name.empty() && name.back() == '/';
        entries.push_back({isFolder ? name.substr(0, name.size() - 1) : name, isFolder});
    }
}

// Whether folder is a folder in the archive: the root, or a prefix of some entry's name.
bool archiveHasFolder(const OpenArchive& archive, const std::string& folder)
{
    // Trailing separators are dropped, so "models/", "models\" and "models" all ask for the same
    // folder, and "/" alone means the root.
    std::string trimmed = folder;
    while (!trimmed.empty() && isSeparator(trimmed.back())) {
        trimmed.pop_back();
    }
    if (trimmed.empty()) {
        return true;
    }
    // Splits at the last separator and looks for leaf plus '/' in the parent's listing, lowered on
    // both sides. For example, "models/Tank" gives parent "models" and leaf "tank/", which matches
    // a listed "TANK/".
    const size_t slash = trimmed.find_last_of("/\\");
    const std::string parent = slash == std::string::npos ? std::string() : trimmed.substr(0, slash);
    const std::string leaf = lowerAscii(slash == std::string::npos ? trimmed : trimmed.substr(slash + 1)) + "/";
    const std::vector<std::string> names = listArchiveFolder(archive.directory, parent);
    return std::any_of(names.begin(), names.end(), [&](const std::string& name) { return lowerAscii(name) == leaf; });
}

// These adapters take the context given by archiveSource, which must be an OpenArchive.
bool archiveRead(void* context, const std::string& name, uint64_t maxSize, FileBytes& file, FileReadFault& fault)
{
    return readFromArchive(*static_cast<OpenArchive*>(context), name, maxSize, file, fault);
}

bool archiveReadStart(void* context, const std::string& name, size_t length, FileBytes& file, FileReadFault& fault)
{
    return readStartFromArchive(*static_cast<OpenArchive*>(context), name, length, file, fault);
}

// Returns false for a folder the archive does not hold, so an empty listing of a real folder can
// be told apart from no folder at all.
bool archiveList(void* context, const std::string& folder, std::vector<SourceEntry>& entries)
{
    const OpenArchive& archive = *static_cast<OpenArchive*>(context);
    if (!archiveHasFolder(archive, folder)) {
        return false;
    }
    listFromArchive(archive, folder, entries);
    return true;
}

// The whole source is one archive, so its root is the empty name, from which modelsUnder walks
// every entry.
bool archiveRootOfArchive(void*, const std::string&, std::string& root)
{
    root.clear();
    return true;
}

// The loose files of a game folder: game paths joined to the folder, with the file system's own case.
std::string looseName(const GameFolder& game, const std::string& name)
{
    // With no folder set, game names are used as they stand as file system paths.
    return game.folder.empty() ? name : game.folder + "/" + name;
}

// The last archive of the search path that holds name (a later one overrides an earlier), or nullptr.
OpenArchive* gameArchiveHolding(const GameFolder& game, const std::string& name)
{
    // Walks the search order backwards, so the last archive holding the name wins: a .pk3 over a
    // .pak, and a later name over an earlier one.
    for (auto it = game.archives.rbegin(); it != game.archives.rend(); ++it) {
        if (findArchiveEntry((*it)->directory, name) >= 0) {
            return it->get();
        }
    }
    return nullptr;
}

bool notInGame(FileReadFault& fault)
{
    setReadFault(fault, FileReadFaultKind::cannotOpen, "cannot open: no such file in the game folder");
    return false;
}

// A loose file is tried first because loose files come last in the search order and so override
// every archive. The joined path is built once for the check and again for the read.
bool gameRead(void* context, const std::string& name, uint64_t maxSize, FileBytes& file, FileReadFault& fault)
{
    const GameFolder& game = *static_cast<GameFolder*>(context);
    if (isRegularFile(looseName(game, name))) {
        return folderSource().read(nullptr, looseName(game, name), maxSize, file, fault);
    }
    OpenArchive* archive = gameArchiveHolding(game, name);
    return archive != nullptr ? readFromArchive(*archive, name, maxSize, file, fault) : notInGame(fault);
}

bool gameReadStart(void* context, const std::string& name, size_t length, FileBytes& file, FileReadFault& fault)
{
    const GameFolder& game = *static_cast<GameFolder*>(context);
    if (isRegularFile(looseName(game, name))) {
        return folderSource().readStart(nullptr, looseName(game, name), length, file, fault);
    }
    OpenArchive* archive = gameArchiveHolding(game, name);
    return archive != nullptr ? readStartFromArchive(*archive, name, length, file, fault) : notInGame(fault);
}

// The union of every layer's listing, each name once without case, the latest layer's spelling kept.
bool gameList(void* context, const std::string& folder, std::vector<SourceEntry>& entries)
{
    // add replaces an earlier entry with the same lowered name and the same folder flag, so a file
    // and a folder of one name both stay. Layers run from first archive to loose files, so the
    // last layer's spelling is kept. found is false only when no layer holds the folder.
    GameFolder& game = *static_cast<GameFolder*>(context);
    bool found = false;
    auto add = [&](const std::vector<SourceEntry>& layer) {
        for (const SourceEntry& entry : layer) {
            const std::string lower = lowerAscii(entry.name);
            auto same = std::find_if(entries.begin(), entries.end(), [&](const SourceEntry& known) {
                return known.folder == entry.folder && lowerAscii(known.name) == lower;
            });
            if (same == entries.end()) {
                entries.push_back(entry);
            } else {
                *same = entry;
            }
        }
    };
    for (const std::unique_ptr<OpenArchive>& archive : game.archives) {
        if (archiveHasFolder(*archive, folder)) {
            std::vector<SourceEntry> layer;
            listFromArchive(*archive, folder, layer);
            add(layer);
            found = true;
        }
    }
    std::vector<SourceEntry> loose;
    // An empty folder lists the game folder itself. Other folders are joined to it the same way as
    // game names.
    if (folderSource().list(nullptr, folder.empty() ? game.folder : looseName(game, folder), loose)) {
        if (folder.empty()) {
            // The archives themselves are the search path, not files in it.
            loose.erase(std::remove_if(loose.begin(), loose.end(),
                                       [](const SourceEntry& entry) {
                                           // Only .pak and .pk3 files are taken out, the two kinds
                                           // openGameFolder opens. A .zip or .pkz in the game
                                           // folder still lists as a loose file.
                                           return !entry.folder && (hasExtension(entry.name, ".pak") ||
                                                                    hasExtension(entry.name, ".pk3"));
                                       }),
                        loose.end());
        }
        add(loose);
        found = true;
    }
    return found;
}

// Where name runs on past an archive's file name: the archive's length in name, or 0 when no leading part of name
// is a regular file.
size_t archivePrefixLength(const std::string& name)
{
    // Checks each leading part that ends at a separator, starting past index 0, so the shortest
    // regular file wins. For "C:/q2/pak0.pak/models/x/tris.md2" it checks "C:" and "C:/q2", then
    // finds "C:/q2/pak0.pak" and returns 14. Each check is a file system lookup.
    for (size_t i = 1; i < name.size(); ++i) {
        if (isSeparator(name[i]) && isRegularFile(name.substr(0, i))) {
            return i;
        }
    }
    return 0;
}

OpenArchive* findOrOpen(ArchivePaths& paths, const std::string& archivePath, std::string& reason)
{
    // The cache is keyed on the exact path string, so two spellings of one archive open it twice.
    // Pointers returned stay valid because the vector holds unique_ptrs and the archives
    // themselves never move.
    for (const std::unique_ptr<OpenArchive>& archive : paths.open) {
        if (archive->path == archivePath) {
            return archive.get();
        }
    }
    std::unique_ptr<OpenArchive> archive = openArchive(archivePath, reason);
    // A failed open is not cached, so the next request tries again and gives a fresh reason.
    if (!archive) {
        return nullptr;
    }
    paths.open.push_back(std::move(archive));
    return paths.open.back().get();
}

// The archive a name of prefix bytes lies in, opened on first use; nullptr with fault set when it cannot be.
OpenArchive* archiveOfName(void* context, const std::string& name, size_t prefix, FileReadFault& fault)
{
    std::string reason;
    OpenArchive* archive = findOrOpen(*static_cast<ArchivePaths*>(context), name.substr(0, prefix), reason);
    if (archive == nullptr) {
        // The fault text is the archive's path followed by the reason openArchive gave.
        setReadFault(fault, FileReadFaultKind::cannotOpen, (name.substr(0, prefix) + ": " + reason).c_str());
    }
    return archive;
}

bool pathsRead(void* context, const std::string& name, uint64_t maxSize, FileBytes& file, FileReadFault& fault)
{
    const size_t prefix = archivePrefixLength(name);
    if (prefix == 0) {
        return folderSource().read(nullptr, name, maxSize, file, fault);
    }
    OpenArchive* archive = archiveOfName(context, name, prefix, fault);
    // prefix + 1 skips the separator after the archive's name, so the rest is the entry name, as
    // in "models/x/tris.md2".
    return archive != nullptr && readFromArchive(*archive, name.substr(prefix + 1), maxSize, file, fault);
}

bool pathsReadStart(void* context, const std::string& name, size_t length, FileBytes& file, FileReadFault& fault)
{
    const size_t prefix = archivePrefixLength(name);
    if (prefix == 0) {
        return folderSource().readStart(nullptr, name, length, file, fault);
    }
    OpenArchive* archive = archiveOfName(context, name, prefix, fault);
    return archive != nullptr && readStartFromArchive(*archive, name.substr(prefix + 1), length, file, fault);
}

bool pathsList(void* context, const std::string& folder, std::vector<SourceEntry>& entries)
{
    ArchivePaths& paths = *static_cast<ArchivePaths*>(context);
    std::string archivePath;
    std::string inside;
    // A path that is itself a regular file lists as the archive's root. A path running past an
    // archive lists inside it. Anything else is an ordinary folder.
    if (isRegularFile(folder)) {
        archivePath = folder;
    } else if (const size_t prefix = archivePrefixLength(folder)) {
        archivePath = folder.substr(0, prefix);
        inside = folder.substr(prefix + 1);
    } else {
        return folderSource().list(nullptr, folder, entries);
    }
    std::string reason;
    OpenArchive* archive = findOrOpen(paths, archivePath, reason);
    // A failure to open the archive returns false with no reason, the same as a folder the archive
    // does not hold.
    if (archive == nullptr || !archiveHasFolder(*archive, inside)) {
        return false;
    }
    listFromArchive(*archive, inside, entries);
    return true;
}

bool pathsArchiveRoot(void* context, const std::string& name, std::string& root)
{
    ArchivePaths& paths = *static_cast<ArchivePaths*>(context);
    const size_t prefix = archivePrefixLength(name);
    std::string reason;
    if (prefix == 0 || findOrOpen(paths, name.substr(0, prefix), reason) == nullptr) {
        return false;
    }
    // The root keeps its trailing separator, as in "C:/q2/pak0.pak/". modelsUnder strips it, and
    // the bare archive path then lists as the archive's root.
    root = name.substr(0, prefix + 1);
    return true;
}

bool gameArchiveRoot(void*, const std::string&, std::string& root)
{
    root.clear();
    return true;
}

}  // namespace

OpenArchive::~OpenArchive()
{
    // readAt is set only once openArchiveFile has succeeded. openArchive clears the reader after a
    // failed open, so no file is closed that was never opened.
    if (reader.readAt != nullptr) {
        closeArchiveFile(reader);
    }
}

std::unique_ptr<OpenArchive> openArchive(const std::string& path, std::string& reason)
{
    auto archive = std::make_unique<OpenArchive>();
    archive->path = path;
    if (!openArchiveFile(path.c_str(), archive->reader)) {
        reason = std::string("cannot open: ") + std::strerror(errno);
        // Cleared so that the destructor of the discarded archive does not close a file that was
        // never opened.
        archive->reader = ArchiveReader{};
        return nullptr;
    }
    ArchiveFault fault;
    if (!readArchiveDirectory(archive->reader, archive->directory, fault)) {
        // Returning here drops the unique_ptr, and its destructor closes the file that was opened.
        reason = fault.text;
        return nullptr;
    }
    return archive;
}

FileSource archiveSource(OpenArchive& archive)
{
    return FileSource{&archive, archiveRead, archiveList, archiveRootOfArchive, archiveReadStart};
}

bool openGameFolder(const std::string& folder, GameFolder& game, std::string& faultPath, std::string& reason)
{
    // The record is reset first, so no archives from an earlier game stay behind, even when this
    // open fails.
    game = GameFolder{};
    game.folder = folder;
    std::vector<SourceEntry> entries;
    if (!folderSource().list(nullptr, folder, entries)) {
        faultPath = folder;
        reason = "not a folder that can be read";
        return false;
    }
    std::vector<std::string> paks;
    std::vector<std::string> pk3s;
    for (const SourceEntry& entry : entries) {
        if (!entry.folder && hasExtension(entry.name, ".pak")) {
            paks.push_back(entry.name);
        } else if (!entry.folder && hasExtension(entry.name, ".pk3")) {
            pk3s.push_back(entry.name);
        }
    }
    // Each kind is sorted on its own and the .pk3 list is appended after the .pak list, so every
    // .pak comes before every .pk3 whatever their names.
    std::sort(paks.begin(), paks.end(), lessWithoutCase);
    std::sort(pk3s.begin(), pk3s.end(), lessWithoutCase);
    paks.insert(paks.end(), pk3s.begin(), pk3s.end());
    for (const std::string& name : paks) {
        const std::string path = looseName(game, name);
        std::unique_ptr<OpenArchive> archive = openArchive(path, reason);
        // The first archive that does not open stops the open. The archives opened before it stay
        // in game, and reason is the one openArchive gave.
        if (!archive) {
            faultPath = path;
            return false;
        }
        game.archives.push_back(std::move(archive));
    }
    return true;
}

FileSource gameFolderSource(GameFolder& game)
{
    return FileSource{&game, gameRead, gameList, gameArchiveRoot, gameReadStart};
}

FileSource archivePathSource(ArchivePaths& paths)
{
    return FileSource{&paths, pathsRead, pathsList, pathsArchiveRoot, pathsReadStart};
}

bool isArchiveFile(const std::string& path)
{
    if (!isRegularFile(path)) {
        return false;
    }
    FILE* file = openFileForReading(path.c_str());
    if (file == nullptr) {
        return false;
    }
    uint8_t head[4] = {};
    // A file shorter than four bytes passes only what was read, so archiveKindOf sees the true
    // length. A matching extension is enough on its own, even when the first bytes do not match.
    const size_t got = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    return archiveKindOf(head, got) != ArchiveKind::none || hasExtension(path, ".pak") || hasExtension(path, ".pk3") ||
           hasExtension(path, ".pkz") || hasExtension(path, ".zip");
}

std::vector<std::string> modelsUnder(const FileSource& source, const std::string& folder)
{
    // Folders still to list, with their depth: a walk without recursion, each folder listed once, however deep a
    // crafted archive nests them (past 32 levels no further).
    std::string start = folder;
    while (!start.empty() && isSeparator(start.back())) {
        start.pop_back();
    }
    // The list is used as a stack, so folders are entered depth first. A folder entry is only
    // queued at depth 31 or less, so depth 32 is the deepest folder listed.
    std::vector<std::pair<std::string, int>> folders = {{start, 0}};
    std::vector<std::string> models;
    std::vector<SourceEntry> entries;
    while (!folders.empty()) {
        const auto [current, depth] = folders.back();
        folders.pop_back();
        if (!listSourceFolder(source, current, entries)) {
            continue;
        }
        for (const SourceEntry& entry : entries) {
            // Names are joined with '/' onto the folder they were found in, so each result can be
            // passed back to source as it is.
            const std::string name = current.empty() ? entry.name : current + "/" + entry.name;
            if (entry.folder && depth < 32) {
                folders.emplace_back(name, depth + 1);
            } else if (!entry.folder && hasExtension(entry.name, ".md2")) {
                models.push_back(name);
            }
        }
    }
    std::sort(models.begin(), models.end(), lessWithoutCase);
    return models;
}

bool archiveModels(const FileSource& source, const std::string& path, std::vector<std::string>& models,
                   std::string& reason)
{
    models.clear();
    // The archive is opened only to learn whether it opens and why not, and it is closed again at
    // once. The listing goes through source, which must enter the archive path as a folder.
    if (!openArchive(path, reason)) {
        return false;
    }
    models = modelsUnder(source, path);
    if (models.empty()) {
        reason = "the archive holds no MD2 model";
        return false;
    }
    return true;
}

bool firstModelOf(const FileSource& source, std::string& path, std::string& reason)
{
    if (!isArchiveFile(path)) {
        // A path that is not an archive file is left as it is and counts as success.
        return true;
    }
    std::vector<std::string> models;
    if (!archiveModels(source, path, models, reason)) {
        return false;
    }
    // models is sorted and never empty here, so its front is the first model in path order.
    path = models.front();
    return true;
}

std::vector<std::string> neighbourModels(const FileSource& source, const std::string& modelPath)
{
    std::string root;
    // With the model inside an archive or a game, the neighbours are every model under that root,
    // not just those in the model's own folder.
    if (sourceArchiveRoot(source, modelPath, root)) {
        return modelsUnder(source, root);
    }
    // A '\' counts as a separator only where the platform's own separator is '\'. Elsewhere it can
    // be part of a file name.
    const size_t slash = modelPath.find_last_of(fs::path::preferred_separator == '\\' ? "/\\" : "/");
    const std::string folder = slash == std::string::npos ? std::string() : modelPath.substr(0, slash);
    std::vector<SourceEntry> entries;
    std::vector<std::string> models;
    if (listSourceFolder(source, folder, entries)) {
        for (const SourceEntry& entry : entries) {
            if (!entry.folder && hasExtension(entry.name, ".md2")) {
                // The folder part of modelPath, up to and including its separator, is reused, so
                // "models/tank/tris.md2" gives neighbours such as "models/tank/skin.md2" with the
                // path's own separator.
                models.push_back(folder.empty() ? entry.name : modelPath.substr(0, slash + 1) + entry.name);
            }
        }
    }
    std::sort(models.begin(), models.end(), lessWithoutCase);
    return models;
}
