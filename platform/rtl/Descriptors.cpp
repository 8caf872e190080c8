#include "platform/rtl/Descriptors.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/resource.h>

namespace {

// A limit the kernel never grants (its own ceiling is far lower) stands for "no limit", and keeps
// the probing below bounded.
constexpr int64_t kUnlimited = INT_MAX;
constexpr int kDecimal = 10;

struct TDirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

int64_t SoftLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return kUnlimited;
    return std::min<int64_t>(int64_t(limit.rlim_cur), kUnlimited);
}

// The descriptors open below the limit, as /proc/self/fd lists them, less the one that reading it
// takes; none without /proc, or when not even that one descriptor is left. Those at or above
// the limit (opened while it was higher) take no number that a new one could get.
std::optional<int64_t> CountedInProc(int64_t limit) {
    const std::unique_ptr<DIR, TDirCloser> dir(::opendir("/proc/self/fd"));
    if (!dir)
        return std::nullopt;
    int64_t open = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        char* end = nullptr;
        const long long fd = std::strtoll(entry->d_name, &end, kDecimal);
        if (end != entry->d_name && *end == '\0' && fd < limit)
            ++open;
    }
    return open - 1;
}

// Asks the system about every number below the limit: slow, but it needs no descriptor of its
// own and no /proc.
int64_t ProbedBelow(int64_t limit) {
    int64_t open = 0;
    for (int64_t fd = 0; fd < limit; ++fd)
        if (::fcntl(int(fd), F_GETFD) != -1 || errno != EBADF)
            ++open;
    return open;
}

} // namespace

bool RaiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    if (limit.rlim_cur == limit.rlim_max)
        return true;
    limit.rlim_cur = limit.rlim_max;
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

int64_t FreeDescriptors() {
    const int64_t limit = SoftLimit();
    const std::optional<int64_t> counted = CountedInProc(limit);
    const int64_t open = counted ? *counted : ProbedBelow(limit);
    return std::max<int64_t>(0, limit - open);
}
