// The head of an HTTP answer, as the server sends it: the parser must refuse what it cannot
// read without reading past what it was given, and what it accepts must be usable.
#include "platform/net/HttpHead.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray head(reinterpret_cast<const char*>(data), qsizetype(size));
    THttpAnswerHead answer;
    QString error;
    if (ParseAnswerHead(head, answer, error)) {
        if (answer.status < 100 || answer.status > 999 || answer.contentLength < -1)
            std::abort();
    } else if (error.isEmpty()) {
        std::abort();
    }
    return 0;
}
