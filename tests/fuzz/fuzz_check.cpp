// libFuzzer entry for the model checker: check arbitrary bytes as an MD2, and hold it to the loader's verdict.
#include <cstddef>
#include <cstdint>

#include "support/loaderExercise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    exerciseMd2CheckBytes(data, size);
    return 0;
}
