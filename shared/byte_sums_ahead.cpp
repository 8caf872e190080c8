#include "shared/byte_sums_ahead.h"

#include "shared/PL5_installable_files_types.h"

#include <algorithm>
#include <system_error>

TByteSumsAhead::TByteSumsAhead(std::vector<QString> paths)
    : fPaths(std::move(paths)), fSlots(fPaths.size()) {
    const size_t workers = std::min<size_t>(
        {kMaxWorkers, fPaths.size(), std::max(1u, std::thread::hardware_concurrency())});
    // Reserved first, so that only a thread's start can fail below: a thread that the vector
    // could not take would end the program when it went out of scope.
    fWorkers.reserve(workers);
    try {
        for (size_t i = 0; i < workers; ++i)
            fWorkers.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
        // Fewer threads than wished for: the started ones do all the reading; without any,
        // SumOf reads each file itself.
    }
}

TByteSumsAhead::~TByteSumsAhead() {
    {
        const std::lock_guard lock(fMutex);
        fStopping = true;
    }
    fRoomAhead.notify_all();
    for (std::thread& worker : fWorkers)
        worker.join();
}

int64_t TByteSumsAhead::SumOf(const QString& path) {
    const size_t index = fTaken;
    if (fWorkers.empty() || index >= fPaths.size() || fPaths[index] != path)
        return FileByteSum(path);
    TSlot& slot = fSlots[index];
    fTaken = index + 1;
    // Room for another batch opens once a whole batch has been taken: one worker's worth.
    if ((index + 1) % kBatch == 0) {
        const std::lock_guard lock(fMutex);
        if (fWorkersWaiting > 0)
            fRoomAhead.notify_one();
    }
    if (!slot.done) {
        std::unique_lock lock(fMutex);
        fCallerWaits = true;
        fSlotDone.wait(lock, [&slot] { return slot.done.load(); });
        fCallerWaits = false;
    }
    if (slot.error)
        std::rethrow_exception(slot.error);
    return slot.sum;
}

void TByteSumsAhead::Publish(TSlot& slot, int64_t sum, std::exception_ptr error) {
    slot.sum = sum;
    slot.error = std::move(error);
    slot.done = true;
    // Under the lock, so that a caller between its test of the slot and its sleep is not missed.
    if (fCallerWaits) {
        const std::lock_guard lock(fMutex);
        fSlotDone.notify_all();
    }
}

void TByteSumsAhead::Work() {
    std::unique_lock lock(fMutex);
    for (;;) {
        ++fWorkersWaiting;
        fRoomAhead.wait(lock, [this] {
            return fStopping || fClaimed >= fPaths.size() || fClaimed < fTaken + kPathsAhead;
        });
        --fWorkersWaiting;
        if (fStopping || fClaimed >= fPaths.size())
            return;
        const size_t first = fClaimed;
        const size_t end = std::min(first + kBatch, fPaths.size());
        fClaimed = end;
        lock.unlock();
        // A batch of large files would keep the owner waiting at its end.
        for (size_t index = first; index < end && !fStopping; ++index) {
            int64_t sum = 0;
            std::exception_ptr error;
            try {
                sum = FileByteSum(fPaths[index]);
            } catch (...) {
                error = std::current_exception();
            }
            Publish(fSlots[index], sum, std::move(error));
        }
        lock.lock();
    }
}
