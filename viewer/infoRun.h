// --info: the report on one model, and the listing of an archive's models. GL-free; runInfo prints, the rest
// return their text.
#pragma once

#include <string>
#include <vector>

#include "files/fileSource.h"
#include "model/md2.h"
#include "viewer/assets.h"
#include "viewer/options.h"

// The report formatModelInfo writes, with the skin and the runs every other run would give the model ("none" when
// no skin); an animation list's faulty lines go to warnings.
std::string modelInfoReport(const ViewerOptions& options, const FileSource& source, const std::string& path,
                            const Md2Model& model, const ViewerWarnings& warnings);

// The same as one JSON document, the names as the report prints them (an empty skin or animation name as ""):
//   {"schema": "brevant-info/1", "file": P, "vertices": N, "triangles": N, "texcoords": N, "frames": N,
//    "skinSize": {"width": W, "height": H}, "skins": [S...], "skinFound": P or null,
//    ["skinPassedOver": TEXT,] ["animationsFrom": P,]
//    "animations": [{"name": A, "first": N, "last": N, "count": N[, "fps": R]}...]}
std::string modelInfoJson(const ViewerOptions& options, const FileSource& source, const std::string& path,
                          const Md2Model& model, const ViewerWarnings& warnings);

// A glTF or OBJ model's report: the file line, then what the file held as its reader found it and what making it
// an MD2 gives, in the export's own words, then the made MD2's report as formatModelInfo words it (the skin found
// is "made: NAME" when the making packed one):
//   source meshes:                      ("source meshes: none" without any; likewise animations, textures)
//     NAME: N vertices, N triangles
//   source animations at FPS fps:
//     NAME: SECONDS s, N keyframes
//   source textures:
//     NAME: WxH
//   as MD2: N keyframes, N vertices, ..., largest quantisation error E units; --check: ...
//   as MD2: RULE: TEXT; HINT           (each warning the export would print, then its units note)
std::string madeInfoReport(const ViewerOptions& options, const FileSource& source, const std::string& path,
                           const Md2Model& model, const Md2ExportResult& made, const ViewerWarnings& warnings);
// The same as modelInfoJson's document with "source": {"meshes": [{"name", "vertices", "triangles"}...],
// "fps": R, "animations": [{"name", "seconds", "keyframes"}...], "textures": [{"name", "width", "height"}...],
// "md2": {"vertices", "triangles", "keyframes", "skinSize": {"width", "height"}, "largestError",
// "findings": [{"rule", "severity", "text"[, "hint"]}...][, "unitsNote": TEXT]}}.
std::string madeInfoJson(const ViewerOptions& options, const FileSource& source, const std::string& path,
                         const Md2Model& model, const Md2ExportResult& made, const ViewerWarnings& warnings);

// One line per model of the archive in path order with the counts its header gives, then the total. Only each
// model's 68-byte header is read (inflated no further), so a thousand models list in well under a second; a
// model whose header is not an MD2 one is said through writeUserText as any file is, and makes the status 1 once
// the rest are listed. Returns the exit code. json: one document in place of the lines,
//   {"schema": "brevant-info/1", "archive": P, "models": [{"path": P, "vertices": N, "triangles": N,
//    "frames": N, "skins": N} or {"path": P, "error": REASON}...],
//    "total": {"models": N, "vertices": N, "triangles": N, "frames": N}}
int runArchiveInfo(const std::string& archivePath, const std::vector<std::string>& models, bool json = false);

// The whole run as the command line gives it: the model named (without one, defaultModel), or an archive's listing;
// the weapon and --skin opened as the window would, so a bad one is the same fault. Returns the exit code.
int runInfo(const ViewerOptions& options, const FileSource& source, const std::string& defaultModel,
            const ViewerWarnings& warnings);
