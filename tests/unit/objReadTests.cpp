// Reading OBJ: negative indices count back from what the file has given so far, and numbers read the same in
// every locale, with the forms C's readers take and nothing else.
#include <gtest/gtest.h>

#include "convert/objRead.h"
#include "support/memorySource.h"

namespace {

bool parseObj(const std::string& obj, PosedMesh& mesh, std::string& reason)
{
    MemoryFiles files;
    return parseObjModel(obj.data(), obj.size(), memorySource(files), "", mesh, reason);
}

void expectVec3(const Vec3& v, float x, float y, float z)
{
    EXPECT_EQ(v.x, x);
    EXPECT_EQ(v.y, y);
    EXPECT_EQ(v.z, z);
}

}  // namespace

TEST(ObjRead, NegativeIndicesCountBackFromWhatIsReadSoFar)
{
    // The second face names the same -3 -2 -1 after three more positions: they are other vertices.
    const std::string obj =
        "v 1 0 0\nv 0 2 0\nv 0 0 3\nvt 0.25 0.5\nvt 0.75 1\nvn 0 0 2\nvn 0 4 0\n"
        "f -3/-2/-2 -2/-1/-1 -1/-2/-2\n"
        "v 4 0 0\nv 0 5 0\nv 0 0 6\nf -3 -2 -1\n";
    PosedMesh mesh;
    std::string reason;
    ASSERT_TRUE(parseObj(obj, mesh, reason)) << reason;
    ASSERT_EQ(mesh.triangles.size(), 2u);
    ASSERT_EQ(mesh.vertexCount, 6);
    // MD2's order reverses each face: its corner 0 is the triangle's corner 2. OBJ (x, y, z) is MD2 (z, x, y).
    const PosedTriangle& first = mesh.triangles[0];
    expectVec3(mesh.positions[size_t(first.vertex[2])], 0.0f, 1.0f, 0.0f);
    expectVec3(mesh.positions[size_t(first.vertex[1])], 0.0f, 0.0f, 2.0f);
    expectVec3(mesh.positions[size_t(first.vertex[0])], 3.0f, 0.0f, 0.0f);
    EXPECT_EQ(first.texCoord[2][0], 0.25f);
    EXPECT_EQ(first.texCoord[2][1], 0.5f);
    EXPECT_EQ(first.texCoord[1][0], 0.75f);
    EXPECT_EQ(first.texCoord[1][1], 0.0f);
    // Normals -2 (0 0 2) and -1 (0 4 0), made unit: MD2 (1, 0, 0) and (0, 0, 1).
    expectVec3(mesh.normals[size_t(first.vertex[2])], 1.0f, 0.0f, 0.0f);
    expectVec3(mesh.normals[size_t(first.vertex[1])], 0.0f, 0.0f, 1.0f);
    const PosedTriangle& second = mesh.triangles[1];
    expectVec3(mesh.positions[size_t(second.vertex[2])], 0.0f, 4.0f, 0.0f);
    expectVec3(mesh.positions[size_t(second.vertex[0])], 6.0f, 0.0f, 0.0f);

    const struct {
        const char* obj;
        const char* reason;
    } refused[] = {
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf -4 -2 -1\n", "line 4: face index \"-4\" is out of range (3 positions)"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n", "line 4: face index \"0\" is out of range (3 positions)"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1/-2 2/-1 3/-1\n", "line 5: texture coordinate \"-2\" is out of range"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nf 1//-1 2//-2 3//-1\n", "line 5: normal \"-2\" is out of range"},
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(parseObj(c.obj, mesh, reason)) << c.obj;
        EXPECT_EQ(reason, c.reason);
    }
}

TEST(ObjRead, NumbersTakeCsFormsAndNoOthers)
{
    const struct {
        const char* word;
        bool read;
        float value;
    } cases[] = {
        {"+1.5", true, 1.5f}, {"-2", true, -2.0f}, {"2.5e1", true, 25.0f}, {".5", true, 0.5f},
        {"1,5", false, 0},    {"+-1", false, 0},   {"1.5x", false, 0},     {"nan", false, 0},
        {"inf", false, 0},    {"1e999", false, 0}, {"+", false, 0},
    };
    for (const auto& c : cases) {
        PosedMesh mesh;
        std::string reason;
        const std::string obj = std::string("v ") + c.word + " 0 0\nv 0 1 0\nv 0 0 1\nf +1 2 3\n";
        EXPECT_EQ(parseObj(obj, mesh, reason), c.read) << c.word << ": " << reason;
        if (c.read && !mesh.triangles.empty()) {
            EXPECT_EQ(mesh.positions[size_t(mesh.triangles[0].vertex[2])].y, c.value) << c.word;
        } else {
            EXPECT_EQ(reason, std::string("line 1: \"") + c.word + "\" is not a number");
        }
    }
}
