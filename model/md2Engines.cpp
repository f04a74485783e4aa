// The engine rule table and the verdict function; see md2Engines.h.
//
// Each rule was read from the engine's public source at the commit md2Engines names; its source string points at
// the lines. Where a result depends on a setting the table gives the default's and names the other in the text:
// Q2PRO's gl_gpulerp defaults to "auto", which lerps on the GPU wherever GL 4.3 shader storage exists; Q2RTX's
// vid_rtx defaults to 1, the path tracer.
#include "model/md2Engines.h"

#include <algorithm>
#include <cstring>

namespace {

// The commits each engine's rules were read at: id-Software/Quake-2, yquake2/yquake2, skullernet/q2pro,
// NVIDIA/Q2RTX and m-x-d/KMQuake2.
constexpr const char* quake2Commit = "372afde46e7defc9dd2d719a1732b8ace1fa096e";
constexpr const char* yquake2Commit = "69599f5a7b3c543f33a5cec34811f09a98fbeb45";
constexpr const char* q2proCommit = "3aa0d40ba58935154b0d2a02116021bfbb4f17e8";
constexpr const char* q2rtxCommit = "f2526e9a165949f66e91e82f0d63aa7bb2567b4d";
constexpr const char* kmquake2Commit = "f9b5af542faf71fa910dc77bb7118d8db60b8832";

// Used as a rule's maximum for rows that only set a minimum: breaks never finds a value above it,
// and md2TightestMaximum returns it when no targeted row sets a real ceiling.
constexpr int64_t noLimit = INT64_MAX;
// An int; 50 * mebibyte is 52,428,800, still well inside int, and each product is widened to
// int64_t when stored in a row.
constexpr int64_t mebibyte = 1 << 20;

using E = Md2EngineId;
using M = Md2Measure;
using R = Md2EngineResult;

// Turns a skin format into its bit for a row's formats mask. The masks below, such as pcx | wal |
// tga, and every & test against them, work only while each Md2SkinFormat value is a single bit of
// its own.
constexpr uint8_t bits(Md2SkinFormat format)
{
    return uint8_t(format);
}
// The per-format bits that the formats field of the skin rows is built from; model-wide rows leave
// formats at 0.
constexpr uint8_t pcx = bits(Md2SkinFormat::pcx);
constexpr uint8_t wal = bits(Md2SkinFormat::wal);
constexpr uint8_t tga = bits(Md2SkinFormat::tga);
constexpr uint8_t png = bits(Md2SkinFormat::png);
constexpr uint8_t jpg = bits(Md2SkinFormat::jpg);
// Every bit set, so a row with this mask concerns a skin of any format. The skinMissing rows use
// it because a file that is not found has no format to filter by.
constexpr uint8_t anyFormat = 0xff;

}  // namespace

// md2EngineVerdicts walks this table, so the order of its rows is the order of the verdicts.
// findMd2Engine matches the second field, the key.
const Md2Engine md2Engines[md2EngineCount] = {
    {E::quake2Gl, "quake2-gl", "Quake II (id Software, OpenGL renderer)", "id-Software/Quake-2", quake2Commit},
    {E::quake2Soft, "quake2-soft", "Quake II (id Software, software renderer)", "id-Software/Quake-2", quake2Commit},
    {E::yquake2, "yquake2", "Yamagi Quake II", "yquake2/yquake2", yquake2Commit},
    {E::q2pro, "q2pro", "Q2PRO", "skullernet/q2pro", q2proCommit},
    {E::q2rtx, "q2rtx", "Quake II RTX", "NVIDIA/Q2RTX", q2rtxCommit},
    {E::kmquake2, "kmquake2", "KMQuake2", "m-x-d/KMQuake2", kmquake2Commit},
};

