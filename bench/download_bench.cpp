// Download in the window (offscreen) fetching 8 archives of 256 MiB from a local nginx, against
// `curl --parallel` fetching the same addresses into files followed by `sync`, side by side in
// each round. The window flushes each archive to disk before it takes the place of the earlier
// copy; curl leaves its files in the page cache, so only with the `sync` after it is it the same
// work. The window must reach at least the throughput of curl + sync (1.0).
// Beside them, the disk's own floor: the same bytes written from memory into files in a folder
// beside the window's, all eight at once as the window writes them, each flushed by its own
// fsync, with no network in between. It depends on the disk more than on any client, so it is a
// goal rather than a gate: the window should reach at least 0.85 of its throughput. Bare curl is
// shown too, for what the page cache alone allows; it is no measure of the window.
// The window's peak memory may grow at most 64 MiB over the idle window: the bodies stream to
// disk.
//   download_bench [FOLDER] [ROUNDS]   (default: /tmp/pelloran_download_bench, 5 rounds; the
//                                       archives are made once)
// nginx (Debian nginx-light) and curl come from tools/setup. Both clients go through nginx as
// the proxy, the way the window fetches when the versions page needed one.
#include "app/pelloran_version_checkerU_new.h"
#include "bench/PlainRead.h"
#include "platform/vcl/Dialogs.h"
#include "tests/support/VersionsPage.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int ArchiveCount = 8;
constexpr int64_t ArchiveSize = int64_t{256} << 20;
// The page's size cell: just under 256 MiB, so that the queue's 32-bit total does not wrap.
const QString PageSizeCell = QStringLiteral("262,143 K");
constexpr int64_t MemoryLimit = int64_t{64} << 20;
constexpr double SyncGate = 1.0;
constexpr double FloorGoal = 0.85;
constexpr int DefaultRounds = 5;
constexpr mode_t FloorFileMode = 0644;
constexpr double MiB = double(1 << 20);

[[noreturn]] void Fail(const QString& message) {
    std::fprintf(stderr, "download_bench: %s\n", qPrintable(message));
    std::exit(1);
}

void WriteText(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        Fail("cannot write " + path);
}

QString ArchiveName(int i) {
    return QStringLiteral("pack%1.zip").arg(i);
}

// Pseudo-random archives, made once and kept for later runs.
void MakeArchives(const QString& site) {
    QDir().mkpath(site);
    uint64_t state = 0x9E3779B97F4A7C15u;
    std::vector<uint64_t> block(size_t(4) << 17); // 4 MiB
    for (int i = 0; i < ArchiveCount; ++i) {
        const QString path = site + u'/' + ArchiveName(i);
        if (QFileInfo(path).size() == ArchiveSize)
            continue;
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly))
            Fail("cannot write " + path);
        for (int64_t written = 0; written < ArchiveSize;) {
            for (uint64_t& word : block) {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                word = state;
            }
            const qint64 n = qint64(block.size() * sizeof(uint64_t));
            if (out.write(reinterpret_cast<const char*>(block.data()), n) != n)
                Fail("cannot write " + path);
            written += n;
        }
    }
}

QByteArray Page() {
    QList<PageArchive> archives;
    QList<PageFile> files;
    for (int i = 0; i < ArchiveCount; ++i) {
        archives.push_back({ArchiveName(i), PageSizeCell});
        // Not installed: every archive is queued.
        files.push_back(
            {QStringLiteral("part%1.exe").arg(i), ArchiveName(i), "", "5.0.0.1", "10", "1"});
    }
    return VersionsPageHtml(archives, files);
}

quint16 FreePort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        Fail("no free loopback port");
    return probe.serverPort();
}

