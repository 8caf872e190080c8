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
    if (fWorkers.empty() || fTaken >= fPaths.size() || fPaths[fTaken] != path)
        return FileByteSum(path);
    std::unique_lock lock(fMutex);
    TSlot& slot = fSlots[fTaken++];
    fRoomAhead.notify_all();
    fSlotDone.wait(lock, [&slot] { return slot.done; });
    if (slot.error)
        std::rethrow_exception(slot.error);
    return slot.sum;
}

void TByteSumsAhead::Work() {
    std::unique_lock lock(fMutex);
    for (;;) {
        fRoomAhead.wait(lock, [this] {
            return fStopping || fClaimed >= fPaths.size() || fClaimed < fTaken + kPathsAhead;
        });
        if (fStopping || fClaimed >= fPaths.size())
            return;
        const size_t index = fClaimed++;
        lock.unlock();
        int64_t sum = 0;
        std::exception_ptr error;
        try {
            sum = FileByteSum(fPaths[index]);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        fSlots[index] = {true, sum, error};
        fSlotDone.notify_all();
    }
}