// One engine's rules sit together, model-wide rules before skin rules. Messages keep the engine's printf fields.
const Md2EngineRule md2EngineRules[] = {
    // id Software's OpenGL renderer: Mod_LoadAliasModel's checks end the map with ERR_DROP; the hunk it copies
    // the file into quits the game when full.
    {E::quake2Gl, M::version, 8, 8, 0, R::refuses, "%s has wrong version number (%i should be %i)",
     "ref_gl/gl_model.c:941-944"},
    {E::quake2Gl, M::memory, 0, 2 * mebibyte, 0, R::quits,
     "Hunk_Alloc overflow (the end offset, rounded up to 32, past the model's 2 MiB hunk)",
     "ref_gl/gl_model.c:248 (Hunk_Begin 0x200000), 946 (Hunk_Alloc ofs_end); win32/q_shwin.c:62, 75-76"},
    {E::quake2Gl, M::headerSkinHeight, INT32_MIN, 480, 0, R::refuses, "model %s has a skin taller than %d",
     "ref_gl/gl_model.c:952-954, gl_local.h:140 (MAX_LBM_HEIGHT 480)"},
    {E::quake2Gl, M::vertices, 1, noLimit, 0, R::refuses, "model %s has no vertices", "ref_gl/gl_model.c:956-957"},
    {E::quake2Gl, M::vertices, INT32_MIN, 2048, 0, R::refuses, "model %s has too many vertices",
     "ref_gl/gl_model.c:959-960, qcommon/qfiles.h:90 (MAX_VERTS 2048)"},
    {E::quake2Gl, M::texCoords, 1, noLimit, 0, R::refuses, "model %s has no st vertices", "ref_gl/gl_model.c:962-963"},
    {E::quake2Gl, M::triangles, 1, noLimit, 0, R::refuses, "model %s has no triangles", "ref_gl/gl_model.c:965-966"},
    {E::quake2Gl, M::frames, 1, noLimit, 0, R::refuses, "model %s has no frames", "ref_gl/gl_model.c:968-969"},
    {E::quake2Gl, M::skins, INT32_MIN, 32, 0, R::crashes,
     "skins past the 32nd are written past model_t's skins[32], over the hunk's size and pointer",
     "ref_gl/gl_model.c:1034-1037, gl_model.h:239-242"},
    {E::quake2Gl, M::skinMissing, 0, 0, anyFormat, R::drawsWithoutSkin, "drawn with the missing-texture pattern",
     "ref_gl/gl_mesh.c:749-750"},
    {E::quake2Gl, M::skinFormat, 0, 0, pcx | wal | tga, R::drawsWithoutSkin,
     "GL_FindImage loads only .pcx, .wal and .tga", "ref_gl/gl_image.c:1377-1396, gl_mesh.c:749-750"},
    {E::quake2Gl, M::skinWidth, INT32_MIN, 640, pcx, R::drawsWithoutSkin, "Bad pcx file %s",
     "ref_gl/gl_image.c:463, 466 (xmax >= 640)"},
    {E::quake2Gl, M::skinHeight, INT32_MIN, 480, pcx, R::drawsWithoutSkin, "Bad pcx file %s",
     "ref_gl/gl_image.c:464, 466 (ymax >= 480)"},
    {E::quake2Gl, M::skinPixels, 0, 512 * 256, pcx | wal, R::refuses, "GL_Upload8: too large",
     "ref_gl/gl_image.c:1167-1174 (unsigned trans[512*256]), 1296-1297"},

    // id Software's software renderer: the same loader, a stack array of 2,003 points to draw into, and no .tga.
    {E::quake2Soft, M::version, 8, 8, 0, R::refuses, "%s has wrong version number (%i should be %i)",
     "ref_soft/r_model.c:966-969"},
    {E::quake2Soft, M::memory, 0, 2 * mebibyte, 0, R::quits,
     "Hunk_Alloc overflow (the end offset, rounded up to 32, past the model's 2 MiB hunk)",
     "ref_soft/r_model.c:156 (Hunk_Begin 0x200000), 971 (Hunk_Alloc ofs_end); win32/q_shwin.c:62, 75-76"},
    {E::quake2Soft, M::headerSkinHeight, INT32_MIN, 480, 0, R::refuses, "model %s has a skin taller than %d",
     "ref_soft/r_model.c:977-979, r_local.h:175 (MAX_LBM_HEIGHT 480)"},
    {E::quake2Soft, M::vertices, 1, noLimit, 0, R::refuses, "model %s has no vertices", "ref_soft/r_model.c:981-982"},
    {E::quake2Soft, M::vertices, INT32_MIN, 2048, 0, R::refuses, "model %s has too many vertices",
     "ref_soft/r_model.c:984-985, qcommon/qfiles.h:90 (MAX_VERTS 2048)"},
    {E::quake2Soft, M::vertices, INT32_MIN, 2002, 0, R::crashes,
     "drawing transforms every vertex into a stack array of MAXALIASVERTS + 3 = 2,003 points, moved up to 31 bytes "
     "to align it, so 2,002 always fit and more overrun it",
     "ref_soft/r_alias.c:255-256, 267-268, 275-278; r_local.h:140 (CACHE_SIZE 32), 224 (MAXALIASVERTS 2000)"},
    {E::quake2Soft, M::texCoords, 1, noLimit, 0, R::refuses, "model %s has no st vertices",
     "ref_soft/r_model.c:987-988"},
    {E::quake2Soft, M::triangles, 1, noLimit, 0, R::refuses, "model %s has no triangles", "ref_soft/r_model.c:990-991"},
    {E::quake2Soft, M::frames, 1, noLimit, 0, R::refuses, "model %s has no frames", "ref_soft/r_model.c:993-994"},
    {E::quake2Soft, M::skins, INT32_MIN, 32, 0, R::crashes,
     "skins past the 32nd are written past model_t's skins[32], over the model's hunk pointer",
     "ref_soft/r_model.c:1059-1062, r_model.h:234-236"},
    {E::quake2Soft, M::skinMissing, 0, 0, anyFormat, R::drawsNothing, "R_AliasDrawModel %s: NULL skin found",
     "ref_soft/r_alias.c:862-866, 1090-1094"},
    {E::quake2Soft, M::skinFormat, 0, 0, pcx | wal, R::drawsNothing,
     "R_FindImage loads only .pcx and .wal in the software renderer",
     "ref_soft/r_image.c:519-533, r_alias.c:1090-1094"},
    {E::quake2Soft, M::skinWidth, INT32_MIN, 640, pcx, R::drawsNothing, "Bad pcx file %s",
     "ref_soft/r_image.c:128, 131 (xmax >= 640); r_alias.c:1090-1094"},
    {E::quake2Soft, M::skinHeight, INT32_MIN, 480, pcx, R::drawsNothing, "Bad pcx file %s",
     "ref_soft/r_image.c:129, 131 (ymax >= 480); r_alias.c:1090-1094"},

    // Yamagi Quake II: one loader for its GL1, GL3 and software renderers; the hunk is sized from the file, so
    // memory never runs out, and its software renderer grows its point array to fit.
    {E::yquake2, M::version, 8, 8, 0, R::refuses, "%s: %s has wrong version number (%i should be %i)",
     "src/client/refresh/files/models.c:50-56; gl3/gl3_model.c:700-704"},
    {E::yquake2, M::endPastFile, INT64_MIN, 0, 0, R::refuses, "%s: model %s file size(%d) too small, should be %d",
     "src/client/refresh/files/models.c:58-64"},
    {E::yquake2, M::headerSkinHeight, INT32_MIN, 480, 0, R::refuses, "%s: model %s has a skin taller than %d",
     "src/client/refresh/files/models.c:73-78, ref_shared.h:76"},
    {E::yquake2, M::vertices, 1, noLimit, 0, R::refuses, "%s: model %s has no vertices",
     "src/client/refresh/files/models.c:80-85"},
    {E::yquake2, M::vertices, INT32_MIN, 2048, 0, R::refuses, "%s: model %s has too many vertices",
     "src/client/refresh/files/models.c:87-92, src/common/header/files.h:74"},
    {E::yquake2, M::texCoords, 1, noLimit, 0, R::refuses, "%s: model %s has no st vertices",
     "src/client/refresh/files/models.c:94-99"},
    {E::yquake2, M::triangles, 1, noLimit, 0, R::refuses, "%s: model %s has no triangles",
     "src/client/refresh/files/models.c:101-106"},
    {E::yquake2, M::frames, 1, noLimit, 0, R::refuses, "%s: model %s has no frames",
     "src/client/refresh/files/models.c:108-113"},
    {E::yquake2, M::skins, INT32_MIN, 32, 0, R::loads, "%s has too many skins (%i > %i), extra sprites will be ignored",
     "src/client/refresh/files/models.c:115-121"},
    {E::yquake2, M::skinMissing, 0, 0, anyFormat, R::drawsWithoutSkin, "drawn with the missing-texture pattern",
     "src/client/refresh/gl3/gl3_mesh.c:863-881"},
    {E::yquake2, M::skinFormat, 0, 0, pcx | wal | tga | png | jpg, R::drawsWithoutSkin,
     "R_LoadImage reads .pcx, .wal, .m8, .m32, .tga, .png and .jpg", "src/client/refresh/files/stb.c:517-569"},

    // Q2PRO: MOD_ValidateMD2 and MOD_LoadMD2 return an error that is printed, and the model is not drawn. With
    // gl_gpulerp on the processor instead, a model's whole hunk is 8 MiB (4 MiB on 32-bit Windows) aligned to 64.
    {E::q2pro, M::version, 8, 8, 0, R::refuses, "Couldn't load %s: Unknown file format",
     "src/refresh/models.c:352-353, 764; src/common/error.c:24"},
    {E::q2pro, M::triangles, 1, noLimit, 0, R::drawsNothing, "empty models draw nothing (no triangles)",
     "src/refresh/models.c:355-359"},
    {E::q2pro, M::texCoords, 3, noLimit, 0, R::drawsNothing, "empty models draw nothing (under 3 texture coordinates)",
     "src/refresh/models.c:355-359"},
    {E::q2pro, M::vertices, 3, noLimit, 0, R::drawsNothing, "empty models draw nothing (under 3 vertices)",
     "src/refresh/models.c:355-359"},
    {E::q2pro, M::frames, 1, noLimit, 0, R::drawsNothing, "empty models draw nothing (no frames)",
     "src/refresh/models.c:355-359"},
    {E::q2pro, M::triangles, INT32_MIN, 6144, 0, R::refuses, "Couldn't load %s: Too many tris",
     "src/refresh/models.c:268, gl.h:904-905 (TESS_MAX_INDICES / 3 = 6144)"},
    {E::q2pro, M::vertices, INT32_MIN, 2048, 0, R::refuses, "Couldn't load %s: Too many xyz",
     "src/refresh/models.c:270, inc/format/md2.h:33"},
    {E::q2pro, M::frames, INT32_MIN, 1024, 0, R::refuses, "Couldn't load %s: Too many frames",
     "src/refresh/models.c:271, inc/format/md2.h:34"},
    {E::q2pro, M::skins, INT32_MIN, 32, 0, R::refuses, "Couldn't load %s: Too many skins",
     "src/refresh/models.c:272, inc/format/md2.h:35"},
    {E::q2pro, M::frameSize, INT32_MIN, 40 + 4 * 2048, 0, R::refuses, "Couldn't load %s: Too big frame size",
     "src/refresh/models.c:275, inc/format/md2.h:62-63"},
    {E::q2pro, M::headerSkinWidth, 1, 8192, 0, R::refuses, "Couldn't load %s: Bad skin width",
     "src/refresh/models.c:287, images.h:41 (MAX_TEXTURE_SIZE 8192)"},
    {E::q2pro, M::headerSkinHeight, 1, 8192, 0, R::refuses, "Couldn't load %s: Bad skin height",
     "src/refresh/models.c:288, images.h:41 (MAX_TEXTURE_SIZE 8192)"},
    {E::q2pro, M::weldedCorners, INT32_MIN, 6144, 0, R::refuses, "Couldn't load %s: Too many verts",
     "src/refresh/models.c:398-423, gl.h:904 (TESS_MAX_VERTICES 6144)"},
    {E::q2pro, M::memory, 0, 16 * mebibyte, 0, R::refuses,
     "Couldn't load %s: Cannot allocate memory (vertices of every frame and texture coordinates, each rounded "
     "up to 16, past the 16 MiB GPU hunk; lerping on the processor allows 8 MiB, 4 MiB on 32-bit Windows)",
     "src/refresh/models.c:27-28, 292-300, 304-306, 440-441, 1690-1705; gl.h:328-334; src/unix/hunk.c:51-61"},
    {E::q2pro, M::skinMissing, 0, 0, anyFormat, R::drawsWithoutSkin, "drawn with the missing-texture pattern",
     "src/refresh/models.c:460, images.c:2051-2052"},
    {E::q2pro, M::skinFormat, 0, 0, pcx | wal | tga | png | jpg, R::drawsWithoutSkin,
     "images load from .pcx, .wal, .tga, .jpg and .png", "src/refresh/images.c:1461-1470"},
    {E::q2pro, M::skinWidth, 1, 8192, anyFormat, R::drawsWithoutSkin, "Invalid image dimensions",
     "src/refresh/images.c:53-56, 232-236"},
    {E::q2pro, M::skinHeight, 1, 8192, anyFormat, R::drawsWithoutSkin, "Invalid image dimensions",
     "src/refresh/images.c:53-56, 232-236"},

    // Quake II RTX: MOD_ValidateMD2 is shared and compiled against the GL renderer's TESS_MAX_VERTICES 4096; the
    // path tracer keeps positions, normals and texture coordinates per frame in a 50 MiB hunk, then tangents it
    // never checks for. Its GL renderer (vid_rtx 0) gives 4 MiB and refuses over 4,096 welded corners.
    {E::q2rtx, M::version, 8, 8, 0, R::refuses, "Couldn't load %s: Unknown file format",
     "src/refresh/vkpt/models.c:286-289, src/refresh/models.c:453-455"},
    {E::q2rtx, M::triangles, 1, noLimit, 0, R::drawsNothing, "empty models draw nothing (no triangles)",
     "src/refresh/vkpt/models.c:291-295"},
    {E::q2rtx, M::texCoords, 3, noLimit, 0, R::drawsNothing, "empty models draw nothing (under 3 texture coordinates)",
     "src/refresh/vkpt/models.c:291-295"},
    {E::q2rtx, M::vertices, 3, noLimit, 0, R::drawsNothing, "empty models draw nothing (under 3 vertices)",
     "src/refresh/vkpt/models.c:291-295"},
    {E::q2rtx, M::frames, 1, noLimit, 0, R::drawsNothing, "empty models draw nothing (no frames)",
     "src/refresh/vkpt/models.c:291-295"},
    {E::q2rtx, M::triangles, INT32_MIN, 4096, 0, R::refuses, "Couldn't load %s: too many tris",
     "src/refresh/models.c:35, 152; src/refresh/gl/gl.h:551-552 (TESS_MAX_INDICES / 3 = 4096)"},
    {E::q2rtx, M::vertices, INT32_MIN, 2048, 0, R::refuses, "Couldn't load %s: too many xyz",
     "src/refresh/models.c:154, inc/format/md2.h:33"},
    {E::q2rtx, M::frames, INT32_MIN, 1024, 0, R::refuses, "Couldn't load %s: too many frames",
     "src/refresh/models.c:155, inc/format/md2.h:34"},
    {E::q2rtx, M::skins, INT32_MIN, 32, 0, R::refuses, "Couldn't load %s: too many skins",
     "src/refresh/models.c:156, inc/format/md2.h:35"},
    {E::q2rtx, M::frameSize, INT32_MIN, 40 + 4 * 2048, 0, R::refuses, "Couldn't load %s: too big frame size",
     "src/refresh/models.c:160, inc/format/md2.h:62-63"},
    {E::q2rtx, M::headerSkinWidth, 1, 640, 0, R::refuses, "Couldn't load %s: bad skin width",
     "src/refresh/models.c:172, inc/format/md2.h:37"},
    {E::q2rtx, M::headerSkinHeight, 1, 480, 0, R::refuses, "Couldn't load %s: bad skin height",
     "src/refresh/models.c:173, inc/format/md2.h:38"},
    {E::q2rtx, M::memory, 0, 50 * mebibyte, 0, R::refuses,
     "Couldn't load %s: Cannot allocate memory (mesh, frames, positions, normals, texture coordinates, indices "
     "and materials, each rounded up to 64, past the path tracer's 50 MiB hunk; the GL renderer allows 4 MiB)",
     "src/refresh/vkpt/models.c:382-398, inc/refresh/models.h:32-34, inc/system/hunk.h:29"},
    {E::q2rtx, M::memoryUnchecked, 0, 50 * mebibyte, 0, R::crashes,
     "the tangents' allocation is not checked: when it does not fit, memset writes through a null pointer",
     "src/refresh/vkpt/models.c:165-169, 521"},
    {E::q2rtx, M::skinMissing, 0, 0, anyFormat, R::drawsWithoutSkin, "drawn without its material's picture",
     "src/refresh/vkpt/models.c:418-420, material.c:815"},
    {E::q2rtx, M::skinFormat, 0, 0, pcx | wal | tga | png | jpg, R::drawsWithoutSkin,
     "images load from .pcx, .wal, .tga, .jpg and .png", "src/refresh/images.c:880-886"},
    {E::q2rtx, M::skinWidth, 1, 640, pcx, R::drawsWithoutSkin, "invalid image dimensions",
     "src/refresh/images.c:157-161"},
    {E::q2rtx, M::skinHeight, 1, 480, pcx, R::drawsWithoutSkin, "invalid image dimensions",
     "src/refresh/images.c:157-161"},
    {E::q2rtx, M::skinWidth, 1, 4096, wal, R::drawsWithoutSkin, "invalid image dimensions",
     "src/refresh/images.c:318-322, inc/refresh/images.h:50"},
    {E::q2rtx, M::skinHeight, 1, 4096, wal, R::drawsWithoutSkin, "invalid image dimensions",
     "src/refresh/images.c:318-322, inc/refresh/images.h:50"},

    // KMQuake2: sizes each model's memory exactly, so it never runs out, but draws into fixed arrays unchecked.
    {E::kmquake2, M::version, 8, 8, 0, R::refuses, "Model %s has wrong version number (%i should be %i)",
     "renderer/r_model_md2.c:181-182"},
    {E::kmquake2, M::frames, 1, noLimit, 0, R::refuses, "Model %s has invalid number of frames (%i)",
     "renderer/r_model_md2.c:185-186"},
    {E::kmquake2, M::frames, INT32_MIN, 512, 0, R::refuses, "Model %s has too many frames (%i, maximum is %i)",
     "renderer/r_model_md2.c:187-188, qcommon/qfiles.h:74"},
    {E::kmquake2, M::triangles, 1, noLimit, 0, R::refuses, "Model %s has invalid number of triangles (%i)",
     "renderer/r_model_md2.c:202-203"},
    {E::kmquake2, M::vertices, 1, noLimit, 0, R::refuses, "Model %s has invalid number of vertices (%i)",
     "renderer/r_model_md2.c:206-207"},
    {E::kmquake2, M::skins, INT32_MIN, 32, 0, R::refuses, "Model %s has too many skins (%i, maximum is %i)",
     "renderer/r_model_md2.c:212-213, qcommon/qfiles.h:75"},
    {E::kmquake2, M::weldedIndexPairs, INT32_MIN, 16384, 0, R::crashes,
     "drawing copies every welded vertex into vertexArray[MAX_VERTICES 16384] without a bound",
     "renderer/r_alias.c:335-391, r_backend.c:38, r_local.h:422"},
    {E::kmquake2, M::corners, INT32_MIN, 65536, 0, R::crashes,
     "drawing copies every corner into indexArray[MAX_INDICES 65536] without a bound",
     "renderer/r_alias.c:314-319, r_backend.c:36, r_local.h:423"},
    {E::kmquake2, M::skinMissing, 0, 0, anyFormat, R::drawsWithoutSkin, "%s: can't find '%s'",
     "renderer/r_image.c:723-727, r_alias.c:288-292"},
    {E::kmquake2, M::skinFormat, 0, 0, pcx | wal | tga | png | jpg, R::drawsWithoutSkin,
     "R_FindImage tries .tga, .png and .jpg first, then the .pcx or .wal named", "renderer/r_image.c:687-718"},
    {E::kmquake2, M::skinWidth, INT32_MIN, 640, pcx, R::drawsWithoutSkin, "%s: pcx file '%s' is unsupported.",
     "renderer/r_image_pcx.c:42-50 (xmax >= 640)"},
    {E::kmquake2, M::skinHeight, INT32_MIN, 480, pcx, R::drawsWithoutSkin, "%s: pcx file '%s' is unsupported.",
     "renderer/r_image_pcx.c:42-50 (ymax >= 480)"},
    {E::kmquake2, M::skinPixels, 0, 512 * 256, pcx | wal, R::refuses, "GL_Upload8: too large",
     "renderer/r_image.c:443-449, 574-575 (unsigned trans[512 * 256])"},
};

