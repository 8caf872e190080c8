// CPU time that the versions-page fetch spends while it waits for a server that never answers,
// against the wall time of the wait. The wait blocks for the next event, with a wake-up at the
// time limit, so the ratio should be close to 0; a spinning wait would be close to 1.
//
// The limit is 40 whole seconds on the date-time clock; the clock here runs 31 s ahead after
// the start, so the wait lasts about 10 s of wall time. With --spin the same wait runs with a
// pump that does not block (the reference: a busy loop).

#include "internet/version_check_utils.h"
#include "platform/rtl/SysUtils.h"
#include "tests/support/TestHttpServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstring>
#include <sys/resource.h>

namespace {

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void Measure(const char* label, const std::function<void()>& pump) {
    TestHttpServer server;
    server.ServeStall("/downloads/version5/pelloran_versions.htm");
    qputenv("PELLORAN_SERVER_HOST", server.HostAndPort().toUtf8());
    bool started = false;
    SetNowSource([&] {
        const QDateTime now = QDateTime::currentDateTime();
        if (!started) {
            started = true;
            return now;
        }
        return now.addSecs(31);
    });
    QElapsedTimer wall;
    wall.start();
    const double cpuBefore = CpuSeconds();
    const bool result = GetVersionsPage("", "", pump);
    const double cpu = CpuSeconds() - cpuBefore;
    const double wallSeconds = double(wall.nsecsElapsed()) / 1e9;
    SetNowSource({});
    std::printf("%-10s result %d  wall %6.2f s  cpu %6.3f s  cpu/wall %.4f\n", label, int(result),
                wallSeconds, cpu, cpu / wallSeconds);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    Measure("blocking", [] { QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); });
    if (argc > 1 && std::strcmp(argv[1], "--spin") == 0)
        Measure("spinning", [] { QCoreApplication::processEvents(); });
    return 0;
}
