#include "shared/PL5_installable_files_types.h"

#include <QFile>

#include <algorithm>
#include <future>
#include <memory>
#include <new>
#include <sys/stat.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// The file is streamed through this much memory, whatever its size. The sum reads the buffer
// back while the kernel's copy still has it in the core's own cache; a buffer as large as that
// cache would send the sum out to the shared cache and cost it twice as much.
constexpr int64_t ByteSumBufferSize = int64_t{512} << 10;

// From this size on the two halves of a file are summed at once, each by its own core: one
// core cannot add the bytes as fast as the kernel copies them out of the page cache.
constexpr int64_t ParallelByteSumSize = int64_t{16} << 20;

uint64_t SumTail(const uint8_t* bytes, size_t count) {
    uint64_t sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum += bytes[i];
    return sum;
}

#if defined(__x86_64__) || defined(__i386__)
// psadbw adds eight bytes into one 64-bit lane per instruction; four independent accumulators
// keep the adds from waiting on each other. The widest form the processor has is chosen once.

__attribute__((target("avx512bw"))) uint64_t SumBytesAvx512(const uint8_t* bytes, size_t count) {
    const __m512i zero = _mm512_setzero_si512();
    __m512i acc0 = zero, acc1 = zero, acc2 = zero, acc3 = zero;
    size_t i = 0;
    for (; i + 256 <= count; i += 256) {
        const auto* block = reinterpret_cast<const __m512i*>(bytes + i);
        acc0 = _mm512_add_epi64(acc0, _mm512_sad_epu8(_mm512_loadu_si512(block + 0), zero));
        acc1 = _mm512_add_epi64(acc1, _mm512_sad_epu8(_mm512_loadu_si512(block + 1), zero));
        acc2 = _mm512_add_epi64(acc2, _mm512_sad_epu8(_mm512_loadu_si512(block + 2), zero));
        acc3 = _mm512_add_epi64(acc3, _mm512_sad_epu8(_mm512_loadu_si512(block + 3), zero));
    }
    const __m512i acc =
        _mm512_add_epi64(_mm512_add_epi64(acc0, acc1), _mm512_add_epi64(acc2, acc3));
    alignas(64) uint64_t lanes[8];
    _mm512_store_si512(lanes, acc);
    uint64_t sum = 0;
    for (uint64_t lane : lanes)
        sum += lane;
    return sum + SumTail(bytes + i, count - i);
}

__attribute__((target("avx2"))) uint64_t SumBytesAvx2(const uint8_t* bytes, size_t count) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i acc0 = zero, acc1 = zero, acc2 = zero, acc3 = zero;
    size_t i = 0;
    for (; i + 128 <= count; i += 128) {
        const auto* block = reinterpret_cast<const __m256i*>(bytes + i);
        acc0 = _mm256_add_epi64(acc0, _mm256_sad_epu8(_mm256_loadu_si256(block + 0), zero));
        acc1 = _mm256_add_epi64(acc1, _mm256_sad_epu8(_mm256_loadu_si256(block + 1), zero));
        acc2 = _mm256_add_epi64(acc2, _mm256_sad_epu8(_mm256_loadu_si256(block + 2), zero));
        acc3 = _mm256_add_epi64(acc3, _mm256_sad_epu8(_mm256_loadu_si256(block + 3), zero));
    }
    const __m256i acc =
        _mm256_add_epi64(_mm256_add_epi64(acc0, acc1), _mm256_add_epi64(acc2, acc3));
    alignas(32) uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), acc);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3] + SumTail(bytes + i, count - i);
}

__attribute__((target("sse2"))) uint64_t SumBytesSse2(const uint8_t* bytes, size_t count) {
    const __m128i zero = _mm_setzero_si128();
    __m128i acc0 = zero, acc1 = zero, acc2 = zero, acc3 = zero;
    size_t i = 0;
    for (; i + 64 <= count; i += 64) {
        const auto* block = reinterpret_cast<const __m128i*>(bytes + i);
        acc0 = _mm_add_epi64(acc0, _mm_sad_epu8(_mm_loadu_si128(block + 0), zero));
        acc1 = _mm_add_epi64(acc1, _mm_sad_epu8(_mm_loadu_si128(block + 1), zero));
        acc2 = _mm_add_epi64(acc2, _mm_sad_epu8(_mm_loadu_si128(block + 2), zero));
        acc3 = _mm_add_epi64(acc3, _mm_sad_epu8(_mm_loadu_si128(block + 3), zero));
    }
    const __m128i acc = _mm_add_epi64(_mm_add_epi64(acc0, acc1), _mm_add_epi64(acc2, acc3));
    alignas(16) uint64_t lanes[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), acc);
    return lanes[0] + lanes[1] + SumTail(bytes + i, count - i);
}

