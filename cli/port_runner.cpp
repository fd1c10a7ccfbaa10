/*
 * Starts one thread per index from inside stop::startThreads, so each thread is started under its
 * conditions, and then joins every thread.
 */
#include "port_runner.h"

#include "stop_request.h"

#include <thread>
#include <vector>

namespace tessaro::cli {

void runPerPort(size_t count, const std::function<void(size_t)>& work) {
    std::vector<std::thread> threads;
    stop::startThreads([&] {
        for (size_t i = 0; i < count; ++i)
            threads.emplace_back(work, i);
    });
    for (std::thread& thread : threads)
        thread.join();
}

} // namespace tessaro::cli
