// The list-file loaders over arbitrary files: they must never crash; what the plain loader keeps
// must be free of empty and comment lines but the last, and must read back the same once saved;
// the download list must keep no record before its last whose file is named but gone.
#include "internet/URL_functions_simple.h"
#include "shared/standard_stringlists.h"

#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "list_file: %s\n", what);
        std::abort();
    }
}

const QString& WorkFolder() {
    static const QString folder = [] {
        // Record lines may name paths with NUL characters, about which Qt warns on every test.
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        char name[] = "/tmp/list_file_fuzzer.XXXXXX";
        Require(::mkdtemp(name) != nullptr, "no work folder");
        return QString::fromLocal8Bit(name);
    }();
    return folder;
}

void WriteFile(const QString& path, const uint8_t* data, size_t size) {
    QFile file(path);
    Require(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "cannot write the input");
    file.write(reinterpret_cast<const char*>(data), qint64(size));
}

bool IsCommentOrEmpty(const QString& line) {
    return line.isEmpty() || line.front() == u';' || line.front() == u'[';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString input = WorkFolder() + QStringLiteral("/input.txt");
    const QString saved = WorkFolder() + QStringLiteral("/saved.txt");
    WriteFile(input, data, size);

    TStandardStringlist list;
    list.LoadFromFile(input);
    bool representable = true;
    for (int i = 0; i < list.Count(); ++i) {
        Require(i == list.Count() - 1 || !IsCommentOrEmpty(list[i]), "a comment line kept");
        representable = representable && AnsiDecode(AnsiEncode(list[i])) == list[i];
    }
    if (representable && list.Count() > 0) {
        list.SaveToFile(saved);
        TStandardStringlist again;
        again.LoadFromFile(saved);
        Require(again.Count() == list.Count(), "a saved list reads back with other lines");
        for (int i = 0; i < list.Count(); ++i)
            Require(again[i] == list[i], "a saved line reads back changed");
    }

    TDownLoadsList downloads;
    downloads.LoadFromFile(input);
    Require(downloads.Count() <= list.Count(), "lines added");
    for (int i = 0; i + 1 < downloads.Count(); ++i) {
        const QString file = downloads.FileFromURL(downloads[i]);
        Require(file.isEmpty() || FileExists(file), "a record of a vanished file kept");
    }
    return 0;
}
