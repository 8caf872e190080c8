// Connect on a versions page of 2,000 files whose installed copies total 1 GiB (in the page
// cache), against reading those same files alone through a buffer of the byte sum's size. The
// byte sums dominate: Connect (fetch, parse, sort, table, 2,000 decisions, queue) may cost at
// most 30% over the reads.
//   connect_bench [FOLDER]          (default: /tmp/pelloran_connect_bench, its files made once)
//
// With --rows, Connect on pages of 2,000, 20,000 and 200,000 small files, one archive to every
// ten rows and each archive queued: the cost of the rows themselves. Each size runs in a process
// of its own, so that each reports its own peak memory; growth must stay linear, time(200k) /
// time(20k) at most 11.
//   connect_bench --rows [--rounds N] [--passes P] [FOLDER]
//
// With --cell, the table's repaint after Connect on a page of 20 files the first of which has a
// description of 30 MiB, against the same page with short descriptions only; each round paints
// the two tables in turn.
//   connect_bench --cell [--rounds N] [FOLDER]
#include "app/pelloran_version_checkerU_new.h"
#include "bench/PlainRead.h"
#include "platform/rtl/SysUtils.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/VersionsPage.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <iterator>
#include <memory>
#include <sys/resource.h>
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

namespace {

// The settings, the registry and the server that make Connect fetch `page` from the loopback
// server and look for installed copies in `programFolder` and `otherFolder`; then the window.
TFormPLVersionChecker* OpenWindow(TestHttpServer& server, const QString& root,
                                  const QString& programFolder, const QString& otherFolder,
                                  const QByteArray& page) {
    const QString home = root + "/home";
    server.Serve("/downloads/version5/pelloran_versions.htm", page);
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
    return FormPLVersionChecker;
}

int BytesBench(const QString& root) {
    const QString programFolder = root + "/program";
    const QString otherFolder = root + "/other";
    const std::vector<BenchFile> files = MakeFiles(programFolder, otherFolder);
    TestHttpServer server;
    TFormPLVersionChecker* form = OpenWindow(server, root, programFolder, otherFolder, Page(files));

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

// ---- rows: many small files ----

constexpr int RowsPerArchive = 10;

// Small installed copies of a few dozen bytes each, made once per size.
std::vector<BenchFile> MakeSmallFiles(int count, const QString& programFolder,
                                      const QString& otherFolder) {
    QDir().mkpath(programFolder);
    QDir().mkpath(otherFolder);
    std::vector<BenchFile> files;
    files.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        BenchFile file;
        file.name = QStringLiteral("file%1%2").arg(i, 6, 10, QChar(u'0')).arg(Extension(i));
        file.path = (i % 4 < 2 ? programFolder : otherFolder) + u'/' + file.name;
        const QByteArray bytes = QByteArray::number(i).repeated(8 + i % 5);
        file.size = bytes.size();
        if (QFile(file.path).size() != file.size)
            WriteText(file.path, bytes);
        file.sum = 0;
        for (const char c : bytes)
            file.sum += uint8_t(c);
        files.push_back(file);
    }
    return files;
}

// An archive of its own for every ten rows, and one row in ten differs from its installed copy:
// every archive is queued.
QByteArray RowsPage(const std::vector<BenchFile>& files) {
    const int count = int(files.size());
    QList<PageArchive> archives;
    for (int a = 0; a < count / RowsPerArchive; ++a)
        archives.push_back({QStringLiteral("pack%1.zip").arg(a, 6, 10, QChar(u'0')),
                            QStringLiteral("%1 K").arg(GroupedDigits(50 + a % 1000))});
    QList<PageFile> rows;
    for (int i = 0; i < count; ++i) {
        const BenchFile& file = files[size_t(i)];
        const bool differs = i % RowsPerArchive == 7;
        rows.push_back({file.name, archives[i / RowsPerArchive].name,
                        QStringLiteral("Part %1 of the suite").arg(i), QString(),
                        GroupedDigits(file.size),
                        differs ? QStringLiteral("0") : QString::number(file.sum, 16).toUpper()});
    }
    std::reverse(rows.begin(), rows.end());
    return VersionsPageHtml(archives, rows);
}

int64_t PeakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// One size, in a process of its own. Prints one line: rows, rounds, median and best Connect
// seconds, median read-alone seconds, median of the pairs' ratios, peak KiB before the first
// Connect, peak KiB at the end.
int RowsChild(int count, int rounds, const QString& root) {
    const QString folder = root + QStringLiteral("/rows%1").arg(count);
    const QString programFolder = folder + "/program";
    const QString otherFolder = folder + "/other";
    const std::vector<BenchFile> files = MakeSmallFiles(count, programFolder, otherFolder);
    TestHttpServer server;
    TFormPLVersionChecker* form =
        OpenWindow(server, folder, programFolder, otherFolder, RowsPage(files));
    const int64_t peakBefore = PeakKiB();

    std::vector<double> readTimes, connectTimes, ratios;
    volatile int64_t sink = 0;
    for (int round = 0; round < rounds; ++round) {
        readTimes.push_back(Seconds([&] { sink = ReadAlone(files); }));
        connectTimes.push_back(Seconds([&] { form->ButtonConnect->Click(); }));
        ratios.push_back(connectTimes.back() / readTimes.back());
        if (form->StringGrid1->RowCount() != count + 1 ||
            form->downloadlist->Count() != count / RowsPerArchive) {
            std::fprintf(stderr, "Connect did not fill the table as expected: %s\n",
                         qPrintable(form->StatusBar1->SimpleText()));
            return 1;
        }
    }
    std::printf("%d %d %.6f %.6f %.6f %.6f %lld %lld\n", count, rounds, Median(connectTimes),
                *std::min_element(connectTimes.begin(), connectTimes.end()), Median(readTimes),
                Median(ratios), static_cast<long long>(peakBefore),
                static_cast<long long>(PeakKiB()));
    Application->DestroyComponents();
    return 0;
}

struct RowsResult {
    int count = 0;
    int rounds = 0;
    double connect = 0, best = 0, read = 0, ratio = 0;
    long long peakBefore = 0, peak = 0;
};

// One size's run in a process of its own.
bool RunRowsChild(const QString& self, int count, int rounds, const QString& root, RowsResult& r) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(self, {QStringLiteral("--rows-child"), QString::number(count),
                       QString::number(rounds), root});
    if (!child.waitForFinished(-1) || child.exitCode() != 0) {
        std::fprintf(stderr, "the run of %d rows failed\n", count);
        return false;
    }
    if (std::sscanf(child.readAllStandardOutput().constData(), "%d %d %lf %lf %lf %lf %lld %lld",
                    &r.count, &r.rounds, &r.connect, &r.best, &r.read, &r.ratio, &r.peakBefore,
                    &r.peak) != 8) {
        std::fprintf(stderr, "the run of %d rows said nothing readable\n", count);
        return false;
    }
    return true;
}