// Counted from the array itself, so rows can be added or removed without a constant to keep in
// step.
const size_t md2EngineRuleCount = sizeof(md2EngineRules) / sizeof(md2EngineRules[0]);

// Gives the names printed for a verdict's result.
const char* md2EngineResultName(Md2EngineResult result)
{
    switch (result) {
    case R::loads:
        return "loads";
    case R::drawsWithoutSkin:
        return "draws-without-skin";
    case R::drawsNothing:
        return "draws-nothing";
    case R::refuses:
        return "refuses";
    case R::quits:
        return "quits";
    case R::crashes:
        return "crashes";
    }
    // Reached only by a value that matches no case. It falls back to the mildest result rather
    // than returning null.
    return "loads";
}

// Linear search by exact, case-sensitive key; nullptr when no engine matches. key must not be
// null, since it goes straight to strcmp.
const Md2Engine* findMd2Engine(const char* key)
{
    for (const Md2Engine& engine : md2Engines)
        if (std::strcmp(engine.key, key) == 0) return &engine;
    return nullptr;
}

// A frame size of 0 or more from the header wins. Otherwise it is 40 bytes plus 4 per vertex:
// 2,048 vertices give 40 + 8,192 = 8,232, the largest size the Q2PRO and Q2RTX frameSize rows
// allow.
int64_t md2FactsFrameSize(const Md2ModelFacts& facts)
{
    return facts.frameSize >= 0 ? facts.frameSize : 40 + 4 * int64_t(facts.vertices);
}