using TSumBytes = uint64_t (*)(const uint8_t*, size_t);

TSumBytes ChooseSumBytes() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512bw"))
        return SumBytesAvx512;
    if (__builtin_cpu_supports("avx2"))
        return SumBytesAvx2;
    return SumBytesSse2;
}

uint64_t SumBytes(const uint8_t* bytes, size_t count) {
    static const TSumBytes sumBytes = ChooseSumBytes();
    return sumBytes(bytes, count);
}
#else
uint64_t SumBytes(const uint8_t* bytes, size_t count) {
    uint64_t sums[8] = {};
    size_t i = 0;
    for (; i + 8 <= count; i += 8)
        for (size_t lane = 0; lane < 8; ++lane)
            sums[lane] += bytes[i + lane];
    uint64_t sum = 0;
    for (uint64_t lane : sums)
        sum += lane;
    return sum + SumTail(bytes + i, count - i);
}
#endif

// Each thread keeps one buffer for all its sums: a fresh buffer of this size comes from the
// system as untouched pages, and faulting them in again for every file of a Connect cost more
// than summing them.
uint8_t* ByteSumBuffer() {
    thread_local std::unique_ptr<uint8_t[]> buffer;
    if (!buffer) {
        try {
            buffer.reset(new uint8_t[size_t(ByteSumBufferSize)]);
        } catch (const std::bad_alloc&) {
            throw EOutOfMemory(QStringLiteral("Out of memory"));
        }
    }
    return buffer.get();
}

} // namespace

int FileTypeIndex(const QString& extension) {
    const QString folded = LowerCase(extension);
    for (size_t type = 0; type < InstallableExtensions.size(); ++type)
        if (folded == InstallableExtensions[type])
            return int(type);
    return OtherFileType;
}

bool IsPlainFileName(const QString& name) {
    if (name.isEmpty() || name == u"." || name == u"..")
        return false;
    // A colon would name a drive or a stream on the system the names come from; the character
    // 0 would end the name early on this one. "*" and "?" are wildcards to the ZIP reader: such
    // a name would select members that were never listed, under an overwrite mode chosen for
    // the pattern rather than for them.
    for (const QChar c : name)
        if (c == u'/' || c == u'\\' || c == u':' || c == u'*' || c == u'?' || c == QChar(0))
            return false;
    return true;
}

int64_t FileSizeOf(const QString& path) {
    struct stat info {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    if (S_ISDIR(info.st_mode))
        return 0;
    return int64_t(info.st_size);
}

namespace {

// Sums the bytes from `begin` up to `end`, or to the end of the file when `end` is negative
// (a file that grows meanwhile is read to its end, as a plain read would).
uint64_t SumRange(const TFileStream& stream, int64_t begin, int64_t end) {
    uint8_t* const buffer = ByteSumBuffer();
    uint64_t sum = 0;
    for (int64_t offset = begin; end < 0 || offset < end;) {
        const int64_t wanted =
            end < 0 ? ByteSumBufferSize : std::min(ByteSumBufferSize, end - offset);
        const int64_t n = stream.ReadAt(offset, buffer, wanted);
        if (n <= 0)
            break;
        sum += SumBytes(buffer, size_t(n));
        offset += n;
    }
    return sum;
}

} // namespace

namespace {

// Whether the path names a file to sum: no entry or a folder counts as no file. A named pipe or
// a device has an entry but no content to sum (opening a pipe blocks until some other process
// writes to it, and a device may never end), so it is reported as a file that cannot be opened.
bool IsFileToSum(const QString& path) {
    struct stat info {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0 ||
        S_ISDIR(info.st_mode))
        return false;
    if (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". Not a regular file").arg(path));
    return true;
}

} // namespace

int64_t FileByteSum(const QString& path) {
    if (!IsFileToSum(path))
        return 0;
    TFileStream stream(path, fmOpenRead | fmShareDenyNone);
    const int64_t size = stream.Size();
    if (size < ParallelByteSumSize)
        return int64_t(SumRange(stream, 0, -1));
    const int64_t half = size / 2 / ByteSumBufferSize * ByteSumBufferSize;
    // The future's destructor waits for the second half, also when the first one raises.
    std::future<uint64_t> secondHalf =
        std::async(std::launch::async, [&stream, half] { return SumRange(stream, half, -1); });
    const uint64_t firstHalf = SumRange(stream, 0, half);
    return int64_t(firstHalf + secondHalf.get());
}
