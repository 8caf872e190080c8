/*
 * Changes the soft limit of open files for an object's lifetime, and counts free descriptors by
 * using them up.
 */
#include "tests/support/OpenFileLimit.h"

#include <fcntl.h>
#include <unistd.h>
#include <vector>

SoftOpenFileLimit::SoftOpenFileLimit(int64_t limit) {
    if (::getrlimit(RLIMIT_NOFILE, &fSaved) != 0)
        return;
    // Copying the saved limits leaves the hard limit as it was; only the soft one changes.
    rlimit changed = fSaved;
    changed.rlim_cur = rlim_t(limit);
    fSet = ::setrlimit(RLIMIT_NOFILE, &changed) == 0;
}

SoftOpenFileLimit::~SoftOpenFileLimit() {
    if (fSet)
        ::setrlimit(RLIMIT_NOFILE, &fSaved);
}

int64_t DescriptorsOpenableNow() {
    std::vector<int> opened;
    for (;;) {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            break;
        opened.push_back(fd);
    }
    for (const int fd : opened)
        ::close(fd);
    return int64_t(opened.size());
}
