// libFuzzer entry for animation lists (NAME.anm beside a model): lines into runs and per-line faults.
#include <cstddef>
#include <cstdint>

#include "support/loaderExercise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    exerciseAnimationListBytes(data, size);
    return 0;
}
