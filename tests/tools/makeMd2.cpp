// The MD2 maker as a small command for the end-to-end tests, until the viewer's --export run calls it:
// makeMd2 IN OUT [--fps N] [--anim NAME] [--scale S] [--height H] [--skin-size WxH] [--shared-box]
// [--skin-name NAME] [--palette FILE.pcx]. Prints the warnings, the note and the closing line; on a fault "makeMd2: IN:
// REASON", 1.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "convert/md2Convert.h"

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: makeMd2 IN OUT [options]\n");
        return 2;
    }
    ConvertInput input{folderSource(), argv[1]};
    Md2ExportOptions options;
    options.outputPath = argv[2];
    for (int i = 3; i < argc; ++i) {
        const std::string option = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : "";
        if (option == "--shared-box") {
            options.sharedBox = true;
            continue;
        }
        ++i;
        if (option == "--fps") {
            options.fps = std::atof(value);
        } else if (option == "--anim") {
            options.animation = value;
        } else if (option == "--scale") {
            options.scale = std::atof(value);
        } else if (option == "--height") {
            options.height = std::atof(value);
        } else if (option == "--skin-name") {
            options.skinName = value;
        } else if (option == "--palette") {
            options.palettePath = value;
        } else if (option == "--skin-size") {
            std::sscanf(value, "%dx%d", &options.skinWidth, &options.skinHeight);
        } else {
            std::fprintf(stderr, "makeMd2: unknown option %s\n", option.c_str());
            return 2;
        }
    }
    const Md2ExportResult result = convertToMd2(input, options);
    std::string reason;
    if (!result.ok || !writeMd2Export(result, argv[2], reason)) {
        std::fprintf(stderr, "makeMd2: %s: %s\n", argv[1], result.ok ? reason.c_str() : result.reason.c_str());
        return 1;
    }
    for (const std::string& warning : result.warnings) {
        std::printf("warning: %s\n", warning.c_str());
    }
    if (!result.note.empty()) {
        std::printf("%s\n", result.note.c_str());
    }
    std::printf("%s\n", result.summary.c_str());
    return 0;
}
