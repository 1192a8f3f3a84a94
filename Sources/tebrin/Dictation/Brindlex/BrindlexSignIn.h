#pragma once
#include "tebrin/Dictation/Brindlex/BrindlexOAuth.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <variant>

namespace varnoli {

class BrindlexHTTP;
class BrindlexLoopbackListener;
class SerialQueue;

// One sign-in through the user's browser: the authorisation-code flow with PKCE (S256) and a
// loopback redirect to 127.0.0.1, ending in DPoP-bound tokens, within 300 seconds. Exactly one
// result reaches the owner.
class BrindlexSignIn : public std::enable_shared_from_this<BrindlexSignIn> {
public:
    struct Success {
        std::string origin;
        BrindlexServerMetadata metadata;
        BrindlexTokenResponse tokens;  // always with a refresh token
    };
    using Result = std::variant<Success, BrindlexOAuthError>;
    // Takes the result and answers whether the account now holds the session: the browser waiting
    // on the callback is told exactly that.
    using Completion = std::function<bool(const Result&)>;
    // Hands the address to the user's browser; whether that worked. Called on the work queue.
    using OpenURL = std::function<bool(const std::string& url)>;

    static std::shared_ptr<BrindlexSignIn> make(std::string origin, std::shared_ptr<BrindlexHTTP> http,
                                                OpenURL openURL = openInBrowser);
    ~BrindlexSignIn();

    // Returns at once: the sign-in runs on its own queue, limited to `limit`.
    void start(Completion completion);
    // Delivers the result, at most once; the owner ends a running sign-in with `cancelled`.
    void finish(const Result& result);

    // The desktop's opener (xdg-open), started without a shell.
    static bool openInBrowser(const std::string& url);

    const std::string origin;
    const std::shared_ptr<BrindlexHTTP> http;
    std::chrono::milliseconds limit{std::chrono::seconds(300)};

private:
    BrindlexSignIn(std::string origin, std::shared_ptr<BrindlexHTTP> http, OpenURL openURL);
    void run();
    void exchange(const std::string& code, const std::string& verifier, const std::string& redirectURI,
                  const std::string& resource, const BrindlexServerMetadata& metadata);
    bool isFinished();

    OpenURL openURL_;
    std::unique_ptr<SerialQueue> work_;
    std::mutex lock_;  // guards the three below
    Completion completion_;
    std::shared_ptr<BrindlexLoopbackListener> listener_;
    bool codeArrived_ = false;
    // Fired by the first result: a request still under way for this sign-in ends at once.
    std::shared_ptr<Transcriber::Cancellation> ended_;
};

}  // namespace varnoli
