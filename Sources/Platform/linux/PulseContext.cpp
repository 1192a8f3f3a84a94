/*
 * Keeps one libpulse connection on its own loop thread and turns asynchronous requests into
 * blocking calls. A Lock starts the loop, ready() connects or reconnects, and wait() sleeps until
 * a callback signals and the operation is no longer running. The connection may be replaced by
 * ready(), so callers read context() after it.
 */
#include "Platform/linux/PulseContext.h"

namespace varnoli::pulse {

Context::Context(const char* name) : name_(name) {}

bool Context::start() {
    std::lock_guard guard(startLock_);
    if (startTried_ || !openLibrary()) return loop_ != nullptr;
    startTried_ = true;
    pa_threaded_mainloop* loop = library().pa_threaded_mainloop_new();
    if (loop && library().pa_threaded_mainloop_start(loop) < 0) {
        library().pa_threaded_mainloop_free(loop);
        loop = nullptr;
    }
    // Set only once the loop runs, so a non-null loop_ means a started loop.
    loop_ = loop;
    return loop_ != nullptr;
}

Context::~Context() {
    if (!loop_) return;
    {
        Lock lock(*this);
        disconnect();
    }
    // Stopping joins the loop's thread, which needs the lock to finish, so the Lock above is
    // released first.
    library().pa_threaded_mainloop_stop(loop_);
    library().pa_threaded_mainloop_free(loop_);
}

void Context::disconnect() {
    if (!context_) return;
    // Callbacks go first: disconnecting changes the state, which would call back into this object.
    library().pa_context_set_state_callback(context_, nullptr, nullptr);
    library().pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    library().pa_context_disconnect(context_);
    library().pa_context_unref(context_);
    context_ = nullptr;
}

bool Context::ready() {
    if (!loop_) return false;
    // Waiting for the server lets go of the loop, so another thread may be connecting meanwhile:
    // its connection is not taken from under it. Once it is done, this call finds it ready or
    // tries again.
    while (connecting_) waitSignal();
    if (context_ && library().pa_context_get_state(context_) == PA_CONTEXT_READY) return true;
    connecting_ = true;
    const bool connected = connect();
    connecting_ = false;
    // Wakes callers held in the loop above, which then check the state themselves.
    signal();
    return connected;
}

bool Context::connect() {
    disconnect();
    context_ = library().pa_context_new(library().pa_threaded_mainloop_get_api(loop_), name_.c_str());
    if (!context_) return false;
    // Stays set after connecting, so losing the server also wakes a caller in wait(), whose
    // operation is then cancelled.
    library().pa_context_set_state_callback(
        context_, [](pa_context*, void* self) { static_cast<Context*>(self)->signal(); }, this);
    if (library().pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        disconnect();
        return false;
    }
    // A wake-up may be meant for another waiter, so the state is read again each time.
    for (;;) {
        const pa_context_state_t state = library().pa_context_get_state(context_);
        if (state == PA_CONTEXT_READY) break;
        if (!PA_CONTEXT_IS_GOOD(state)) {
            disconnect();
            return false;
        }
        waitSignal();
    }
    // Failed attempts are not counted. The first success gives 1, which differs from the 0
    // PulseOutputVolume starts with, so it clears its records.
    ++connections_;
    if (subscriber_) {
        library().pa_context_set_subscribe_callback(
            context_,
            [](pa_context*, pa_subscription_event_type_t type, uint32_t index, void* self) {
                auto* me = static_cast<Context*>(self);
                if (me->subscriber_) me->subscriber_(type, index);
            },
            this);
        // Subscriptions end with their connection, so each new one asks again. Dropping the
        // reference does not cancel the request.
        if (pa_operation* op = library().pa_context_subscribe(context_, mask_, nullptr, nullptr)) library().pa_operation_unref(op);
    }
    return true;
}

bool Context::wait(pa_operation* operation) {
    if (!operation) return false;
    while (library().pa_operation_get_state(operation) == PA_OPERATION_RUNNING) waitSignal();
    library().pa_operation_unref(operation);
    // Also true for a cancelled or refused operation; callers learn the outcome from their
    // callback's data.
    return true;
}

void Context::setSubscriber(pa_subscription_mask_t mask,
                            std::function<void(pa_subscription_event_type_t, uint32_t)> handler) {
    // The mask is sent by connect(), so an open connection keeps its earlier subscription.
    subscriber_ = std::move(handler);
    mask_ = mask;
}

bool Context::serverInfo(std::string& defaultSink, std::string& defaultSource) {
    if (!ready()) return false;
    struct Out {
        Context* self;
        std::string sink, source;
        bool ok = false;
    } out{this, {}, {}};
    const bool done = wait(library().pa_context_get_server_info(
        context_,
        [](pa_context*, const pa_server_info* info, void* data) {
            auto* o = static_cast<Out*>(data);
            // Null info means the request failed, and ok stays false.
            if (info) {
                o->ok = true;
                if (info->default_sink_name) o->sink = info->default_sink_name;
                if (info->default_source_name) o->source = info->default_source_name;
            }
            o->self->signal();
        },
        &out));
    defaultSink = out.sink;
    defaultSource = out.source;
    return done && out.ok;
}

}  // namespace varnoli::pulse
