#include "platform/rtl/Descriptors.h"
#include "tests/support/OpenFileLimit.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The lowest number that a new descriptor gets now.
int64_t LowestFreeNumber() {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(fd);
    return fd;
}

TEST(Descriptors, FreeDescriptorsIsWhatCanBeOpenedBelowTheSoftLimit) {
    // At the lowest free number every descriptor is taken, and not even /proc can be read.
    const int64_t lowest = LowestFreeNumber();
    // One opened while the limit was higher takes no number below the lower limits.
    constexpr int kHighNumber = 900;
    const int low = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int high = ::fcntl(low, F_DUPFD_CLOEXEC, kHighNumber);
    ::close(low);
    ASSERT_GE(high, kHighNumber);
    struct Case {
        const char* what;
        int64_t limit;
    } cases[] = {{"none left", lowest}, {"a few left", lowest + 5}, {"many left", lowest + 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SoftOpenFileLimit limit(c.limit);
        ASSERT_TRUE(limit.Set());
        const int64_t free = FreeDescriptors();
        EXPECT_EQ(free, DescriptorsOpenableNow());
    }
    ::close(high);
}

TEST(Descriptors, RaiseOpenFileLimitTakesTheSoftLimitToTheHardOne) {
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    const SoftOpenFileLimit lowered(LowestFreeNumber() + 10);
    ASSERT_TRUE(lowered.Set());
    EXPECT_TRUE(RaiseOpenFileLimit());
    rlimit after{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
    EXPECT_EQ(after.rlim_cur, before.rlim_max);
    EXPECT_EQ(after.rlim_max, before.rlim_max);
}

} // namespace
