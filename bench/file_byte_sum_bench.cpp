// The byte sum of a 1 GiB file in the page cache against reading the same file alone through a
// buffer of the same size: the sum may cost at most 10% over the read.
//   file_byte_sum_bench [PATH]     (default: a 1 GiB file of random bytes in /tmp, made once)
#include "bench/PlainRead.h"
#include "shared/PL5_installable_files_types.h"

#include <QFile>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

constexpr int64_t FileSize = int64_t{1} << 30;
constexpr size_t BufferSize = PlainReadBufferSize;

void MakeFile(const QString& path) {
    if (QFile(path).size() == FileSize)
        return;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
    std::vector<uint64_t> block(BufferSize / 8);
    uint64_t state = 0x9E3779B97F4A7C15u;
    for (int64_t written = 0; written < FileSize; written += int64_t(BufferSize)) {
        for (uint64_t& word : block) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        file.write(reinterpret_cast<const char*>(block.data()), qint64(BufferSize));
    }
}

} // namespace

int main(int argc, char** argv) {
    const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                  : QStringLiteral("/tmp/pelloran_byte_sum_bench.bin");
    MakeFile(path);
    ReadAlone(path); // into the page cache

    // The machine is shared: each round times the two side by side, and the ratio of each pair
    // is taken before the median, so that a busy moment weighs on both of a pair alike.
    constexpr int Rounds = 41;
    std::vector<double> readTimes, sumTimes, ratios;
    volatile int64_t sink = 0;
    for (int round = 0; round < Rounds; ++round) {
        readTimes.push_back(Seconds([&] { sink = ReadAlone(path); }));
        sumTimes.push_back(Seconds([&] { sink = FileByteSum(path); }));
        ratios.push_back(sumTimes.back() / readTimes.back());
    }
    const double read = Median(readTimes);
    const double sum = Median(sumTimes);
    std::printf("1 GiB in the page cache, %zu KiB buffer, %d rounds\n", BufferSize / 1024, Rounds);
    std::printf("  read alone    median %7.1f ms  best %7.1f ms  (%.2f GB/s)\n", read * 1e3,
                *std::min_element(readTimes.begin(), readTimes.end()) * 1e3, 1.073741824 / read);
    std::printf("  FileByteSum   median %7.1f ms  best %7.1f ms  (%.2f GB/s)\n", sum * 1e3,
                *std::min_element(sumTimes.begin(), sumTimes.end()) * 1e3, 1.073741824 / sum);
    std::printf("  sum / read    median of pairs %.3f\n", Median(ratios));
    return 0;
}