// Without a known end offset, it rebuilds one from the counts. Take 1 skin, 3 texture coordinates,
// 1 triangle, 1 frame of 3 vertices and no GL commands: 68 + 64 + 12 + 12 + 52 = 208. The int64_t
// casts keep a large count times its size from overflowing 32 bits.
int64_t md2FactsEndOffset(const Md2ModelFacts& facts)
{
    if (facts.endOffset >= 0) return facts.endOffset;
    return 68 + 64 * int64_t(facts.skins) + 4 * int64_t(facts.texCoords) + 12 * int64_t(facts.triangles) +
           int64_t(facts.frames) * md2FactsFrameSize(facts) + 4 * int64_t(facts.glCommands);
}

namespace {

// Rounds up to a multiple of align, which must be positive: roundUp(208, 32) is 224, roundUp(224,
// 32) stays 224, and 0 stays 0.
int64_t roundUp(int64_t size, int64_t align)
{
    return (size + align - 1) / align * align;
}

// id's Hunk_Alloc rounds the end offset up to a 32-byte cache line.
int64_t quake2Memory(const Md2ModelFacts& facts)
{
    // The 208-byte example above needs 224 bytes, which the quake2 memory rows compare against 2
    // MiB.
    return roundUp(md2FactsEndOffset(facts), 32);
}

// Q2PRO with GPU lerp: the GPU hunk holds each frame's 8-byte vertices and the 8-byte texture coordinates; the
// mesh, frames and skins go to the heap and the indices to a hunk of their own. Shader storage alignment is taken
// as 16, the most drivers report (hunk_align is max(16, GL_SHADER_STORAGE_BUFFER_OFFSET_ALIGNMENT)).
int64_t q2proMemory(const Md2ModelFacts& facts)
{
    // An unknown welded-corner count makes the whole figure unknown; isUnknown then keeps the
    // memory row from being judged.
    if (facts.weldedCorners < 0) return -1;
    const int64_t corners = facts.weldedCorners;
    // Each frame stores 8 bytes per corner, and the texture coordinates store one more 8-byte set,
    // each rounded to 16. With 301 corners and 1 frame, 2,408 rounds to 2,416, twice, for 4,832
    // bytes.
    return roundUp(8 * corners * facts.frames, 16) + roundUp(8 * corners, 16);
}

// The path tracer keeps every corner of every triangle when the first frame's normals are all one (to rebuild
// them flat), else the welded (vertex, s, t) corners.
int64_t q2rtxCorners(const Md2ModelFacts& facts)
{
    // With every first-frame normal the same, the count is known from the triangles alone, even
    // when weldedCorners is -1. Otherwise it passes the welded count through, -1 included.
    return facts.sameNormals ? 3 * int64_t(facts.triangles) : facts.weldedCorners;
}

// sizeof(maliasmesh_t) on 64 bits is 96, sizeof(maliasframe_t) 52; indices are ints, materials pointers.
int64_t q2rtxCheckedMemory(const Md2ModelFacts& facts, int64_t corners)
{
    // Every per-corner array is sized for every frame, so perFrame is corners times frames.
    const int64_t perFrame = corners * facts.frames;
    // Sums each block rounded to 64: the 96-byte mesh, 52 bytes per frame, two 12-byte arrays per
    // corner per frame, one 8-byte array, three 4-byte indices per triangle and one 8-byte pointer
    // per skin. With 1 frame, 3 corners, 1 triangle and 1 skin that is 128 + 64 + 128 + 64 + 64 +
    // 64 = 512.
    return roundUp(96, 64) + roundUp(52 * int64_t(facts.frames), 64) + roundUp(12 * perFrame, 64) * 2 +
           roundUp(8 * perFrame, 64) + roundUp(4 * 3 * int64_t(facts.triangles), 64) +
           roundUp(8 * int64_t(facts.skins), 64);
}

int64_t q2rtxMemory(const Md2ModelFacts& facts, bool withTangents)
{
    const int64_t corners = q2rtxCorners(facts);
    if (corners < 0) return -1;
    const int64_t checked = q2rtxCheckedMemory(facts, corners);
    // With tangents, it adds 12 bytes per corner per frame, rounded to 64; the 512-byte example
    // grows to 576. The memory row judges only the checked total, and the memoryUnchecked row
    // judges this larger one.
    return withTangents ? checked + roundUp(12 * corners * facts.frames, 64) : checked;
}

// withUnchecked matters only for Q2RTX. Every engine without a memory model gets -1, which
// isUnknown treats as unknown, so no memory row of theirs is ever judged.
int64_t memoryOf(Md2EngineId engine, const Md2ModelFacts& facts, bool withUnchecked)
{
    switch (engine) {
    case E::quake2Gl:
    case E::quake2Soft:
        return quake2Memory(facts);
    case E::q2pro:
        return q2proMemory(facts);
    case E::q2rtx:
        return q2rtxMemory(facts, withUnchecked);
    default:
        return -1;  // Yamagi and KMQuake2 size a model's memory from the model itself
    }
}

// Missing and format come back as 0 or 1, judged by rows whose range is 0 to 0, so a 1 breaks
// them. A .png skin against Quake II GL's pcx | wal | tga mask gives 1. The pixel product is
// widened before the multiply.
int64_t skinMeasure(Md2Measure measure, const Md2SkinFileFact& skin, uint8_t formats)
{
    switch (measure) {
    case M::skinMissing:
        return skin.found ? 0 : 1;
    case M::skinFormat:
        return (formats & bits(skin.format)) ? 0 : 1;
    case M::skinWidth:
        return skin.width;
    case M::skinHeight:
        return skin.height;
    case M::skinPixels:
        // A 512 × 256 skin gives 131,072, exactly the GL_Upload8 maximum, so it passes; one more
        // row of pixels breaks it.
        return int64_t(skin.width) * skin.height;
    default:
        return -1;
    }
}

bool isSkinMeasure(Md2Measure measure)
{
    // Depends on the enum's order: every skin measure must be declared at or after skinMissing,
    // and every model-wide one before it.
    return measure >= M::skinMissing;
}

// Counts the caller may not know, and what is computed from them, come as -1.
bool isUnknown(Md2Measure measure, int64_t value)
{
    // Any other measure's negative value is real and is judged. A negative vertex count breaks the
    // minimum of 1, and a negative endPastFile, an end before the file's last byte, passes its
    // maximum of 0.
    return value < 0 && (measure == M::weldedCorners || measure == M::weldedIndexPairs || measure == M::memory ||
                         measure == M::memoryUnchecked);
}

// A loader stops at the first check that refuses, quits or empties the model, so the rules after it are never
// reached; a crash or a missing skin lets the rest run.
bool endsLoading(const Md2EngineRule& rule)
{
    // For example, Q2PRO's "no triangles" row empties the model, so its "Too many tris" row after
    // it is never weighed. A skin-measure row that refuses, such as skinPixels, still ends
    // loading.
    return rule.result == R::refuses || rule.result == R::quits ||
           (rule.result == R::drawsNothing && !isSkinMeasure(rule.measure));
}

bool breaks(const Md2EngineRule& rule, int64_t value)
{
    // Both bounds are inclusive: the version rows, 8 to 8, pass only 8, and 2,048 vertices pass a
    // maximum of 2,048.
    return value < rule.minimum || value > rule.maximum;
}

// skin is -1 for a model-wide rule, else the skin's index. verdict.result keeps the highest
// Md2EngineResult seen, by the enum's declared order, so a later, milder rule never lowers it.
void noteBroken(Md2EngineVerdict& verdict, const Md2EngineRule& rule, int64_t value, int32_t skin)
{
    verdict.broken.push_back({&rule, value, skin});
    verdict.result = std::max(verdict.result, rule.result);
}

bool alreadyBroken(const Md2EngineVerdict& verdict, int32_t skin)
{
    // A linear scan over the broken rules found so far; judgeSkins calls it only with real skin
    // indices.
    return std::any_of(verdict.broken.begin(), verdict.broken.end(),
                       [skin](const Md2BrokenRule& broken) { return broken.skin == skin; });
}

// A skin file's own rules apply once it is found, and its size rules only to the formats they name. The picture
// loader gives up at the first it breaks, so a skin is judged no further after that.
void judgeSkins(Md2EngineVerdict& verdict, const Md2EngineRule& rule, const Md2ModelFacts& facts)
{
    // Each skin is judged on its own, so one rule can add a broken entry for several skins.
    for (size_t i = 0; i < facts.skinFiles.size(); ++i) {
        const Md2SkinFileFact& skin = facts.skinFiles[i];
        // A skin that was not found is weighed only by the skinMissing row. Since that row comes
        // first among each engine's skin rows, the skip on the next line then shuts the skin out
        // of the rest.
        if (!skin.found && rule.measure != M::skinMissing) continue;
        // Only the first broken rule per skin is kept, matching a picture loader that gives up at
        // its first failure.
        if (alreadyBroken(verdict, int32_t(i))) continue;
        const bool sized = rule.measure != M::skinMissing && rule.measure != M::skinFormat;
        // Size rules apply only to the formats they name: Quake II GL's 640-wide limit is for
        // .pcx, so a 1,024-wide .tga skips it.
        if (sized && !(rule.formats & bits(skin.format))) continue;
        const int64_t value = skinMeasure(rule.measure, skin, rule.formats);
        if (breaks(rule, value)) noteBroken(verdict, rule, value, int32_t(i));
    }
}

}  // namespace

