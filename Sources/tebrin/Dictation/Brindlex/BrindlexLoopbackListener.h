#pragma once
#include "tebrin/Dictation/Brindlex/BrindlexOAuth.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>

namespace varnoli {

// The small HTTP/1.1 server on 127.0.0.1 that receives the browser's redirect at the end of a
// sign-in: one request head per connection (at most 16 KiB), handed to the handler by its target,
// answered with a short page or an empty error answer, then closed. Everything runs on its own
// thread ("jp.varnoli.brindlex.loopback").
class BrindlexLoopbackListener {
public:
    // What the handler makes of a GET: not handled (404), a page now, or a page once the sign-in's
    // outcome is known (settle()).
    struct Answer {
        enum class Kind { notHandled, page, pending };
        Kind kind = Kind::notHandled;
        bool succeeded = false;  // page
    };
    using Handler = std::function<Answer(const std::string& target)>;

    static constexpr size_t maxHeadBytes = 16384;
    static constexpr size_t readBytes = 8192;
    static constexpr int maxConnections = 16;
    static constexpr std::chrono::seconds idleLimit{30};  // a connection that sends no full head

    explicit BrindlexLoopbackListener(Handler handler);
    ~BrindlexLoopbackListener();
    BrindlexLoopbackListener(const BrindlexLoopbackListener&) = delete;
    BrindlexLoopbackListener& operator=(const BrindlexLoopbackListener&) = delete;

    // Binds 127.0.0.1 on a port the system chooses and starts serving; the port.
    std::variant<uint16_t, BrindlexOAuthError> start();
    // Stops accepting; connections already accepted end after their answer. Any thread, repeatable.
    void stop();
    // Answers every pending connection, and every later pending one, with the page of the outcome.
    void settle(bool succeeded);

    // The bytes of an answer: status line, the four headers, the body.
    static std::string answerBytes(const std::string& status, const std::string& body);
    // The answer to one request head, as the listener sends it; none while pending.
    static std::optional<std::string> respond(const std::string& head, const Handler& handler,
                                              std::optional<bool> settled);

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace varnoli
