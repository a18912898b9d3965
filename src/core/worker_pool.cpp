/*
 * Runs submitted callbacks on jthreads that share one mutex-guarded FIFO queue. submit pushes and
 * wakes one thread. Each thread pops work in order and runs it outside the lock. shutdown requests
 * stop on every thread, wakes them all, then joins them by clearing the vector.
 */
#include "worker_pool.h"

namespace vz {

WorkerPool::WorkerPool(unsigned thread_count)
{
    m_threads.reserve(thread_count);
    for (unsigned i = 0; i < thread_count; ++i)
        m_threads.emplace_back([this](std::stop_token stop) { run(stop); });
}

WorkerPool::~WorkerPool()
{
    shutdown();
}

void WorkerPool::shutdown()
{
    for (auto& thread : m_threads)
        thread.request_stop();
    m_wake.notify_all();
    // Destroying each jthread joins it, so this waits for any work that is currently running.
    m_threads.clear();
}

void WorkerPool::submit(std::function<void()> work)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(work));
    }
    m_wake.notify_one();
}

void WorkerPool::run(std::stop_token stop)
{
    while (true) {
        std::function<void()> work;
        {
            std::unique_lock lock(m_mutex);
            // The wait returns false only once stop is requested and the queue is empty; the
            // thread then ends.
            if (!m_wake.wait(lock, stop, [this] { return !m_queue.empty(); }))
                return;
            work = std::move(m_queue.front());
            m_queue.pop_front();
        }
        work();
    }
}

} // namespace vz
