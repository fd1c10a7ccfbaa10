// The handles of tessaro_open: numbers looked up in a table, so a caller can never hand us a
// pointer that dangles. Each entry holds one reference to a library device object and gives it
// back when the last user of the entry lets go of it.
#pragma once

#include "module.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>

namespace tessaro::capi {

// An entry holds one client-layer module: one library reference, given back when the last
// user of the entry lets go of it.
using OpenModule = client::Module;

class ModuleTable {
public:
    // The process's table. It is never destroyed: another thread may still be inside a call at
    // exit, and a host may close its handles from an atexit() handler, which runs after the
    // static destructors of everything set up after it was registered. The modules left in it
    // at exit are not given back one by one; libTessaro closes their ports on its way out.
    static ModuleTable& forProcess();

    // Stores the module and returns its handle, never 0 and never one handed out before
    // (until 2^32 opens wrap the counter).
    uint32_t add(std::shared_ptr<OpenModule> module);
    // The module of a handle that is open, else null. The caller's copy keeps the device
    // reference alive for the length of its call, even if another thread closes the handle.
    std::shared_ptr<OpenModule> find(uint32_t handle) const;
    // Takes the handle out of the table; false when it is not open (closed twice, never given).
    bool remove(uint32_t handle);

private:
    ModuleTable() = default;
    // In a forked child: the lock may have been held by a thread that does not exist there.
    void forgetLockHolder() { new (&mutex_) std::mutex; }

    mutable std::mutex mutex_;
    std::map<uint32_t, std::shared_ptr<OpenModule>> modules_;
    uint32_t lastHandle_ = 0;
};

} // namespace tessaro::capi
