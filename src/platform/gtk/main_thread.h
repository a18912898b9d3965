#pragma once

#include "gtk_guard.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

#include "platform.h"

namespace vz::gtk {

// Hands work to the GLib main context. The closure is freed even if it never runs.
void post_to_main(std::function<void()> work);

class GlibMainThread final : public MainThread {
public:
    void post(std::function<void()> work) override { post_to_main(std::move(work)); }
};

// Runs work on the main thread and waits for its value, up to a time limit: the main loop may
// already have ended when a late worker asks.
template<typename T>
std::optional<T> run_on_main_and_wait(std::function<T()> work, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    auto task = std::make_shared<std::packaged_task<T()>>(std::move(work));
    auto future = task->get_future();
    post_to_main([task] { (*task)(); });
    if (future.wait_for(limit) != std::future_status::ready)
        return std::nullopt;
    return future.get();
}

// Questions to the main thread whose answer comes later through a callback (a dialog, a clipboard
// request); the asking worker waits for it. Once closed, open questions are answered with their
// cancelled value and new ones get it at once, so no worker waits past the end of the main loop.
class PendingAnswers {
public:
    template<typename T>
    T ask(T cancelled, std::function<void(std::function<void(T)> answer)> start)
    {
        auto promise = std::make_shared<std::promise<T>>();
        auto future = promise->get_future();
        auto answered = std::make_shared<std::atomic<bool>>(false);
        auto entry = std::make_shared<Pending>();
        std::weak_ptr<Pending> weak_entry = entry;
        std::function<void(T)> answer = [this, promise, answered, weak_entry](T value) {
            if (answered->exchange(true))
                return;
            promise->set_value(std::move(value));
            std::lock_guard lock(m_mutex);
            if (auto owned = weak_entry.lock())
                m_pending.remove(owned);
        };
        entry->cancel = [answer, cancelled] { answer(cancelled); };
        {
            std::lock_guard lock(m_mutex);
            if (m_closed)
                return cancelled;
            m_pending.push_back(entry);
        }
        post_to_main([start = std::move(start), answer] { start(answer); });
        return future.get();
    }

    void close()
    {
        std::list<std::shared_ptr<Pending>> pending;
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
            pending = m_pending;
        }
        for (auto const& entry : pending)
            entry->cancel();
    }

private:
    struct Pending {
        std::function<void()> cancel;
    };

    std::mutex m_mutex;
    std::list<std::shared_ptr<Pending>> m_pending;
    bool m_closed = false;
};

} // namespace vz::gtk
