#pragma once
// A guard for tests whose fault would be a hang. A read blocked on a named pipe, or one that
// never ends on a device, cannot be interrupted: when the guarded scope outlives its limit, the
// test program says so and ends at once, so that the test fails instead of hanging.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class TimeLimit {
public:
    // Starts watching the scope; `what` names the guarded work in the report.
    explicit TimeLimit(std::string what,
                       std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Stops watching.
    ~TimeLimit();
    TimeLimit(const TimeLimit&) = delete;
    TimeLimit& operator=(const TimeLimit&) = delete;

private:
    std::mutex fMutex;
    std::condition_variable fFinished;
    bool fDone = false;
    std::thread fWatcher;
};
