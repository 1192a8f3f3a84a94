#pragma once
#include <atomic>
#include <mutex>

namespace varnoli {

// A value made at its first use and kept for the rest of the process, as a function's static
// would be, except that forget() makes the next use make it afresh from what the process holds
// then (its environment, its folders), as a new process would. A value made earlier is never
// freed: a reference handed out stays valid for the life of the process.
template <class T>
class OncePerProcess {
public:
    template <class Make>
    const T& get(Make make) {
        if (const T* value = current_.load(std::memory_order_acquire)) return *value;
        std::lock_guard guard(lock_);
        if (const T* value = current_.load(std::memory_order_relaxed)) return *value;
        const T* made = new T(make());
        current_.store(made, std::memory_order_release);
        return *made;
    }
    void forget() { current_.store(nullptr, std::memory_order_release); }

private:
    std::mutex lock_;
    std::atomic<const T*> current_{nullptr};
};

}  // namespace varnoli
