#include "module_table.h"

#include <atomic>

#ifndef _WIN32
#include <pthread.h>
#endif

namespace tessaro::capi {

namespace {
// Allocated once and never freed (see the header); reachable through this pointer, so leak
// checkers do not count it. The fork handler reads it here, never through forProcess(), whose
// first call may still be running in another thread at the fork.
std::atomic<ModuleTable*> processTable{nullptr};
} // namespace

ModuleTable& ModuleTable::forProcess() {
    static ModuleTable* const table = [] {
        auto* created = new ModuleTable;
        processTable.store(created);
#ifndef _WIN32
        pthread_atfork(nullptr, nullptr, [] { processTable.load()->forgetLockHolder(); });
#endif
        return created;
    }();
    return *table;
}

uint32_t ModuleTable::add(std::shared_ptr<OpenModule> module) {
    std::lock_guard lock(mutex_);
    do
        ++lastHandle_;
    while (lastHandle_ == 0 || modules_.count(lastHandle_) != 0);
    modules_.emplace(lastHandle_, std::move(module));
    return lastHandle_;
}

std::shared_ptr<OpenModule> ModuleTable::find(uint32_t handle) const {
    std::lock_guard lock(mutex_);
    auto found = modules_.find(handle);
    return found == modules_.end() ? nullptr : found->second;
}

bool ModuleTable::remove(uint32_t handle) {
    std::shared_ptr<OpenModule> removed;
    {
        std::lock_guard lock(mutex_);
        auto found = modules_.find(handle);
        if (found == modules_.end())
            return false;
        removed = std::move(found->second);
        modules_.erase(found);
    }
    // The reference goes back here, outside the table's lock, unless a call still uses it.
    return true;
}

} // namespace tessaro::capi
