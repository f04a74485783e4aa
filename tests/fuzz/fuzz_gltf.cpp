// libFuzzer entry for glTF and GLB models: read, posed, skin packed and written as MD2 that must load again.
#include <cstddef>
#include <cstdint>

#include "support/loaderExercise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    exerciseGltfBytes(data, size);
    return 0;
}
