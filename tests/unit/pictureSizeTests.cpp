// The header probe against the decoder: every skin format written at test time is measured at the size it
// decodes to, from its whole file and from its first bytes; damaged headers are refused with a reason; and a
// JPEG whose frame header lies past the bytes given asks for more.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/png.h"
#include "image/pictureSize.h"
#include "image/skinImage.h"
#include "stb_image_write.h"
#include "support/pcxBuilder.h"
#include "support/tgaBuilder.h"

namespace {

void appendWritten(void* context, void* data, int size)
{
    auto* bytes = static_cast<std::vector<uint8_t>*>(context);
    bytes->insert(bytes->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

std::vector<uint8_t> pixels(int width, int height, int channels)
{
    std::vector<uint8_t> values;
    for (int i = 0; i < width * height * channels; ++i) {
        values.push_back(static_cast<uint8_t>(i * 31));
    }
    return values;
}

struct Picture {
    const char* what;
    std::vector<uint8_t> bytes;
};

std::vector<Picture> everyFormat(int width, int height)
{
    std::vector<Picture> pictures;
    const std::vector<uint8_t> rgba = pixels(width, height, 4);
    std::vector<uint8_t> png;
    EXPECT_TRUE(encodePng(rgba.data(), width, height, png));
    pictures.push_back({"PNG", png});
    Picture jpeg{"JPEG", {}};
    stbi_write_jpg_to_func(appendWritten, &jpeg.bytes, width, height, 3, pixels(width, height, 3).data(), 90);
    pictures.push_back(jpeg);
    Picture bmp{"BMP", {}};
    stbi_write_bmp_to_func(appendWritten, &bmp.bytes, width, height, 3, pixels(width, height, 3).data());
    pictures.push_back(bmp);
    TgaDescription tga;
    tga.width = static_cast<uint16_t>(width);
    tga.height = static_cast<uint16_t>(height);
    tga.imageId = "0123456789";  // starts with 10, as a PCX does
    pictures.push_back({"TGA with an image ID", buildTga(tga)});
    PcxDescription pcx;
    pcx.xMin = 3;
    pcx.yMin = 5;
    pcx.xMax = static_cast<uint16_t>(3 + width - 1);
    pcx.yMax = static_cast<uint16_t>(5 + height - 1);
    pcx.indices.assign(size_t(width) * size_t(height), 7);
    pictures.push_back({"PCX with bounds away from 0", buildPcx(pcx)});
    return pictures;
}

}  // namespace

TEST(PictureSize, EveryFormatIsMeasuredAtTheSizeItDecodesTo)
{
    for (const auto& [width, height] : {std::pair{640, 480}, std::pair{3, 17}, std::pair{256, 256}}) {
        for (const Picture& picture : everyFormat(width, height)) {
            SCOPED_TRACE(std::string(picture.what) + " " + std::to_string(width) + "x" + std::to_string(height));
            SkinImage decoded;
            ASSERT_EQ(decodeSkinImage(picture.bytes.data(), picture.bytes.size(), decoded), SkinFault::none);
            PictureSize size;
            ASSERT_EQ(probePictureSize(picture.bytes.data(), picture.bytes.size(), size), PictureProbe::known);
            EXPECT_EQ(size.width, decoded.width);
            EXPECT_EQ(size.height, decoded.height);
            // The header lies in the first few hundred bytes of each: the start alone is enough.
            const size_t start = std::min<size_t>(picture.bytes.size(), 700);
            PictureSize fromStart;
            ASSERT_EQ(probePictureSize(picture.bytes.data(), start, fromStart), PictureProbe::known);
            EXPECT_EQ(fromStart.width, width);
            EXPECT_EQ(fromStart.height, height);
            // Cut inside the header: never a wrong size.
            for (size_t cut = 0; cut < 12; ++cut) {
                PictureSize partial;
                const PictureProbe probe = probePictureSize(picture.bytes.data(), cut, partial);
                EXPECT_NE(probe, PictureProbe::known) << "cut at " << cut;
            }
        }
    }
}

TEST(PictureSize, AJpegWithItsFrameHeaderFurtherOnAsksForMore)
{
    std::vector<uint8_t> jpeg;
    stbi_write_jpg_to_func(appendWritten, &jpeg, 5, 9, 3, pixels(5, 9, 3).data(), 90);
    ASSERT_GT(jpeg.size(), 4u);
    // An application segment of 60,000 bytes before everything else, as a camera's metadata would be.
    std::vector<uint8_t> large = {0xff, 0xd8, 0xff, 0xe1, 0xea, 0x60};
    large.resize(large.size() + 60000 - 2, 'x');
    large.insert(large.end(), jpeg.begin() + 2, jpeg.end());
    SkinImage decoded;
    ASSERT_EQ(decodeSkinImage(large.data(), large.size(), decoded), SkinFault::none);
    PictureSize size;
    EXPECT_EQ(probePictureSize(large.data(), 4096, size), PictureProbe::needMore);
    ASSERT_EQ(probePictureSize(large.data(), large.size(), size), PictureProbe::known);
    EXPECT_EQ(size.width, 5);
    EXPECT_EQ(size.height, 9);

    // Stray bytes after a segment: the decoder passes over them to the next marker, and so does the probe.
    std::vector<uint8_t> stray = {0xff, 0xd8, 0xff, 0xfe, 0x00, 0x04, 'h', 'i', 0x00, 0x17, 0x2a};
    stray.insert(stray.end(), jpeg.begin() + 2, jpeg.end());
    ASSERT_EQ(decodeSkinImage(stray.data(), stray.size(), decoded), SkinFault::none);
    ASSERT_EQ(probePictureSize(stray.data(), stray.size(), size), PictureProbe::known);
    EXPECT_EQ(size.width, 5);
    EXPECT_EQ(size.height, 9);
}

TEST(PictureSize, ATopDownBmpIsMeasuredAtItsHeightWithoutTheSign)
{
    std::vector<uint8_t> bmp;
    stbi_write_bmp_to_func(appendWritten, &bmp, 3, 17, 3, pixels(3, 17, 3).data());
    ASSERT_GE(bmp.size(), 26u);
    // A negative height is the same picture stored top row first.
    const uint32_t topDown = uint32_t(-17);
    for (int i = 0; i < 4; ++i) {
        bmp[22 + size_t(i)] = uint8_t(topDown >> (8 * i));
    }
    SkinImage decoded;
    ASSERT_EQ(decodeSkinImage(bmp.data(), bmp.size(), decoded), SkinFault::none);
    ASSERT_EQ(decoded.height, 17);
    PictureSize size;
    std::string reason;
    ASSERT_EQ(probePictureSize(bmp.data(), bmp.size(), size, &reason), PictureProbe::known) << reason;
    EXPECT_EQ(size.width, 3);
    EXPECT_EQ(size.height, 17);
}

TEST(PictureSize, DamagedOrForeignHeadersAreRefusedWithAReason)
{
    std::vector<uint8_t> png;
    ASSERT_TRUE(encodePng(pixels(2, 2, 4).data(), 2, 2, png));
    std::vector<uint8_t> notIhdr = png;
    std::memcpy(notIhdr.data() + 12, "IDAT", 4);
    std::vector<uint8_t> zeroWide = png;
    std::memset(zeroWide.data() + 16, 0, 4);
    std::vector<uint8_t> bmp;
    stbi_write_bmp_to_func(appendWritten, &bmp, 2, 2, 3, pixels(2, 2, 3).data());
    std::vector<uint8_t> oddBmp = bmp;
    oddBmp[14] = 20;  // no BMP header is 20 bytes long
    const std::vector<uint8_t> lossless = {0xff, 0xd8, 0xff, 0xc3, 0x00, 0x0b, 8, 0, 4, 0, 4, 1, 1, 0x11, 0};
    const std::vector<uint8_t> scanFirst = {0xff, 0xd8, 0xff, 0xda, 0x00, 0x02, 0xff, 0xc0};
    const std::vector<uint8_t> shortSegment = {0xff, 0xd8, 0xff, 0xe0, 0x00, 0x01};
    TgaDescription mappedWithoutMap;
    mappedWithoutMap.imageType = 1;  // colour-mapped, yet its colour-map type says there is no map
    const std::string text = "stand 0 39 10\nrun 40 45 10\n";
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"PNG whose first chunk is not IHDR", notIhdr},
        {"PNG of width 0", zeroWide},
        {"BMP with an unknown header size", oddBmp},
        {"lossless JPEG", lossless},
        {"JPEG with its scan before any frame", scanFirst},
        {"JPEG segment shorter than its length field", shortSegment},
        {"TGA types that do not go together", buildTga(mappedWithoutMap)},
        {"text", std::vector<uint8_t>(text.begin(), text.end())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PictureSize size;
        std::string reason;
        EXPECT_EQ(probePictureSize(c.bytes.data(), c.bytes.size(), size, &reason), PictureProbe::refused);
        EXPECT_FALSE(reason.empty());
        EXPECT_EQ(size.width, 0);
    }
}
