#pragma once

#include <functional>
#include <thread>

namespace corvessa {

// Starts a thread running `body`; throws std::system_error when it cannot. Tests
// replace it to make thread starts fail.
using ThreadStarter = std::function<std::thread(std::function<void()>)>;

inline ThreadStarter default_thread_starter() {
    return [](std::function<void()> body) { return std::thread(std::move(body)); };
}

}  // namespace corvessa
