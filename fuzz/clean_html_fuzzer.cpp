// The one-pass page clean-up against the obvious one that removes the first match again and
// again: they must agree on every text.
#include "internet/URL_functions_simple.h"
#include "tests/support/LiteralCleanHtml.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString fast = CleanHtml(text);
    const QString literal = LiteralCleanHtml(text);
    if (fast != literal) {
        std::fprintf(stderr, "clean_html: differs\n  input:   %s\n  fast:    %s\n  literal: %s\n",
                     qUtf8Printable(text), qUtf8Printable(fast), qUtf8Printable(literal));
        std::abort();
    }
    return 0;
}