// engine matters only to the memory measures; every other case reads or derives a value from facts
// alone.
int64_t md2EngineMeasure(Md2EngineId engine, Md2Measure measure, const Md2ModelFacts& facts)
{
    switch (measure) {
    case M::version:
        return facts.version;
    case M::vertices:
        return facts.vertices;
    case M::texCoords:
        return facts.texCoords;
    case M::triangles:
        return facts.triangles;
    case M::frames:
        return facts.frames;
    case M::skins:
        return facts.skins;
    case M::frameSize:
        return md2FactsFrameSize(facts);
    case M::headerSkinWidth:
        return facts.skinWidth;
    case M::headerSkinHeight:
        return facts.skinHeight;
    case M::endPastFile:
        // How far the end offset lies past the file's size. An unknown size stands in the end
        // offset itself, so the result is 0 and the Yamagi row passes. An end of 208 in a 200-byte
        // file gives 8, which breaks it.
        return md2FactsEndOffset(facts) - (facts.fileSize >= 0 ? facts.fileSize : md2FactsEndOffset(facts));
    case M::weldedCorners:
        return facts.weldedCorners;
    case M::weldedIndexPairs:
        return facts.weldedIndexPairs;
    case M::corners:
        // Three corners per triangle, counted before any welding, for KMQuake2's index array.
        return 3 * int64_t(facts.triangles);
    case M::memory:
        return memoryOf(engine, facts, false);
    case M::memoryUnchecked:
        return memoryOf(engine, facts, true);
    default:
        // Skin measures land here; they are judged per skin by judgeSkins instead.
        return -1;
    }
}

