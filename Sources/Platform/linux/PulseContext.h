#pragma once
#include "Platform/linux/PulseLibrary.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace varnoli::pulse {

// One connection to the sound server on a threaded main loop of its own. Every libpulse call on
// it is made with the loop locked (Lock); callbacks run on the loop's thread. The library and the
// loop are started by the first Lock, so that making one costs nothing until sound is used.
class Context {
public:
    explicit Context(const char* name);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // Connected and ready; tries to connect again when the earlier connection ended. Call locked.
    bool ready();
    // Waits, locked, until the operation has finished; false when there is no operation.
    bool wait(pa_operation* operation);
    void signal() { pulse::library().pa_threaded_mainloop_signal(loop_, 0); }
    void waitSignal() { pulse::library().pa_threaded_mainloop_wait(loop_); }
    bool onLoopThread() const { return loop_ && pulse::library().pa_threaded_mainloop_in_thread(loop_) != 0; }
    pa_context* context() const { return context_; }
    // How many connections were made so far: what was learnt on an earlier one, whose notices
    // were missed since, is out of date. Call locked.
    uint64_t connections() const { return connections_; }
    // Called on the loop's thread for every subscribed event of the server.
    void setSubscriber(pa_subscription_mask_t mask, std::function<void(pa_subscription_event_type_t, uint32_t)> handler);

    // Holds the loop for the calls made on this connection (nothing on the loop's own thread,
    // whose callbacks hold it already). The plain kind opens the library and starts the loop
    // first; `ifStarted` does not, for what needs no sound server (a handler, a stream to end):
    // while nothing runs it keeps the loop from starting until it is released.
    struct IfStarted {};
    static constexpr IfStarted ifStarted{};
    class Lock {
    public:
        explicit Lock(Context& c) : c_(c) { lockLoop(c_.start()); }
        Lock(Context& c, IfStarted) : c_(c), idle_(c.startLock_) {
            if (!c_.loop_) return;
            idle_.unlock();
            lockLoop(true);
        }
        ~Lock() {
            if (loopLocked_) pulse::library().pa_threaded_mainloop_unlock(c_.loop_);
        }
    private:
        void lockLoop(bool running) {
            loopLocked_ = running && !c_.onLoopThread();
            if (loopLocked_) pulse::library().pa_threaded_mainloop_lock(c_.loop_);
        }
        Context& c_;
        std::unique_lock<std::mutex> idle_;
        bool loopLocked_ = false;
    };

    // The server's default sink and source names; empty when unknown. Call locked.
    bool serverInfo(std::string& defaultSink, std::string& defaultSource);

private:
    // Opens the library and starts the loop, once; false when either failed.
    bool start();
    bool connect();
    void disconnect();
    std::mutex startLock_;
    bool startTried_ = false;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    bool connecting_ = false;  // a call of ready() waits for the server
    uint64_t connections_ = 0;
    std::string name_;
    std::function<void(pa_subscription_event_type_t, uint32_t)> subscriber_;
    pa_subscription_mask_t mask_ = PA_SUBSCRIPTION_MASK_NULL;
};

}  // namespace varnoli::pulse
