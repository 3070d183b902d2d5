#pragma once
// Background threads: one serial worker that runs jobs strictly in arrival order (every library
// operation goes there, so no change overwrites another's registry update), and a small fixed
// pool for downloads and blocking file work.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qv {

class TaskPool {
public:
    explicit TaskPool(unsigned threads);
    ~TaskPool();  // shutdown()

    // The jobs running now finish; jobs that have not started are dropped (destroyed on the
    // calling thread, never run); later posts are dropped too. Joins the threads.
    void shutdown();
    bool stopping();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    void post(std::function<void()> job);
    unsigned threads() const { return static_cast<unsigned>(threads_.size()); }

private:
    void loop();
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// Runs `job` for 0 to count-1 on the calling thread and on the pool's threads (when there is a
// pool), and returns once every one has run. The caller takes whatever no pool thread has started,
// so it never waits behind a busy pool. Rethrows the first exception a job threw.
void runShared(TaskPool* pool, size_t count, const std::function<void(size_t)>& job);

// A pool of exactly one thread: jobs run one after another in the order they were posted.
class SerialWorker {
public:
    SerialWorker() : pool_(1) {}
    void post(std::function<void()> job) { pool_.post(std::move(job)); }
    void shutdown() { pool_.shutdown(); }

private:
    TaskPool pool_;
};

}  // namespace qv
