// Picture files: PNG through the one encoder (png.h), JPEG, BMP and TGA through stb_image_write; the F12 names.
#include "base/pictureFile.h"

#include <stb_image_write.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/fileBytes.h"
#include "base/names.h"
#include "base/png.h"

namespace {

// stb_image_write hands each encoded piece here; a failed fwrite reports nothing itself and is
// only seen later through ferror on the stream.
void writeToFile(void* file, void* data, int size)
{
    std::fwrite(data, 1, static_cast<size_t>(size), static_cast<FILE*>(file));
}

// The window's opaque RGBA rows, top first, in the given format; PNG for none.
int encodePicture(PictureFormat format, FILE* file, const RgbaImage& image)
{
    const uint8_t* rows = image.pixels.get();
    switch (format) {
    case PictureFormat::jpeg:
        // 90 is the JPEG quality on stb's 1 to 100 scale.
        return stbi_write_jpg_to_func(writeToFile, file, image.width, image.height, 4, rows, 90);
    case PictureFormat::bmp:
        return stbi_write_bmp_to_func(writeToFile, file, image.width, image.height, 4, rows);
    case PictureFormat::tga:
        return stbi_write_tga_to_func(writeToFile, file, image.width, image.height, 4, rows);
    case PictureFormat::png:
    // No known extension falls through to PNG, so a path like "shot" still gets a picture.
    case PictureFormat::none:
        break;
    }
    std::vector<uint8_t> png;
    if (!encodePng(rows, image.width, image.height, png)) {
        return 0;
    }
    // Returns 1 on a whole write and 0 otherwise, matching the stb writers' nonzero-on-success
    // results that the caller tests.
    return std::fwrite(png.data(), 1, png.size(), file) == png.size() ? 1 : 0;
}

}  // namespace

PictureFormat pictureFormatFor(const std::string& path)
{
    // Dots and slashes are searched together, so a dot in a folder name counts for nothing: in
    // "shots.d/pic" the last of them is a slash, giving none.
    const size_t dot = path.find_last_of("./\\");
    if (dot == std::string::npos || path[dot] != '.') {
        return PictureFormat::none;
    }
    // Lowercased so that "SHOT.PNG" and "shot.png" choose the same format.
    const std::string extension = lowerAscii(path.substr(dot + 1));
    if (extension == "png") {
        return PictureFormat::png;
    }
    if (extension == "jpg" || extension == "jpeg") {
        return PictureFormat::jpeg;
    }
    if (extension == "bmp") {
        return PictureFormat::bmp;
    }
    if (extension == "tga") {
        return PictureFormat::tga;
    }
    return PictureFormat::none;
}

bool writePictureFile(const std::string& path, const RgbaImage& image, std::string* reason)
{
    // Written under a temporary name and renamed, so a failed write never leaves half a picture under the name.
    const std::string temporary = path + ".part";
    FILE* file = openFileForWriting(temporary.c_str());
    if (file == nullptr) {
        *reason = std::string("cannot write: ") + std::strerror(errno);
        return false;
    }
    // The format comes from the final path, not from the temporary, whose name ends in ".part".
    const int encoded = encodePicture(pictureFormatFor(path), file, image);
    // ferror is read before fclose, since the stream cannot be asked once closed; it catches any
    // fwrite that failed inside writeToFile.
    const bool written = std::ferror(file) == 0;
    const bool closed = std::fclose(file) == 0;
    if (encoded == 0 || !written || !closed) {
        *reason =
            std::string("cannot write: ") + (encoded == 0 ? "the picture could not be encoded" : std::strerror(errno));
        // The temporary is removed, so a failed write leaves neither a picture nor a stray ".part"
        // file.
        removeFile(temporary.c_str());
        return false;
    }
    if (!replaceFile(temporary.c_str(), path.c_str())) {
        *reason = std::string("cannot write: ") + std::strerror(errno);
        removeFile(temporary.c_str());
        return false;
    }
    return true;
}

std::string nextScreenshotName()
{
    // Names are relative to the working directory and tried from 1 upward; an error while checking
    // counts as taken, and that number is skipped.
    for (int number = 1; number < 10000; ++number) {
        char name[32];
        std::snprintf(name, sizeof name, "brevant-%04d.png", number);
        std::error_code error;
        if (!std::filesystem::exists(name, error) && !error) {
            return name;
        }
    }
    // Empty when every name from 0001 to 9999 is taken or could not be checked.
    return std::string();
}
