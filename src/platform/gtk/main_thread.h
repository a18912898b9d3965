#pragma once

#include "gtk_guard.h"

#include <chrono>
#include <functional>
#include <future>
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

} // namespace vz::gtk
