// Fuzz target: page counting. Errors are allowed as AppError only.
#include "errors.h"
#include "fuzz_common.h"
#include "imaging/faxconvert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setUp();
    try {
        (void)CountTiffPages(fuzz::writeInput(data, size));
    } catch (const AppError&) {
    }
    return 0;
}
