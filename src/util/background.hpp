#pragma once
// Work that must not hold up the caller (the window, a session), on a
// short-lived thread.
#include <atomic>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "util/channel.hpp"

namespace util {

// Runs `work` on a short-lived thread; its one result arrives on the queue and
// the window is woken. When no thread can be started, the work runs here.
// `running` counts the threads not yet finished, so the editor can let them
// end before the process does.
template <class T, class Work>
util::Receiver<T> in_background(Work work, std::function<void()> wake_up, std::shared_ptr<std::atomic<int>> running) {
    auto [tx, rx] = util::make_channel<T>();
    auto sender = std::make_shared<util::Sender<T>>(std::move(tx));
    running->fetch_add(1);
    auto run = [work = std::move(work), wake_up = std::move(wake_up), sender, running]() mutable {
        sender->send(work());
        if (wake_up) wake_up();
        running->fetch_sub(1);
    };
    try {
        std::thread(run).detach();
    } catch (const std::system_error&) {
        run();
    }
    return std::move(rx);
}

}  // namespace util