// The machine is shared and its load drifts over seconds: each pass runs the three sizes back
// to back, the growth is taken within each pass, and the medians over the passes are reported.
int RowsBench(const QString& self, int rounds, int passes, const QString& root) {
    const int counts[] = {2000, 20000, 200000};
    constexpr size_t Sizes = std::size(counts);
    std::vector<RowsResult> runs[Sizes];
    std::vector<double> growth[Sizes], bestGrowth[Sizes];
    for (int pass = 0; pass < passes; ++pass) {
        for (size_t i = 0; i < Sizes; ++i) {
            // The small sizes, quick to repeat, take more rounds.
            const int childRounds = rounds > 0            ? rounds
                                    : counts[i] >= 200000 ? 3
                                    : counts[i] >= 20000  ? 9
                                                          : 15;
            RowsResult r;
            if (!RunRowsChild(self, counts[i], childRounds, root, r))
                return 1;
            runs[i].push_back(r);
            if (i > 0) {
                growth[i].push_back(r.connect / runs[i - 1].back().connect);
                bestGrowth[i].push_back(r.best / runs[i - 1].back().best);
            }
        }
    }
    auto median = [](const std::vector<RowsResult>& rs, auto RowsResult::*field) {
        std::vector<double> values;
        for (const RowsResult& r : rs)
            values.push_back(double(r.*field));
        return Median(values);
    };
    std::printf("Connect on small files, an archive to every %d rows, each archive queued; "
                "%d passes\n",
                RowsPerArchive, passes);
    std::printf(
        "  (medians over the passes of each run's median and best round; Connect/read:\n"
        "  of each round's ratio to reading the same files alone; the process's peak\n"
        "  memory at the end, and before the first Connect with the page made and served)\n");
    std::printf("  %7s %6s %22s %10s %13s %9s %11s\n", "rows", "rounds", "Connect ms", "read ms",
                "Connect/read", "peak MiB", "before MiB");
    for (size_t i = 0; i < Sizes; ++i)
        std::printf("  %7d %6d %10.1f (%9.1f) %10.1f %13.1f %9.1f %11.1f\n", counts[i],
                    runs[i].front().rounds, median(runs[i], &RowsResult::connect) * 1e3,
                    median(runs[i], &RowsResult::best) * 1e3,
                    median(runs[i], &RowsResult::read) * 1e3, median(runs[i], &RowsResult::ratio),
                    median(runs[i], &RowsResult::peak) / 1024.0,
                    median(runs[i], &RowsResult::peakBefore) / 1024.0);
    for (size_t i = 1; i < Sizes; ++i) {
        std::printf("  time(%dk) / time(%dk) = %.2f, best rounds %.2f (linear: 10, limit 11); "
                    "passes:",
                    counts[i] / 1000, counts[i - 1] / 1000, Median(growth[i]),
                    Median(bestGrowth[i]));
        for (const double g : growth[i])
            std::printf(" %.2f", g);
        std::printf("\n");
    }
    return 0;
}