// nginx on the loopback port, serving the site under /downloads/version5/, for as long as the
// object lives.
class Nginx {
public:
    Nginx(const QString& root, const QString& site, quint16 port) {
        const QString temp = root + "/nginx";
        for (const char* folder : {"body", "proxy", "fastcgi", "uwsgi", "scgi"})
            QDir().mkpath(temp + u'/' + QLatin1String(folder));
        const QString config = temp + "/nginx.conf";
        WriteText(config, QStringLiteral(R"(daemon off;
worker_processes 2;
pid %1/nginx.pid;
error_log %1/error.log warn;
events { worker_connections 64; }
http {
    access_log off;
    sendfile on;
    tcp_nopush on;
    client_body_temp_path %1/body;
    proxy_temp_path %1/proxy;
    fastcgi_temp_path %1/fastcgi;
    uwsgi_temp_path %1/uwsgi;
    scgi_temp_path %1/scgi;
    default_type application/octet-stream;
    server {
        listen 127.0.0.1:%2;
        location /downloads/version5/ { alias %3/; }
    }
}
)")
                              .arg(temp)
                              .arg(port)
                              .arg(site)
                              .toUtf8());
        fProcess.start("nginx", {"-p", temp, "-c", config});
        if (!fProcess.waitForStarted(10000))
            Fail("nginx does not start (tools/setup installs nginx-light)");
        for (int attempt = 0; attempt < 100; ++attempt) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port);
            if (probe.waitForConnected(100))
                return;
            if (fProcess.state() != QProcess::Running)
                break;
            QThread::msleep(50);
        }
        Fail("nginx does not answer: " + QString::fromLocal8Bit(fProcess.readAllStandardError()));
    }
    ~Nginx() {
        fProcess.terminate();
        if (!fProcess.waitForFinished(5000))
            fProcess.kill();
    }

private:
    QProcess fProcess;
};

// Answers every box with OK and keeps its text.
class Answerer : public TDialogPresenter {
public:
    int ShowMessageBox(const TMessageBoxRequest& request) override {
        texts << request.text;
        return mrOk;
    }
    QStringList texts;
};

int64_t StatusKilobytes(const char* field) {
    QFile status("/proc/self/status");
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field)))
                .trimmed()
                .split(' ')
                .first()
                .toLongLong();
    return 0;
}

// The peak resident size starts over at the present one.
void ResetPeakMemory() {
    QFile clear("/proc/self/clear_refs");
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        Fail("cannot reset the peak resident size");
}

void RemoveArchives(const QString& folder) {
    for (int i = 0; i < ArchiveCount; ++i)
        QFile::remove(folder + u'/' + ArchiveName(i));
}

bool SameFiles(const QString& a, const QString& b) {
    return QProcess::execute("cmp", {"-s", a, b}) == 0;
}

QByteArray ReadWhole(const QString& path) {
    QFile file(path);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    if (bytes.size() != ArchiveSize)
        Fail("cannot read " + path);
    return bytes;
}

void WriteAndFlush(const QByteArray& path, const QByteArray& bytes) {
    const int fd =
        ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, FloorFileMode);
    if (fd < 0)
        Fail("cannot write " + QFile::decodeName(path));
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0)
            Fail("cannot write " + QFile::decodeName(path));
        done += n;
    }
    if (::fsync(fd) != 0)
        Fail("cannot flush " + QFile::decodeName(path));
    ::close(fd);
}

// The disk's part of the window's work and nothing else: each archive's bytes, already in
// memory, written to a file of its own and flushed. All of them at once, as the window's
// downloads arrive at once: one file after the other leaves the disk a short queue, and the
// window passes such a floor.
double WriteAndFlushAll(const QString& site, const QString& folder) {
    RemoveArchives(folder);
    std::vector<QByteArray> paths, contents;
    for (int i = 0; i < ArchiveCount; ++i) {
        paths.push_back(QFile::encodeName(folder + u'/' + ArchiveName(i)));
        contents.push_back(ReadWhole(site + u'/' + ArchiveName(i)));
    }
    ::sync();
    return Seconds([&] {
        std::vector<std::jthread> writers;
        for (int i = 0; i < ArchiveCount; ++i)
            writers.emplace_back([&, i] { WriteAndFlush(paths[size_t(i)], contents[size_t(i)]); });
    });
}

QStringList CurlArguments(const QString& host, const QString& folder) {
    QStringList arguments = {"--parallel",     "--parallel-immediate",
                             "--parallel-max", QString::number(ArchiveCount),
                             "--silent",       "--fail",
                             "--proxy",        "http://" + host};
    for (int i = 0; i < ArchiveCount; ++i)
        arguments << "--output" << folder + u'/' + ArchiveName(i) << ArchiveURL(ArchiveName(i));
    return arguments;
}

