// Runs arbitrary bytes through a file loader the way the viewer would, touching everything drawing would touch.
// Shared by the fuzz targets and the unit test that replays their findings.
#pragma once

#include <cstddef>
#include <cstdint>

// Parses the bytes as a model, runs both preparation passes and walks every index a frame draw follows; aborts when
// the partial loads (names only, on demand) disagree with the whole one, refusing other bytes or decoding and
// preparing a keyframe to other values. Returns true when the bytes gave a model.
bool exerciseMd2Bytes(const uint8_t* bytes, size_t size);

// Checks the bytes as a model, with a few facts about its surroundings, and loads them: aborts when the loader
// refuses what the checker finds no error in, or a finding is malformed. Returns true when no finding is an error.
bool exerciseMd2CheckBytes(const uint8_t* bytes, size_t size);

// Decodes the bytes as a TGA image up to its RGBA pixels. Returns true when the image was accepted.
bool exerciseTgaBytes(const uint8_t* bytes, size_t size);

// Decodes the bytes as a PCX skin up to its RGBA pixels. Returns true when the image was accepted.
bool exercisePcxBytes(const uint8_t* bytes, size_t size);

// Decodes the bytes as any skin picture (PCX or through stb_image), and reads its size from the header alone:
// aborts when a picture that decodes is not measured at its size. Returns true when the image was accepted.
bool exerciseSkinImageBytes(const uint8_t* bytes, size_t size);

// Reads the bytes as an animation list (NAME.anm) for a model of a few keyframes: aborts when a run lies outside
// them or a fault is malformed. Returns true when every line was used and gave at least one run.
bool exerciseAnimationListBytes(const uint8_t* bytes, size_t size);

// Reads the bytes as a PAK or a ZIP directory, then every entry (stored or inflated, CRC checked) under a small
// cap, and looks each name up and lists its folder. Returns true when the directory was accepted.
bool exercisePakBytes(const uint8_t* bytes, size_t size);
bool exerciseZipBytes(const uint8_t* bytes, size_t size);

// Reads the bytes as a glTF or GLB model (any file it names is served the same bytes), packs its skin and writes
// it as MD2, which the MD2 loader must then accept. Returns true when the model was converted.
bool exerciseGltfBytes(const uint8_t* bytes, size_t size);
