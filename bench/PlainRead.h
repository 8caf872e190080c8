#pragma once
// What the benchmarks measure against: a plain read of a file to its end, as `dd bs=512K`
// does, and the timing helpers they share.

#include <QFile>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

// The byte sum's own buffer size.
inline constexpr size_t PlainReadBufferSize = size_t{512} << 10;

// Reads the file to its end through one buffer and answers the bytes read.
inline int64_t ReadAlone(const QString& path) {
    static const std::unique_ptr<char[]> buffer(new char[PlainReadBufferSize]);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    int64_t total = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.get(), PlainReadBufferSize);
        if (n <= 0)
            break;
        total += n;
    }
    ::close(fd);
    return total;
}

template <typename Work> double Seconds(Work work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The window's benchmarks drive the real window, offscreen unless a platform is named.
inline void OffscreenUnlessNamed() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// The folder a benchmark works in: its first argument, else the given one.
inline QString BenchFolder(int argc, char** argv, const char* fallback) {
    return argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString::fromLatin1(fallback);
}