// The settings file, the registry file and the environment that the window reads, all within
// the bench's folder.
void PrepareWindowSettings(const QString& root, const QString& host) {
    const QString home = root + "/home";
    WriteText(home + "/Documents/pelloran5/settings_folder.txt",
              "[Settings]\r\nfolder=" + (root + "/other").toLocal8Bit() + "\r\n");
    // The proxy switch on, naming nginx: the connection check passes at once.
    WriteText(root + "/registry.reg",
              "Windows Registry Editor Version 5.00\r\n\r\n"
              "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet "
              "Settings]\r\n\"ProxyEnable\"=dword:00000001\r\n\"ProxyServer\"=\"" +
                  host.toLatin1() + "\"\r\n");
    qputenv("HOME", home.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home + "/.config").toLocal8Bit());
    qputenv("PELLORAN_REGISTRY", (root + "/registry.reg").toLocal8Bit());
    qputenv("PELLORAN_SERVER_HOST", host.toLocal8Bit());
    qunsetenv("http_proxy");
}

struct RoundTimes {
    double curl = 0;
    double curlSync = 0;
    double floor = 0;
    double window = 0;
    int64_t growth = 0;
};

// Throughput ratios, the window's against each reference.
double AgainstCurl(const RoundTimes& t) {
    return t.curl / t.window;
}
double AgainstCurlSync(const RoundTimes& t) {
    return t.curlSync / t.window;
}
double AgainstFloor(const RoundTimes& t) {
    return t.floor / t.window;
}

// The median over the rounds of a field or a ratio of each.
template <typename Value> double MedianOf(const std::vector<RoundTimes>& rounds, Value value) {
    std::vector<double> values;
    for (const RoundTimes& t : rounds)
        values.push_back(std::invoke(value, t));
    return Median(values);
}

const char* Verdict(bool met) {
    return met ? "met" : "NOT met";
}

class Bench {
public:
    Bench(const QString& root, const QString& host)
        : fRoot(root), fSite(root + "/site"), fProgram(root + "/program"), fCurl(root + "/curl"),
          fFloor(root + "/floor"), fCurlArguments(CurlArguments(host, fCurl)) {
        for (const QString& folder : {fProgram, fCurl, fFloor})
            QDir().mkpath(folder);
        PrepareWindowSettings(root, host);
        SetCommandLine({fProgram + "/Pelloran_version_check"});
        SetDialogPresenter(&fAnswerer);
        Application->Initialize();
        Application->CreateForm(FormPLVersionChecker);
        fForm = FormPLVersionChecker;
    }
    ~Bench() {
        Application->DestroyComponents();
        SetDialogPresenter(nullptr);
    }
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

    // The same start for each: no earlier output, nothing dirty waiting for the disk. Each
    // round starts them in another order, so that none always runs on another's heels.
    RoundTimes Round(int round) {
        RoundTimes times;
        const std::array<std::function<void()>, 3> runs = {
            [&] { TimeCurl(times); }, [&] { TimeWindow(times); },
            [&] { times.floor = WriteAndFlushAll(fSite, fFloor); }};
        for (size_t k = 0; k < runs.size(); ++k)
            runs[(size_t(round) + k) % runs.size()]();
        return times;
    }

    void CheckAndClean() {
        for (int i = 0; i < ArchiveCount; ++i)
            if (!SameFiles(fSite + u'/' + ArchiveName(i), fProgram + u'/' + ArchiveName(i)))
                Fail(ArchiveName(i) + " arrived damaged");
        // The archives on the site stay for the next run; the copies go.
        for (const QString& folder : {fCurl, fProgram, fFloor})
            RemoveArchives(folder);
    }

private:
    void TimeCurl(RoundTimes& times) {
        RemoveArchives(fCurl);
        ::sync();
        // Its parallel progress meter shows even when silenced: it goes to a file.
        QProcess curlRun;
        curlRun.setStandardOutputFile(QProcess::nullDevice());
        curlRun.setStandardErrorFile(fRoot + "/curl.err");
        times.curl = Seconds([&] {
            curlRun.start("curl", fCurlArguments);
            curlRun.waitForFinished(-1);
        });
        // The window's files are on the disk when its run ends; curl's after this.
        times.curlSync = times.curl + Seconds([] { ::sync(); });
        if (curlRun.exitStatus() != QProcess::NormalExit || curlRun.exitCode() != 0)
            Fail(QStringLiteral("curl failed with %1, see %2/curl.err")
                     .arg(curlRun.exitCode())
                     .arg(fRoot));
    }

