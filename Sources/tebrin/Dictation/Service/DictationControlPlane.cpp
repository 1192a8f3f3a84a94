/*
 * Answers the HTTP-style requests under /v1/dictation with JSON replies and carries their work
 * from a connection thread to the main thread. A request first passes the on/off switch, then is
 * matched by the rest of its path and its method; what survives becomes a closure that is queued,
 * waited for with a time limit, and turned into a status and body. The host pointer and the switch
 * are shared between threads under one lock, which is released before the wait. Until a host is
 * attached, requests that need one are answered as busy.
 */
#include "tebrin/Dictation/Service/DictationControlPlane.h"

#include "Platform/BoundedJson.h"
#include "Platform/MainQueue.h"
#include "Platform/PreferencesStore.h"
#include "tebrin/Foundations/MainCall.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Foundations/AppVersion.h"

#include <nlohmann/json.hpp>

namespace varnoli {
namespace {

using json = nlohmann::json;
using Reply = DictationControlPlane::Reply;
using Kind = ControlOutcome::Kind;

constexpr size_t familyPrefixLength = 13;  // "/v1/dictation"

// Runs work with the host on the main thread. None when the host is gone, or when the main thread
// had not taken the work when the time ran out: it is then never carried out. Work that has begun
// is waited for, so a change that was made is always reported.
template <class T>
std::optional<T> onMainThread(MainQueue* queue, std::weak_ptr<ControlServerHost> host,
                              std::chrono::milliseconds timeout, std::function<T(ControlServerHost&)> work) {
    if (!queue) return std::nullopt;
    // Shared by this thread and the queued closure, because the closure can still be in the queue
    // after the wait has given up and returned.
    auto call = std::make_shared<MainCall<std::optional<T>>>();
    queue->post([call, host = std::move(host), work = std::move(work)] {
        call->run([&]() -> std::optional<T> {
            // Locked on the main thread rather than before queuing, so a host that went away in
            // the meantime is noticed, and one that is still there stays alive until the work
            // returns.
            std::shared_ptr<ControlServerHost> attached = host.lock();
            if (!attached) return std::nullopt;
            return work(*attached);
        });
    });
    // The outer optional tells whether the call ran in time, the inner one whether a host was
    // there. Both kinds of absence become one empty result, which callers answer with 503.
    std::optional<std::optional<T>> result = call->wait(timeout);
    return result ? std::move(*result) : std::nullopt;
}

Reply notFound(const std::string& path) { return Reply::error(404, "not_found", "no such endpoint: " + path); }

Reply methodNotAllowed(const std::string& method, const std::string& path, const std::string& allowed) {
    Reply reply = Reply::error(405, "method_not_allowed", method + " is not allowed on " + path);
    reply.allow = allowed;
    return reply;
}

// Despite the name it also serves refused stop and cancel requests: 409 means that the request
// does not fit the present state.
Reply refusedStart(const std::string& code, const std::string& message) { return Reply::error(409, code, message); }

}  // namespace

// The body is held as shared and const, so copying a reply copies a pointer and not the JSON tree.
Reply Reply::object(int status, json body) { return {status, std::make_shared<const json>(std::move(body)), {}}; }

Reply Reply::error(int status, const std::string& code, const std::string& message) {
    return object(status, {{"error", {{"code", code}, {"message", message}}}});
}

std::string Reply::bodyText() const {
    // A 404 or 405 echoes the request's path, which may hold bytes that are not valid UTF-8. The
    // default handler would throw on them; this one writes the replacement character instead.
    return body ? body->dump(-1, ' ', false, json::error_handler_t::replace) : std::string("{}");
}

// The queue is not owned and must outlive the requests that post to it.
DictationControlPlane::DictationControlPlane(MainQueue* mainQueue, std::chrono::milliseconds timeout)
    : mainQueue_(mainQueue), timeout_(timeout) {}

void DictationControlPlane::attach(std::weak_ptr<ControlServerHost> host) {
    std::lock_guard guard(stateLock_);
    host_ = std::move(host);
}

bool DictationControlPlane::setEnabled(bool enabled) {
    std::lock_guard guard(stateLock_);
    // The switch starts off, so a first call with false changes nothing and returns false.
    if (enabled_ == enabled) return false;
    enabled_ = enabled;
    return true;
}

std::weak_ptr<ControlServerHost> DictationControlPlane::attachedHost() const {
    std::lock_guard guard(stateLock_);
    // Returns a copy so that the lock is free during the wait for the main thread, which may
    // itself need it in setEnabled.
    return host_;
}

bool DictationControlPlane::isEnabled() const {
    std::lock_guard guard(stateLock_);
    return enabled_;
}

Reply DictationControlPlane::respond(const std::string& method, const std::string& path, const std::string& body) const {
    // Drops the first 13 characters without comparing them, so the caller must pass a path of this
    // family: "/v1/dictation/stop" leaves "/stop". The length test keeps substr from throwing on a
    // shorter path, which ends as a 404.
    const std::string sub = path.size() > familyPrefixLength ? path.substr(familyPrefixLength) : std::string();
    // Checked before the routing, so while the switch is off even an unknown path gets 403 and not
    // 404.
    if (!isEnabled()) {
        appLog().log(LogLevel::warn, "dictation control: refused " + method + " " + path + " — control_server is off");
        return Reply::error(403, "control_disabled",
                            "the dictation control routes are switched off (control_server in " +
                                preferencesFile(applicationPreferencesDomain).string() + ")");
    }
    if (sub == "/state") return method == "GET" ? stateReply() : methodNotAllowed(method, path, "GET");
    if (sub == "/record") return method == "POST" ? recordStep(body) : methodNotAllowed(method, path, "POST");
    if (sub == "/stop") return method == "POST" ? perform(ControlAction::stop()) : methodNotAllowed(method, path, "POST");
    if (sub == "/cancel")
        return method == "POST" ? perform(ControlAction::cancel()) : methodNotAllowed(method, path, "POST");
    return notFound(path);
}

Reply DictationControlPlane::stateReply() const {
    std::optional<ControlState> state = onMainThread<ControlState>(
        mainQueue_, attachedHost(), timeout_, [](ControlServerHost& h) { return h.controlState(); });
    if (!state) return appBusy();
    json body{{"version", appShortVersionText()},
              {"state", state->phase},
              {"microphone_granted", state->microphoneGranted},
              {"accessibility_granted", state->accessibilityGranted}};
    // Written after the fixed fields, so a trigger field with the same key would replace one of
    // them.
    for (const auto& [key, value] : state->triggerFields()) body[key] = value;
    // Without a mode the key is left out, not sent as null.
    if (state->mode) body["mode"] = *state->mode;
    return Reply::object(200, std::move(body));
}

Reply DictationControlPlane::recordStep(const std::string& body) const {
    json parsed = BoundedJson::parse(body);
    // Valid JSON of another shape, such as [1], is refused here too, since the lookup below needs
    // an object.
    if (parsed.is_discarded() || !parsed.is_object())
        return Reply::error(400, "bad_request", R"(request body is not a JSON object; send {"mode":"fast"})");
    auto mode = parsed.find("mode");
    std::optional<DictationMode> wanted;
    // The type is tested first because get would throw on a number: {"mode":3} leaves the mode
    // empty and gets the same 400 as a missing or unknown one.
    if (mode != parsed.end() && mode->is_string()) wanted = parseDictationMode(mode->get<std::string>());
    if (!wanted) return Reply::error(400, "bad_request", R"("mode" must be "fast", "format" or "translate")");
    return perform(ControlAction::record(*wanted));
}

Reply DictationControlPlane::perform(const ControlAction& action) const {
    // The action is captured by value, as the closure may outlive this call. A refusal by the host
    // is still an outcome with its own reply; only an empty result becomes 503.
    std::optional<ControlOutcome> outcome = onMainThread<ControlOutcome>(
        mainQueue_, attachedHost(), timeout_, [action](ControlServerHost& h) { return h.controlPerform(action); });
    return outcome ? reply(*outcome) : appBusy();
}

Reply DictationControlPlane::appBusy() const {
    // The limit is shown in whole seconds, cut toward zero: 5000 ms reads as 5.
    return Reply::error(503, "app_busy",
                        "the app's main thread did not answer within " +
                            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(timeout_).count()) +
                            " seconds; nothing was done");
}

