#pragma once
#include <mutex>
#include <semaphore>
#include <string>
#include <variant>

namespace varnoli {

// Hands the outcome of a request that runs in the background to the thread that waits for it:
// the request stores its text or its failure once and signals; the waiter reads after the wait.
template <class Failure>
struct ResultBox {
    std::mutex lock;
    std::variant<std::monostate, std::string, Failure> stored;
    std::binary_semaphore done{0};

    void store(std::variant<std::monostate, std::string, Failure> outcome) {
        {
            std::lock_guard guard(lock);
            stored = std::move(outcome);
        }
        done.release();
    }
    std::variant<std::monostate, std::string, Failure> read() {
        std::lock_guard guard(lock);
        return stored;
    }
};

}  // namespace varnoli
