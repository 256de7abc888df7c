// Fuzz target: the stream conversion on any input held in memory.
#include "fuzz_common.h"
#include "imaging/faxconvert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setUp();
    const QByteArray in =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QByteArray out;
    ConvertFaxStream(in, out);
    return 0;
}
