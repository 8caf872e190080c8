// Download in the window (offscreen) fetching 8 archives of 256 MiB from a local nginx, against
// `curl --parallel` fetching the same addresses into files, side by side in each round. The
// window flushes each archive to disk before it takes the place of the earlier copy, which curl
// does not: curl's time is shown alone and followed by `sync`, the same work as the window's.
// The window must reach at least 0.95 of curl's throughput, and its peak memory may grow at
// most 64 MiB over the idle window: the bodies stream to disk.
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

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace {

constexpr int ArchiveCount = 8;
constexpr int64_t ArchiveSize = int64_t{256} << 20;
// The page's size cell: just under 256 MiB, so that the queue's 32-bit total does not wrap.
const QString PageSizeCell = QStringLiteral("262,143 K");
constexpr int64_t MemoryLimit = int64_t{64} << 20;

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

} // namespace

int main(int argc, char** argv) {
    OffscreenUnlessNamed();
    QApplication qtApplication(argc, argv);
    const QString root = BenchFolder(argc, argv, "/tmp/pelloran_download_bench");
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const QString site = root + "/site";
    const QString programFolder = root + "/program";
    const QString curlFolder = root + "/curl";
    const QString home = root + "/home";
    MakeArchives(site);
    WriteText(site + "/pelloran_versions.htm", Page());
    QDir().mkpath(programFolder);
    QDir().mkpath(curlFolder);

    const quint16 port = FreePort();
    const Nginx nginx(root, site, port);
    const QString host = QStringLiteral("127.0.0.1:%1").arg(port);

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
    SetCommandLine({programFolder + "/Pelloran_version_check"});
    Answerer answerer;
    SetDialogPresenter(&answerer);
    Application->Initialize();
    Application->CreateForm(FormPLVersionChecker);
    TFormPLVersionChecker* form = FormPLVersionChecker;

    QStringList curlArguments = {"--parallel",     "--parallel-immediate",
                                 "--parallel-max", QString::number(ArchiveCount),
                                 "--silent",       "--fail",
                                 "--proxy",        "http://" + host};
    for (int i = 0; i < ArchiveCount; ++i)
        curlArguments << "--output" << curlFolder + u'/' + ArchiveName(i)
                      << ArchiveURL(ArchiveName(i));

    constexpr double GiB = double(int64_t{1} << 30);
    const double totalGiB = double(ArchiveCount) * double(ArchiveSize) / GiB;
    std::vector<double> curlTimes, curlSyncTimes, windowTimes, ratios, syncRatios;
    std::vector<int64_t> growths;
    for (int round = 0; round < rounds; ++round) {
        // The same start for both: no earlier output, nothing dirty waiting for the disk. The
        // order alternates, so that neither always runs on the other's heels.
        const auto runCurl = [&] {
            RemoveArchives(curlFolder);
            ::sync();
            // Its parallel progress meter shows even when silenced: it goes to a file.
            QProcess curlRun;
            curlRun.setStandardOutputFile(QProcess::nullDevice());
            curlRun.setStandardErrorFile(root + "/curl.err");
            curlTimes.push_back(Seconds([&] {
                curlRun.start("curl", curlArguments);
                curlRun.waitForFinished(-1);
            }));
            // The window's files are on the disk when its run ends; curl's after this.
            curlSyncTimes.push_back(curlTimes.back() + Seconds([] { ::sync(); }));
            if (curlRun.exitStatus() != QProcess::NormalExit || curlRun.exitCode() != 0)
                Fail(QStringLiteral("curl failed with %1, see %2/curl.err")
                         .arg(curlRun.exitCode())
                         .arg(root));
        };
        const auto runWindow = [&] {
            RemoveArchives(programFolder);
            answerer.texts.clear();
            form->ButtonConnect->Click();
            if (form->downloadlist->Count() != ArchiveCount)
                Fail("Connect queued " + QString::number(form->downloadlist->Count()) +
                     " archives");
            ::sync();
            const int64_t idle = StatusKilobytes("VmRSS:") * 1024;
            ResetPeakMemory();
            windowTimes.push_back(Seconds([&] {
                form->ButtonDownload->Click();
                while (answerer.texts.isEmpty())
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            }));
            growths.push_back(StatusKilobytes("VmHWM:") * 1024 - idle);
            if (!form->ButtonInstall->Enabled())
                Fail("the download run did not complete: " + answerer.texts.join("; "));
        };
        if (round % 2 == 0) {
            runCurl();
            runWindow();
        } else {
            runWindow();
            runCurl();
        }
        ratios.push_back(curlTimes.back() / windowTimes.back());
        syncRatios.push_back(curlSyncTimes.back() / windowTimes.back());
        std::printf("  round %d: curl %.2f s (+ sync %.2f s), window %.2f s, window/curl "
                    "throughput %.3f (against curl + sync %.3f), peak memory +%.1f MiB\n",
                    round + 1, curlTimes.back(), curlSyncTimes.back(), windowTimes.back(),
                    ratios.back(), syncRatios.back(), double(growths.back()) / double(1 << 20));
        std::fflush(stdout);
    }
    for (int i = 0; i < ArchiveCount; ++i)
        if (!SameFiles(site + u'/' + ArchiveName(i), programFolder + u'/' + ArchiveName(i)))
            Fail(ArchiveName(i) + " arrived damaged");

    // The archives on the site stay for the next run; the copies go.
    RemoveArchives(curlFolder);
    RemoveArchives(programFolder);

    const double curl = Median(curlTimes);
    const double window = Median(windowTimes);
    const int64_t growth = *std::max_element(growths.begin(), growths.end());
    std::printf("%d archives of %lld MiB (%.0f GiB) from nginx on %s, %d rounds\n", ArchiveCount,
                static_cast<long long>(ArchiveSize >> 20), totalGiB, qPrintable(host), rounds);
    std::printf("  curl --parallel  median %6.2f s  %7.0f MiB/s\n", curl, totalGiB * 1024 / curl);
    std::printf("  window Download  median %6.2f s  %7.0f MiB/s\n", window,
                totalGiB * 1024 / window);
    std::printf("  curl + sync      median %6.2f s  %7.0f MiB/s\n", Median(curlSyncTimes),
                totalGiB * 1024 / Median(curlSyncTimes));
    std::printf("  window / curl throughput  median of pairs %.3f (at least 0.95)\n",
                Median(ratios));
    std::printf("  window / (curl + sync) throughput  median of pairs %.3f\n", Median(syncRatios));
    std::printf("  window peak memory over idle  at most %.1f MiB (limit %lld MiB)\n",
                double(growth) / double(1 << 20), static_cast<long long>(MemoryLimit >> 20));
    Application->DestroyComponents();
    SetDialogPresenter(nullptr);
    return 0;
}
