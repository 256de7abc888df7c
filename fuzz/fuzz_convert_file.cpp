// Fuzz target: the file conversion on any input. It must return (true or
// false) without a crash, a leak or undefined behaviour.
#include "fuzz_common.h"
#include "imaging/faxconvert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setUp();
    ConvertFaxFile(fuzz::writeInput(data, size), fuzz::outputPath());
    return 0;
}
