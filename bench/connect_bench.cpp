// Connect on a versions page of 2,000 files whose installed copies total 1 GiB (in the page
// cache), against reading those same files alone through a buffer of the byte sum's size. The
// byte sums dominate: Connect (fetch, parse, sort, table, 2,000 decisions, queue) may cost at
// most 30% over the reads.
//   connect_bench [FOLDER]     (default: /tmp/pelloran_connect_bench, its files made once)
#include "app/pelloran_version_checkerU_new.h"
#include "bench/PlainRead.h"
#include "platform/rtl/SysUtils.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/VersionsPage.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

constexpr int FileCount = 2000;
constexpr int64_t TotalSize = int64_t{1} << 30;
constexpr int FilesPerArchive = 100;
constexpr size_t BufferSize = PlainReadBufferSize;

struct BenchFile {
    QString name;
    QString path;
    int64_t size;
    uint64_t sum;
};

// Program files go to the program folder, the others to the "other" folder, as Connect looks
// for them.
QString Extension(int i) {
    static const char* const extensions[] = {".exe", ".dll", ".dat", ".txt"};
    return QString::fromLatin1(extensions[i % 4]);
}

void FillBlock(std::vector<uint64_t>& block, uint64_t& state) {
    for (uint64_t& word : block) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        word = state;
    }
}

uint64_t SumOfFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    uint64_t sum = 0;
    const QByteArray bytes = file.readAll();
    for (const char c : bytes)
        sum += uint8_t(c);
    return sum;
}

std::vector<BenchFile> MakeFiles(const QString& programFolder, const QString& otherFolder) {
    QDir().mkpath(programFolder);
    QDir().mkpath(otherFolder);
    std::vector<BenchFile> files;
    uint64_t state = 0x9E3779B97F4A7C15u;
    for (int i = 0; i < FileCount; ++i) {
        BenchFile file;
        file.name = QStringLiteral("file%1%2").arg(i, 4, 10, QChar(u'0')).arg(Extension(i));
        const bool program = i % 4 < 2;
        file.path = (program ? programFolder : otherFolder) + u'/' + file.name;
        file.size = TotalSize / FileCount + (i == FileCount - 1 ? TotalSize % FileCount : 0);
        if (QFile(file.path).size() != file.size) {
            std::vector<uint64_t> block(size_t(file.size + 7) / 8);
            FillBlock(block, state);
            QFile out(file.path);
            if (!out.open(QIODevice::WriteOnly) ||
                out.write(reinterpret_cast<const char*>(block.data()), file.size) != file.size) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(file.path));
                std::exit(1);
            }
        }
        file.sum = SumOfFile(file.path);
        files.push_back(file);
    }
    return files;
}

// One archive per hundred files; one file in a hundred differs from the page, so each archive
// is queued once.
QByteArray Page(const std::vector<BenchFile>& files) {
    QList<PageArchive> archives;
    for (int a = 0; a < FileCount / FilesPerArchive; ++a)
        archives.push_back({QStringLiteral("pack%1.zip").arg(a, 2, 10, QChar(u'0')),
                            QStringLiteral("%1 K").arg(GroupedDigits(5000 + a))});
    QList<PageFile> rows;
    for (int i = 0; i < FileCount; ++i) {
        const BenchFile& file = files[size_t(i)];
        const bool differs = i % FilesPerArchive == 7;
        rows.push_back({file.name, archives[i / FilesPerArchive].name,
                        QStringLiteral("Part %1 of the suite").arg(i), QString(),
                        GroupedDigits(file.size),
                        differs ? QStringLiteral("0") : QString::number(file.sum, 16).toUpper()});
    }
    // The page lists the files newest first, not by name.
    std::reverse(rows.begin(), rows.end());
    return VersionsPageHtml(archives, rows);
}

// What `dd bs=512K` does for each file: read it to its end, nothing else.
int64_t ReadAlone(const std::vector<BenchFile>& files) {
    int64_t total = 0;
    for (const BenchFile& file : files)
        total += ReadAlone(file.path);
    return total;
}

void WriteText(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qtApplication(argc, argv);
    const QString root =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/pelloran_connect_bench");
    const QString programFolder = root + "/program";
    const QString otherFolder = root + "/other";
    const QString home = root + "/home";
    const std::vector<BenchFile> files = MakeFiles(programFolder, otherFolder);

    TestHttpServer server;
    server.Serve("/downloads/version5/pelloran_versions.htm", Page(files));
    WriteText(home + "/Documents/pelloran5/settings_folder.txt",
              "[Settings]\r\nfolder=" + otherFolder.toLocal8Bit() + "\r\n");
    // The proxy switch on, naming the loopback server: the connection check passes at once.
    WriteText(root + "/registry.reg",
              "Windows Registry Editor Version 5.00\r\n\r\n"
              "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet "
              "Settings]\r\n\"ProxyEnable\"=dword:00000001\r\n\"ProxyServer\"=\"" +
                  server.HostAndPort().toLatin1() + "\"\r\n");
    qputenv("HOME", home.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home + "/.config").toLocal8Bit());
    qputenv("PELLORAN_REGISTRY", (root + "/registry.reg").toLocal8Bit());
    qputenv("PELLORAN_SERVER_HOST", server.HostAndPort().toLocal8Bit());
    qunsetenv("http_proxy");
    SetCommandLine({programFolder + "/Pelloran_version_check"});
    Application->Initialize();
    Application->CreateForm(FormPLVersionChecker);
    TFormPLVersionChecker* form = FormPLVersionChecker;

    const int64_t readBytes = ReadAlone(files); // into the page cache
    form->ButtonConnect->Click();
    const QString status = form->StatusBar1->SimpleText();
    if (readBytes != TotalSize || form->StringGrid1->RowCount() != FileCount + 1 ||
        form->downloadlist->Count() != FileCount / FilesPerArchive) {
        std::fprintf(stderr, "Connect did not fill the table as expected: %s\n",
                     qPrintable(status));
        return 1;
    }

    // The machine is shared: each round times the two side by side, and the ratio of each pair
    // is taken before the median, so that a busy moment weighs on both of a pair alike.
    constexpr int Rounds = 15;
    std::vector<double> readTimes, connectTimes, ratios;
    volatile int64_t sink = 0;
    for (int round = 0; round < Rounds; ++round) {
        readTimes.push_back(Seconds([&] { sink = ReadAlone(files); }));
        connectTimes.push_back(Seconds([&] { form->ButtonConnect->Click(); }));
        ratios.push_back(connectTimes.back() / readTimes.back());
    }
    const double read = Median(readTimes);
    const double connect = Median(connectTimes);
    std::printf("%d files, 1 GiB in the page cache, %zu KiB buffer, %d rounds; status \"%s\"\n",
                FileCount, BufferSize / 1024, Rounds, qPrintable(status));
    std::printf("  read alone   median %7.1f ms  best %7.1f ms\n", read * 1e3,
                *std::min_element(readTimes.begin(), readTimes.end()) * 1e3);
    std::printf("  Connect      median %7.1f ms  best %7.1f ms\n", connect * 1e3,
                *std::min_element(connectTimes.begin(), connectTimes.end()) * 1e3);
    std::printf("  Connect / read  median of pairs %.3f (limit 1.30)\n", Median(ratios));
    Application->DestroyComponents();
    return 0;
}
