#pragma once
// The process's open-file descriptors: the limit on them, and how many it may still open.

#include <cstdint>

// Raises this process's soft limit of open files to its hard limit; false when the limits
// cannot be read or the system refuses. Never raises.
bool RaiseOpenFileLimit();

// How many more descriptors this process may open now: the numbers below its soft limit of open
// files that no open descriptor takes (0 when none is left). Never raises.
int64_t FreeDescriptors();
