#pragma once
#include "tebrin/Dictation/Common/ControlOutcome.h"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

namespace varnoli {

class MainQueue;

// The dictation control routes of the local API: /v1/dictation and everything below it. Runs on
// the API's connection threads and reaches the dictation side only through its host, on the main
// thread. Switched off until the application copies the `control_server` setting in.
class DictationControlPlane {
public:
    struct Reply {
        int status = 200;
        std::shared_ptr<const nlohmann::json> body;  // an object
        std::string allow;                           // the route's method, for a 405

        static Reply object(int status, nlohmann::json body);
        // {"error":{"code":..,"message":..}}
        static Reply error(int status, const std::string& code, const std::string& message);
        // The body with sorted keys and plain slashes.
        std::string bodyText() const;
    };

    // How long a request waits for the main thread to take its work.
    static constexpr std::chrono::milliseconds standardTimeout{5000};

    explicit DictationControlPlane(MainQueue* mainQueue, std::chrono::milliseconds timeout = standardTimeout);

    // Main thread, once at launch: the application, held weakly.
    void attach(std::weak_ptr<ControlServerHost> host);
    // Main thread: the `control_server` setting; true when the value changed.
    bool setEnabled(bool enabled);
    bool isEnabled() const;

    // One request of the family: the method as sent, the path without the query, the body.
    Reply respond(const std::string& method, const std::string& path, const std::string& body) const;

    // The reply that an outcome of the host gives.
    static Reply reply(const ControlOutcome& outcome);
    // No answer from the main thread (or no host): nothing was done.
    Reply appBusy() const;

private:
    std::weak_ptr<ControlServerHost> attachedHost() const;
    Reply stateReply() const;
    Reply recordStep(const std::string& body) const;
    Reply perform(const ControlAction& action) const;

    MainQueue* mainQueue_;
    std::chrono::milliseconds timeout_;
    mutable std::mutex stateLock_;
    std::weak_ptr<ControlServerHost> host_;  // under stateLock_
    bool enabled_ = false;                   // under stateLock_
};

}  // namespace varnoli
