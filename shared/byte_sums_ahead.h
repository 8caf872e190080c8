#pragma once
// The byte sums of a list of files, read ahead in list order by a few worker threads while the
// caller works through the list: one core cannot keep pace with the page-cache copies, and the
// caller's own work per file hides behind the reads.

#include <QString>

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

// A worker takes the next path only while it is at most a few paths ahead of the ones taken, so
// an error or an early end leaves little read in vain. The workers only read files: they touch
// no window and no QObject. An error of a sum waits in its slot and leaves when that path's sum
// is taken. The destructor stops and joins every worker, so none outlives its owner.
class TByteSumsAhead {
public:
    // Starts up to four workers on the paths (fewer when the machine or the list is smaller;
    // none when no thread can be started, and SumOf then reads each file itself).
    explicit TByteSumsAhead(std::vector<QString> paths);
    ~TByteSumsAhead();
    TByteSumsAhead(const TByteSumsAhead&) = delete;
    TByteSumsAhead& operator=(const TByteSumsAhead&) = delete;

    // FileByteSum of `path`, which must be the next path of the list to take the read-ahead
    // sum; any other path is read here and now. Raises what FileByteSum raised for the path.
    int64_t SumOf(const QString& path);

    // How many worker threads run.
    size_t WorkerCount() const { return fWorkers.size(); }

private:
    static constexpr size_t kMaxWorkers = 4;
    // How far the workers may read beyond the next path to be taken.
    static constexpr size_t kPathsAhead = 4 * kMaxWorkers;

    struct TSlot {
        bool done = false;
        int64_t sum = 0;
        std::exception_ptr error;
    };

    void Work();

    const std::vector<QString> fPaths;
    std::vector<TSlot> fSlots;
    std::mutex fMutex;
    std::condition_variable fSlotDone;  // a sum is in its slot
    std::condition_variable fRoomAhead; // a path was taken, or the workers are to stop
    size_t fClaimed = 0;                // the next path a worker reads
    size_t fTaken = 0;                  // the next path whose sum the caller takes
    bool fStopping = false;
    std::vector<std::thread> fWorkers;
};
