#pragma once
// The byte sums of a list of files, read ahead in list order by a few worker threads while the
// caller works through the list: one core cannot keep pace with the page-cache copies, and the
// caller's own work per file hides behind the reads.

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

// The paths go to the workers in batches, and a sum that is ready is taken without a lock or a
// wake-up, so that the hand-over costs little beside the sum of a small file. A worker takes the
// next batch only while it stays at most a few batches ahead of the paths taken, so an error or
// an early end leaves little read in vain. The workers only read files: they touch no window and
// no QObject. An error of a sum waits in its slot and leaves when that path's sum is taken. The
// destructor stops and joins every worker, so none outlives its owner.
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
    // Paths a worker takes at once.
    static constexpr size_t kBatch = 16;
    // How far the workers may read beyond the next path to be taken: every worker busy with a
    // batch, and as many batches again ready.
    static constexpr size_t kPathsAhead = 2 * kMaxWorkers * kBatch;

    struct TSlot {
        // Set last, once sum and error hold; read without the lock.
        std::atomic<bool> done = false;
        int64_t sum = 0;
        std::exception_ptr error;
    };

    void Work();
    // Fills a slot and wakes the caller if it waits for one.
    void Publish(TSlot& slot, int64_t sum, std::exception_ptr error);

    const std::vector<QString> fPaths;
    std::vector<TSlot> fSlots;
    std::mutex fMutex;
    std::condition_variable fSlotDone;      // a sum is in its slot
    std::condition_variable fRoomAhead;     // a batch was taken, or the workers are to stop
    size_t fClaimed = 0;                    // the next path a worker reads; under fMutex
    size_t fWorkersWaiting = 0;             // workers waiting for room; under fMutex
    std::atomic<size_t> fTaken = 0;         // the next path whose sum the caller takes
    std::atomic<bool> fCallerWaits = false; // the caller sleeps until a slot is filled
    std::atomic<bool> fStopping = false;    // set under fMutex
    std::vector<std::thread> fWorkers;
};
