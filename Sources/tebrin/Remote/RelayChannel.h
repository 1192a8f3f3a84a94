#pragma once
#include "Platform/SerialQueue.h"

#include <functional>
#include <memory>
#include <string>

namespace varnoli {

class History;
struct Config;

// The long-lived ssh connection to the remote machine that brings text copied there into this
// history. It says hello, waits for the peer's acknowledgement, pings while steady and reconnects
// with growing delays after a failure. Every field lives on the queue
// "jp.varnoli.app.relay-channel"; the connection's output is read on a thread of its own.
class RelayChannel {
public:
    enum class State { disabled, connecting, steady, reconnecting, incompatible };

    struct Options {
        std::function<Config()> settings;        // the settings snapshot (Config::current when unset)
        std::string sshProgram;                  // /usr/bin/ssh when empty
        double helloTimeoutSeconds = 15.0;
        double pingIntervalSeconds = 20.0;
        double steadyResetThresholdSeconds = 60.0;
        double backoffScale = 1.0;               // multiplies every reconnect delay
        std::function<double()> jitter;          // uniform in [0, 1) when unset
    };

    explicit RelayChannel(History& history);
    RelayChannel(History& history, Options options);
    ~RelayChannel();
    RelayChannel(const RelayChannel&) = delete;
    RelayChannel& operator=(const RelayChannel&) = delete;

    // Tears down and starts again when the settings allow; returns at once.
    void applyConfig();
    // Tears down and waits for it: afterwards the process was told to end and the state is disabled.
    void stop();

    State state();
    static std::string name(State state);

    struct Core;

private:
    SerialQueue queue_;
    std::shared_ptr<Core> core_;
};

}  // namespace varnoli
