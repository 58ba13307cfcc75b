#pragma once

#include "RuleSnapshot.h"

#include <mutex>

namespace brindlewave {

// Hands the current snapshot from the store (main thread) to the engine (its tap thread). The
// lock is held only to copy or replace the pair of fields.
class RuleSnapshotBox {
public:
    explicit RuleSnapshotBox(RuleSnapshot initial)
        : snapshot_(std::move(initial)) {}

    // A copy that stays valid and unchanged whatever is written later. No allocation.
    RuleSnapshot read() const {
        std::lock_guard lock(lock_);
        return snapshot_;
    }

    void write(RuleSnapshot snapshot) {
        // The previous table is released outside the lock, where its last reader may free it.
        std::lock_guard lock(lock_);
        std::swap(snapshot_, snapshot);
    }

private:
    mutable std::mutex lock_;
    RuleSnapshot snapshot_;
};

} // namespace brindlewave
