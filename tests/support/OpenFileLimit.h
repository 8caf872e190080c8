#pragma once
// The process's soft limit of open files, changed for a test and put back afterwards.

#include <cstdint>
#include <sys/resource.h>

class SoftOpenFileLimit {
public:
    // Sets the soft limit; Set() tells whether the system took it.
    explicit SoftOpenFileLimit(int64_t limit);
    // The former soft limit again.
    ~SoftOpenFileLimit();
    SoftOpenFileLimit(const SoftOpenFileLimit&) = delete;
    SoftOpenFileLimit& operator=(const SoftOpenFileLimit&) = delete;

    bool Set() const { return fSet; }

private:
    rlimit fSaved{};
    bool fSet = false;
};

// How many descriptors this process can open right now, found by opening them until the system
// refuses; each is closed again.
int64_t DescriptorsOpenableNow();