// Starts at loads and walks only this engine's rows, in table order, so its model-wide rows come
// before its skin rows.
Md2EngineVerdict md2EngineVerdict(Md2EngineId engine, const Md2ModelFacts& facts)
{
    Md2EngineVerdict verdict{engine, R::loads, {}};
    for (const Md2EngineRule& rule : md2EngineRules) {
        if (rule.engine != engine) continue;
        const size_t before = verdict.broken.size();
        if (isSkinMeasure(rule.measure)) {
            judgeSkins(verdict, rule, facts);
        } else {
            const int64_t value = md2EngineMeasure(engine, rule.measure, facts);
            if (!isUnknown(rule.measure, value) && breaks(rule, value)) noteBroken(verdict, rule, value, -1);
        }
        // Stops only when this row added a broken entry and it is one that ends loading. A crash,
        // or a skin that is drawn without its picture, lets later rows still run.
        if (verdict.broken.size() > before && endsLoading(rule)) break;
    }
    return verdict;
}

// One verdict per engine, in md2Engines order; each verdict judges the same facts afresh.
std::vector<Md2EngineVerdict> md2EngineVerdicts(const Md2ModelFacts& facts)
{
    std::vector<Md2EngineVerdict> verdicts;
    for (const Md2Engine& engine : md2Engines) verdicts.push_back(md2EngineVerdict(engine.id, facts));
    return verdicts;
}