// ---- cell: one huge cell ----

constexpr int CellPageFiles = 20;

QByteArray CellPage(const QString& description) {
    QList<PageFile> rows;
    for (int i = 0; i < CellPageFiles; ++i)
        rows.push_back({QStringLiteral("file%1.txt").arg(i), QStringLiteral("pack.zip"),
                        i == 0 ? description : QStringLiteral("Part %1 of the suite").arg(i),
                        QString(), QStringLiteral("10"), QStringLiteral("0")});
    return VersionsPageHtml({{QStringLiteral("pack.zip"), QStringLiteral("10 K")}}, rows);
}

int CellBench(int rounds, const QString& root) {
    const QString programFolder = root + "/cell/program";
    const QString otherFolder = root + "/cell/other";
    QDir().mkpath(programFolder);
    QDir().mkpath(otherFolder);
    const QString huge(qsizetype{30} << 20, u'd');
    TestHttpServer server;
    TFormPLVersionChecker* form = OpenWindow(server, root + "/cell", programFolder, otherFolder,
                                             CellPage(QStringLiteral("A short description")));
    TStringGrid* grid = form->StringGrid1;
    QWidget* table = grid->Widget();
    table->resize(900, 500);
    auto paint = [table] {
        QPixmap canvas(table->size());
        return Seconds([&] { table->render(&canvas); });
    };
    auto connect = [&](const QByteArray& page) {
        server.Serve("/downloads/version5/pelloran_versions.htm", page);
        const double seconds = Seconds([&] { form->ButtonConnect->Click(); });
        if (grid->RowCount() != CellPageFiles + 1) {
            std::fprintf(stderr, "Connect did not fill the table as expected: %s\n",
                         qPrintable(form->StatusBar1->SimpleText()));
            std::exit(1);
        }
        return seconds;
    };
    const QByteArray smallPage = CellPage(QStringLiteral("A short description"));
    const QByteArray hugePage = CellPage(huge);

    std::vector<double> smallConnect, hugeConnect, smallPaint, hugePaint, ratios;
    for (int round = 0; round < rounds; ++round) {
        smallConnect.push_back(connect(smallPage));
        smallPaint.push_back(paint());
        hugeConnect.push_back(connect(hugePage));
        qsizetype longest = 0;
        for (int row = 1; row < grid->RowCount(); ++row)
            longest = std::max(longest, grid->Cells(3, row).size());
        if (longest != huge.size()) {
            std::fprintf(stderr, "the huge description did not reach its cell whole\n");
            return 1;
        }
        hugePaint.push_back(paint());
        ratios.push_back(hugePaint.back() / smallPaint.back());
    }
    std::printf("%d files, one description of 30 MiB against short ones only, %d rounds\n",
                CellPageFiles, rounds);
    std::printf("  Connect, short cells  median %8.1f ms\n", Median(smallConnect) * 1e3);
    std::printf("  Connect, 30 MiB cell  median %8.1f ms\n", Median(hugeConnect) * 1e3);
    std::printf("  repaint, short cells  median %8.2f ms\n", Median(smallPaint) * 1e3);
    std::printf("  repaint, 30 MiB cell  median %8.2f ms\n", Median(hugePaint) * 1e3);
    std::printf("  repaint 30 MiB / short  median of pairs %.2f; peak memory %.1f MiB\n",
                Median(ratios), PeakKiB() / 1024.0);
    Application->DestroyComponents();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    OffscreenUnlessNamed();
    QApplication qtApplication(argc, argv);
    QStringList args = qtApplication.arguments();
    const QString self = args.takeFirst();
    const QString defaultRoot = QStringLiteral("/tmp/pelloran_connect_bench");
    if (args.size() == 4 && args[0] == QLatin1String("--rows-child"))
        return RowsChild(args[1].toInt(), args[2].toInt(), args[3]);
    if (args.isEmpty() ||
        (args[0] != QLatin1String("--cell") && args[0] != QLatin1String("--rows")))
        return BytesBench(args.isEmpty() ? defaultRoot : args[0]);
    const QString mode = args.takeFirst();
    int rounds = 0;
    int passes = 3;
    for (;;) {
        if (args.size() >= 2 && args[0] == QLatin1String("--rounds"))
            rounds = args[1].toInt();
        else if (args.size() >= 2 && args[0] == QLatin1String("--passes"))
            passes = std::max(1, args[1].toInt());
        else
            break;
        args.remove(0, 2);
    }
    const QString root = args.isEmpty() ? defaultRoot : args[0];
    return mode == QLatin1String("--cell") ? CellBench(rounds > 0 ? rounds : 9, root)
                                           : RowsBench(self, rounds, passes, root);
}
