// Fuzz target: raw page extraction; the first byte picks the page index. A
// page that was extracted must count as at most one page.
#include "errors.h"
#include "fuzz_common.h"
#include "imaging/faxconvert.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setUp();
    if (size < 1)
        return 0;
    const int index = data[0] % 8;
    try {
        ExtractTiffPage(fuzz::writeInput(data + 1, size - 1), fuzz::outputPath(), index);
        if (CountTiffPages(fuzz::outputPath()) > 1)
            std::abort();
    } catch (const AppError&) {
    }
    return 0;
}
