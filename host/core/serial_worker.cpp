#include "core/serial_worker.h"

#include <algorithm>
#include <exception>
#include <memory>

namespace qv {

TaskPool::TaskPool(unsigned threads) {
    if (threads == 0) threads = 1;
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { loop(); });
}

TaskPool::~TaskPool() { shutdown(); }

void TaskPool::shutdown() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(jobs_);
    }
    wake_.notify_all();
    for (auto& t : threads_)
        if (t.joinable()) t.join();
    // `dropped` goes here, on the caller's thread: a job's captures (a page's pending reply) are
    // released where they were made.
}

bool TaskPool::stopping() {
    std::lock_guard lock(mutex_);
    return stopping_;
}

void TaskPool::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void TaskPool::loop() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_ || jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // A job that throws must not take the thread down with it; callers catch their own errors.
        try {
            job();
        } catch (...) {
        }
    }
}

void runShared(TaskPool* pool, size_t count, const std::function<void(size_t)>& job) {
    struct Shared {
        std::mutex mutex;
        std::condition_variable finished;
        size_t next = 0;
        size_t running = 0;
        size_t count = 0;
        const std::function<void(size_t)>* job = nullptr;  // unset once the caller has returned
        std::exception_ptr error;
    };
    auto shared = std::make_shared<Shared>();
    shared->count = count;
    shared->job = &job;
    auto work = [](Shared& s) {
        std::unique_lock lock(s.mutex);
        while (s.job && s.next < s.count) {
            size_t index = s.next++;
            ++s.running;
            lock.unlock();
            std::exception_ptr error;
            try {
                (*s.job)(index);
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            if (error && !s.error) s.error = error;
            if (--s.running == 0) s.finished.notify_all();
        }
    };
    if (pool) {
        size_t helpers = std::min<size_t>(pool->threads(), count > 0 ? count - 1 : 0);
        for (size_t i = 0; i < helpers; ++i) pool->post([shared, work] { work(*shared); });
    }
    work(*shared);
    std::unique_lock lock(shared->mutex);
    shared->finished.wait(lock, [&] { return shared->running == 0; });
    // Pool threads that start later find nothing left to run.
    shared->job = nullptr;
    if (shared->error) std::rethrow_exception(shared->error);
}

}  // namespace qv
