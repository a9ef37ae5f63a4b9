/*
 * Runs jobs on a fixed set of threads sharing one mutex-guarded deque: submit() adds at the back
 * and wakes a worker, which takes from the front and runs the job outside the lock.
 */
#include "serve/work_pool.h"

#include <algorithm>

namespace calyra::serve {

WorkPool::WorkPool(std::size_t threads, std::size_t queue_limit) : queue_limit_(std::max<std::size_t>(1, queue_limit)) {
    // Started in the body, once every member the workers use exists; zero threads counts as one.
    for (std::size_t i = 0; i < std::max<std::size_t>(1, threads); ++i) threads_.emplace_back([this] { work(); });
}

WorkPool::~WorkPool() { finish(); }

bool WorkPool::submit(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        if (finishing_ || jobs_.size() >= queue_limit_) return false;
        jobs_.push_back(std::move(job));
    }
    ready_.notify_one();
    return true;
}

std::size_t WorkPool::queued() const {
    std::lock_guard lock(mutex_);
    return jobs_.size();
}

void WorkPool::finish() {
    {
        std::lock_guard lock(mutex_);
        if (finishing_) return;
        finishing_ = true;
    }
    ready_.notify_all();
    for (auto& thread : threads_) thread.join();
}

void WorkPool::work() {
    while (true) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [&] { return finishing_ || !jobs_.empty(); });
            // Empty here means finishing, since nothing else ends the wait without a job; jobs
            // still queued run first.
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

}  // namespace calyra::serve
