#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace calyra::serve {

// A fixed number of threads taking jobs from a bounded queue. The server
// hands it the work of requests that have fully arrived, so that a slow
// client holds a socket, never one of these threads.
class WorkPool {
public:
    WorkPool(std::size_t threads, std::size_t queue_limit);
    ~WorkPool();
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    // Queues `job`; false when the queue holds queue_limit jobs already.
    bool submit(std::function<void()> job);

    // Jobs waiting for a thread.
    std::size_t queued() const;

    // Runs what is queued, then ends the threads. Called once.
    void finish();

private:
    void work();

    std::size_t queue_limit_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    bool finishing_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace calyra::serve
