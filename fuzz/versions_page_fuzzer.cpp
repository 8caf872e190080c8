// The versions-page parser over arbitrary pages: it must never crash, and whatever it returns
// must be well formed.
#include "internet/URL_functions_simple.h"
#include "shared/PL5_installable_files_types.h"

#include <cstdio>
#include <cstdlib>

namespace {

void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "versions_page: %s\n", what);
        std::abort();
    }
}

// Six TABs with one at the very end mean exactly six fields, which may be empty. A CR or LF left
// over from the page fails the second check.
void CheckLine(const QString& line) {
    Require(line.count(u'\t') == 6 && line.endsWith(u'\t'), "a line without six TAB-ended fields");
    for (QChar c : line)
        Require(c == u'\t' || c.unicode() >= u' ', "a control character in a line");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString page = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    // Declared outside the try block so that sizes added before an exception are still checked and
    // freed below.
    TStringList sizes;
    bool hasList = false;
    try {
        const std::unique_ptr<TStringList> lines = ParseVersionsPage(page, sizes);
        hasList = lines != nullptr;
        if (lines)
            for (int i = 0; i < lines->Count(); ++i)
                CheckLine((*lines)[i]);
    } catch (const EConvertError&) {
        hasList = true; // raised while the archive part was read
    }
    // A null result must leave no sizes behind; after an exception, entries already added are
    // allowed.
    Require(hasList || sizes.Count() == 0, "sizes without a list");
    for (int i = 0; i < sizes.Count(); ++i) {
        const auto* holder = static_cast<TInt64Holder*>(sizes.Objects(i));
        // The upper limit is the largest signed 32-bit value, although the holder's field is
        // wider.
        Require(holder->data >= 0 && holder->data <= 2147483647, "a size out of range");
        delete holder;
    }
    return 0;
}