    void TimeWindow(RoundTimes& times) {
        RemoveArchives(fProgram);
        fAnswerer.texts.clear();
        fForm->ButtonConnect->Click();
        if (fForm->downloadlist->Count() != ArchiveCount)
            Fail("Connect queued " + QString::number(fForm->downloadlist->Count()) + " archives");
        ::sync();
        const int64_t idle = StatusKilobytes("VmRSS:") * 1024;
        ResetPeakMemory();
        times.window = Seconds([&] {
            fForm->ButtonDownload->Click();
            while (fAnswerer.texts.isEmpty())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        });
        times.growth = StatusKilobytes("VmHWM:") * 1024 - idle;
        if (!fForm->ButtonInstall->Enabled())
            Fail("the download run did not complete: " + fAnswerer.texts.join("; "));
    }

    QString fRoot, fSite, fProgram, fCurl, fFloor;
    QStringList fCurlArguments;
    Answerer fAnswerer;
    TFormPLVersionChecker* fForm = nullptr;
};

void PrintRound(int round, const RoundTimes& t) {
    std::printf("  round %d: curl %.2f s (+ sync %.2f s), write + fsync all %.2f s, window %.2f s; "
                "window throughput / (curl + sync) %.3f, / write + fsync all %.3f, / curl %.3f; "
                "peak memory +%.1f MiB\n",
                round + 1, t.curl, t.curlSync, t.floor, t.window, AgainstCurlSync(t),
                AgainstFloor(t), AgainstCurl(t), double(t.growth) / MiB);
    std::fflush(stdout);
}

void PrintTime(const char* what, double seconds) {
    constexpr double TotalMiB = double(ArchiveCount) * double(ArchiveSize) / MiB;
    std::printf("  %-24s median %6.2f s  %7.0f MiB/s\n", what, seconds, TotalMiB / seconds);
}

void PrintSummary(const std::vector<RoundTimes>& rounds, const QString& host) {
    int64_t growth = 0;
    for (const RoundTimes& t : rounds)
        growth = std::max(growth, t.growth);
    std::printf("%d archives of %lld MiB (%.0f GiB) from nginx on %s, %zu rounds\n", ArchiveCount,
                static_cast<long long>(ArchiveSize >> 20),
                double(ArchiveCount) * double(ArchiveSize) / double(int64_t{1} << 30),
                qPrintable(host), rounds.size());
    PrintTime("curl --parallel", MedianOf(rounds, &RoundTimes::curl));
    PrintTime("curl --parallel + sync", MedianOf(rounds, &RoundTimes::curlSync));
    PrintTime("write + fsync all", MedianOf(rounds, &RoundTimes::floor));
    PrintTime("window Download", MedianOf(rounds, &RoundTimes::window));
    const double againstSync = MedianOf(rounds, AgainstCurlSync);
    const double againstFloor = MedianOf(rounds, AgainstFloor);
    std::printf("  window / (curl + sync) throughput  median of pairs %.3f (gate: at least %.2f) "
                "%s\n",
                againstSync, SyncGate, Verdict(againstSync >= SyncGate));
    std::printf("  window / (write + fsync all) throughput  median of pairs %.3f (goal: at least "
                "%.2f) %s\n",
                againstFloor, FloorGoal, Verdict(againstFloor >= FloorGoal));
    std::printf("  window / curl throughput  median of pairs %.3f (shown only: curl's files stay "
                "in the page cache)\n",
                MedianOf(rounds, AgainstCurl));
    std::printf("  window peak memory over idle  at most %.1f MiB (limit %lld MiB) %s\n",
                double(growth) / MiB, static_cast<long long>(MemoryLimit >> 20),
                Verdict(growth <= MemoryLimit));
}

} // namespace

int main(int argc, char** argv) {
    OffscreenUnlessNamed();
    QApplication qtApplication(argc, argv);
    const QString root = BenchFolder(argc, argv, "/tmp/pelloran_download_bench");
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : DefaultRounds;
    const QString site = root + "/site";
    MakeArchives(site);
    WriteText(site + "/pelloran_versions.htm", Page());

    const quint16 port = FreePort();
    const Nginx nginx(root, site, port);
    const QString host = QStringLiteral("127.0.0.1:%1").arg(port);
    std::vector<RoundTimes> times;
    {
        Bench bench(root, host);
        for (int round = 0; round < rounds; ++round) {
            times.push_back(bench.Round(round));
            PrintRound(round, times.back());
        }
        bench.CheckAndClean();
    }
    PrintSummary(times, host);
    return 0;
}