namespace {

// engines is a mask indexed by Md2EngineId's value, 1u << id. Rows whose result is loads, such as
// Yamagi's skin count, only warn and are not counted as limits.
bool limitsTarget(const Md2EngineRule& rule, Md2Measure measure, uint32_t engines)
{
    return rule.measure == measure && rule.result != R::loads && (engines & (1u << uint32_t(rule.engine))) != 0;
}

}  // namespace

// Only maximums are weighed. Minimum-only rows carry noLimit and change nothing, and a measure no
// targeted row limits returns noLimit.
int64_t md2TightestMaximum(Md2Measure measure, uint32_t engines, uint8_t skinFormat)
{
    int64_t tightest = noLimit;
    for (const Md2EngineRule& rule : md2EngineRules) {
        // For skin measures, a row counts only if its formats share a bit with skinFormat. A .tga
        // skin therefore ignores the .pcx-only width rows.
        const bool formatConcerned = !isSkinMeasure(measure) || (rule.formats & skinFormat) != 0;
        if (limitsTarget(rule, measure, engines) && formatConcerned) {
            // Vertices with Quake II software and Q2PRO targeted give min(2,048, 2,002, 2,048) =
            // 2,002.
            tightest = std::min(tightest, rule.maximum);
        }
    }
    return tightest;
}

// True when any targeted row breaks. Each row measures for its own engine, so a memory measure is
// computed by that engine's own model.
bool md2BreaksTargetedRule(Md2Measure measure, uint32_t engines, const Md2ModelFacts& facts)
{
    for (const Md2EngineRule& rule : md2EngineRules) {
        if (!limitsTarget(rule, measure, engines)) continue;
        const int64_t value = md2EngineMeasure(rule.engine, measure, facts);
        // Unknown memory or welded counts never count as breaking, just as in md2EngineVerdict.
        if (!isUnknown(measure, value) && breaks(rule, value)) return true;
    }
    return false;
}
