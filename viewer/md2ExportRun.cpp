// An MD2 export's one model; see md2ExportRun.h.
#include "viewer/md2ExportRun.h"

#include "base/names.h"
#include "convert/md2Convert.h"

Md2Made makeMd2Export(const ViewerOptions& options, const FileSource& source, const std::string& modelPath,
                      const std::string& outPath)
{
    Md2ExportOptions make;
    make.fps = options.fps;
    make.animation = options.animation;
    make.scale = options.md2.scale;
    make.height = options.md2.height;
    make.skinWidth = options.md2.skinWidth;
    make.skinHeight = options.md2.skinHeight;
    make.skinName = options.md2.skinName;
    make.outputPath = outPath;
    make.palettePath = options.md2.palettePath;
    make.sharedBox = options.md2.sharedBox;
    Md2ExportResult result = convertToMd2({source, modelPath}, make);
    Md2Made made;
    if (!result.ok) {
        made.fault = result.fault.text;
        made.usageFault = result.fault.kind == Md2ConvertFaultKind::noAnimation;
        return made;
    }
    if (!result.skinFile.empty()) {
        made.files.push_back({withoutFileName(outPath) + fileNameOf(result.skinName), std::move(result.skinFile)});
    }
    made.files.push_back({outPath, std::move(result.md2)});
    for (const std::string& warning : result.warnings) {
        made.report += "brevant: " + outPath + ": " + warning + "\n";
    }
    if (!result.note.empty()) {
        made.report += "brevant: " + modelPath + ": " + result.note + "\n";
    }
    made.report += "brevant: wrote " + outPath + ": " + result.summary + "\n";
    made.ok = true;
    return made;
}