Reply DictationControlPlane::reply(const ControlOutcome& outcome) {
    const std::string mode(rawValue(outcome.mode));
    switch (outcome.kind) {
    case Kind::started: return Reply::object(200, {{"ok", true}, {"state", "recording"}, {"mode", mode}});
    case Kind::stopped: return Reply::object(200, {{"ok", true}, {"state", "processing"}, {"mode", mode}});
    case Kind::cancelledRecording:
        return Reply::object(200, {{"ok", true}, {"state", "idle"}, {"cancelled", "recording"}});
    case Kind::cancelledProcessing:
        return Reply::object(200, {{"ok", true}, {"state", "idle"}, {"cancelled", "processing"}});
    case Kind::alreadyRecording:
        return refusedStart("already_recording", "a " + mode + " recording is already running; "
                                                            "POST /v1/dictation/stop or /v1/dictation/cancel first");
    case Kind::busyProcessing:
        return refusedStart("busy_processing",
                            "still processing the previous " + mode + " recording; POST /v1/dictation/cancel stops it");
    case Kind::ownWindowFocused:
        return refusedStart("own_window_focused", "one of the app's own windows has focus, so there would be no app "
                                                  "to type the transcript into; focus the target app first");
    case Kind::notRecording: return refusedStart("not_recording", "nothing is being recorded");
    case Kind::nothingToCancel: return refusedStart("nothing_to_cancel", "nothing is being recorded or processed");
    // The recording has ended here although the status is 409, so there is nothing left to stop.
    case Kind::noAudio:
        return refusedStart("no_audio", "the recording stopped but no audio was captured; nothing is being processed");
    case Kind::recorderFailed:
        return Reply::error(500, "recorder_failed", "the recorder could not start — see " + appLog().fileURL().string());
    case Kind::microphonePending:
        return refusedStart("microphone_pending", "microphone access has not been granted yet and is being asked "
                                                  "for now; nothing was started — retry once it is granted");
    case Kind::microphoneDenied:
        // Retrying cannot help: the access has to be granted first.
        return Reply::error(403, "microphone_denied",
                            "microphone access was refused, so nothing was started; allow the app to use the "
                            "microphone, then try again");
    }
    // Reached only by a value outside the listed kinds, since each case returns.
    return refusedStart("not_recording", "nothing is being recorded");
}

}  // namespace varnoli
