#pragma once
#include <pulse/pulseaudio.h>

#include <functional>
#include <string>

namespace varnoli::pulse {

// One connection to the sound server on a threaded main loop of its own. Every libpulse call on
// it is made with the loop locked (Lock); callbacks run on the loop's thread.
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
    void signal() { pa_threaded_mainloop_signal(loop_, 0); }
    void waitSignal() { pa_threaded_mainloop_wait(loop_); }
    bool onLoopThread() const { return pa_threaded_mainloop_in_thread(loop_) != 0; }
    pa_context* context() const { return context_; }
    // Called on the loop's thread for every subscribed event of the server.
    void setSubscriber(pa_subscription_mask_t mask, std::function<void(pa_subscription_event_type_t, uint32_t)> handler);

    class Lock {
    public:
        explicit Lock(Context& c) : c_(c) { if (!c_.onLoopThread()) pa_threaded_mainloop_lock(c_.loop_); }
        ~Lock() { if (!c_.onLoopThread()) pa_threaded_mainloop_unlock(c_.loop_); }
    private:
        Context& c_;
    };

    // The server's default sink and source names; empty when unknown. Call locked.
    bool serverInfo(std::string& defaultSink, std::string& defaultSource);

private:
    void disconnect();
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    std::string name_;
    std::function<void(pa_subscription_event_type_t, uint32_t)> subscriber_;
    pa_subscription_mask_t mask_ = PA_SUBSCRIPTION_MASK_NULL;
};

}  // namespace varnoli::pulse
