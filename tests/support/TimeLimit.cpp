/*
 * A watcher thread waits until the destructor sets fDone and wakes it, or ends the whole process
 * when the limit passes first.
 */
#include "tests/support/TimeLimit.h"

#include <cstdio>
#include <cstdlib>

TimeLimit::TimeLimit(std::string what, std::chrono::milliseconds limit)
    : fWatcher([this, what = std::move(what), limit] {
          std::unique_lock<std::mutex> lock(fMutex);
          if (fFinished.wait_for(lock, limit, [this] { return fDone; }))
              return;
          std::fprintf(stderr, "FAILED: %s did not finish within %lld ms\n", what.c_str(),
                       static_cast<long long>(limit.count()));
          std::fflush(stderr);
          // _Exit runs no destructors or atexit handlers, so the report is flushed by hand first.
          std::_Exit(EXIT_FAILURE);
      }) {}

TimeLimit::~TimeLimit() {
    {
        const std::lock_guard<std::mutex> lock(fMutex);
        fDone = true;
    }
    fFinished.notify_one();
    fWatcher.join();
}
