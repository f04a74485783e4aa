// The MD2 writer's steps (model/md2Writer.h): quantisation against a scan of every byte's decoded value, the SSE2
// keyframe quantiser against its scalar twin byte for byte, and the name fields of the layout.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "model/md2Writer.h"

namespace {

// The byte a reader decodes nearest to coordinate, found by trying all 256; the lowest of equally near ones.
uint8_t nearestByScan(float coordinate, float scale, float translate)
{
    int best = 0;
    float bestError = INFINITY;
    for (int byte = 0; byte < 256; ++byte) {
        const float error = std::fabs(md2DecodedCoordinate(uint8_t(byte), scale, translate) - coordinate);
        if (error < bestError) {
            bestError = error;
            best = byte;
        }
    }
    return uint8_t(best);
}

// Coordinates around box (scale, translate): every exact half step and the floats either side of it, each byte's
// own value, the box's ends and beyond, zeros of both signs.
std::vector<float> awkwardCoordinates(float scale, float translate)
{
    std::vector<float> values = {0.0f, -0.0f, translate, translate - 1000.0f * scale, translate + 1000.0f * scale};
    for (int byte = 0; byte <= 256; ++byte) {
        const float half = translate + (float(byte) - 0.5f) * scale;
        values.insert(values.end(), {half, std::nextafter(half, -INFINITY), std::nextafter(half, INFINITY),
                                     md2DecodedCoordinate(uint8_t(std::min(byte, 255)), scale, translate)});
    }
    return values;
}

// Boxes as keyframes make them: ordinary, far from the origin (where steps are coarse next to the translate), tiny,
// negative, and a flat axis.
const Md2Box boxes[] = {
    {{0.1f, 0.0123f, 2.5f}, {-12.5f, 0.0f, -300.0f}},
    {{1.0f / 255.0f, 0.2013781f, 1.0e-6f}, {1.0e5f, -25.79251f, 3.0f}},
    {{0.0f, 7.0f, 0.5f}, {4.0f, -1.0e6f, -0.0f}},
};

std::vector<Vec3> positionsFor(const Md2Box& box)
{
    const std::vector<float> x = awkwardCoordinates(box.scale[0], box.translate[0]);
    const std::vector<float> y = awkwardCoordinates(box.scale[1], box.translate[1]);
    const std::vector<float> z = awkwardCoordinates(box.scale[2], box.translate[2]);
    std::vector<Vec3> positions;
    for (size_t i = 0; i < x.size(); ++i) {
        // Each axis's list turned, so a vertex mixes kinds of value; then one odd count for the leftover lanes.
        positions.push_back({x[i], y[(i * 7) % y.size()], z[(i * 13) % z.size()]});
    }
    positions.push_back({NAN, -0.0f, INFINITY});
    return positions;
}

template <typename T>
void expectSameBits(const std::vector<T>& a, const std::vector<T>& b, const char* what)
{
    ASSERT_EQ(a.size(), b.size()) << what;
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(T)), 0) << what;
}

}  // namespace

TEST(Md2Writer, QuantiseTakesTheByteAScanOfAllDecodedValuesFindsNearest)
{
    for (const Md2Box& box : boxes) {
        for (int a = 0; a < 3; ++a) {
            const float scale = box.scale[a];
            const float translate = box.translate[a];
            for (const float coordinate : awkwardCoordinates(scale, translate)) {
                float error = 0.0f;
                const uint8_t byte = md2Quantise(coordinate, scale, translate, error);
                const uint8_t scanned = scale > 0.0f ? nearestByScan(coordinate, scale, translate) : uint8_t(0);
                ASSERT_EQ(int(byte), int(scanned))
                    << "coordinate " << coordinate << " in box " << scale << " x byte + " << translate;
                EXPECT_EQ(error, md2DecodedCoordinate(byte, scale, translate) - coordinate);
            }
        }
    }
    // A box whose extent overflows has an infinite scale: every byte but 0 decodes to infinity.
    float error = 0.0f;
    EXPECT_EQ(md2Quantise(1.0f, INFINITY, -3.0e38f, error), nearestByScan(1.0f, INFINITY, -3.0e38f));
    EXPECT_EQ(md2Quantise(NAN, 0.5f, 0.0f, error), 0);
}

TEST(Md2Writer, QuantisingAKeyframeGivesTheScalarPathsBytesErrorsAndHashes)
{
    for (const Md2Box& box : boxes) {
        const std::vector<Vec3> pose = positionsFor(box);
        for (const size_t count : {pose.size(), pose.size() - 1, pose.size() - 2, size_t(3), size_t(1)}) {
            SCOPED_TRACE(count);
            std::vector<uint8_t> bytes(3 * count), reference(3 * count);
            std::vector<float> error(count, 0.25f), referenceError(count, 0.25f);
            std::vector<uint64_t> hash(count, 7), referenceHash(count, 7);
            md2QuantiseFrame(pose.data(), count, box, bytes.data(), error.data(), hash.data());
            md2QuantiseFrameScalar(pose.data(), count, box, reference.data(), referenceError.data(),
                                   referenceHash.data());
            expectSameBits(bytes, reference, "bytes");
            expectSameBits(error, referenceError, "errors");
            expectSameBits(hash, referenceHash, "hashes");
            for (size_t v = 0; v < count; ++v) {
                float unused = 0.0f;
                ASSERT_EQ(bytes[3 * v], md2Quantise(pose[v].x, box.scale[0], box.translate[0], unused)) << v;
            }
        }
    }
}

TEST(Md2Writer, NameFieldsEndInAZeroAndLongNamesAreRefused)
{
    // A name as long as the field is cut to leave its terminator.
    std::vector<uint8_t> field(md2SkinNameSize, 0xff);
    putMd2Name(field.data(), std::string(64, 's'), md2SkinNameSize);
    EXPECT_EQ(field[63], 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(field.data())), std::string(63, 's'));

    Md2Source source;
    source.skinWidth = source.skinHeight = 8;
    source.texCoords = {{0, 0}, {7, 0}, {0, 7}};
    source.triangles = {{{0, 1, 2}, {0, 1, 2}}};
    source.frames = {{"still", {{{0, 0, 0}, {0, 0, 1}}, {{1, 0, 0}, {0, 0, 1}}, {{0, 1, 0}, {0, 0, 1}}}}};
    for (const size_t length : {size_t(63), size_t(64)}) {
        source.skins = {std::string(length, 'k')};
        const std::vector<uint8_t> bytes = writeMd2Bytes(source);
        EXPECT_EQ(bytes.empty(), length == 64) << length;
        if (!bytes.empty()) {
            EXPECT_EQ(bytes[md2HeaderSize + 63], 0);
        }
    }
}
