#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform.h"

namespace vz {

// A fixed pool of threads for command handlers and other blocking work.
class WorkerPool final : public Executor {
public:
    explicit WorkerPool(unsigned thread_count);
    ~WorkerPool() override;

    WorkerPool(WorkerPool const&) = delete;
    WorkerPool& operator=(WorkerPool const&) = delete;

    void submit(std::function<void()> work) override;

    // Stops taking work and joins the threads; work still queued is dropped. Call it before the
    // objects the queued work refers to go away.
    void shutdown();

private:
    void run(std::stop_token stop);

    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::deque<std::function<void()>> m_queue;
    std::vector<std::jthread> m_threads;
};

} // namespace vz
