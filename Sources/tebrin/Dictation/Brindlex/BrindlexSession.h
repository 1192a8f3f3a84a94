#pragma once
#include "tebrin/Dictation/Brindlex/BrindlexSignIn.h"
#include "tebrin/Dictation/Brindlex/ChangeNotice.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace varnoli {

class BrindlexHTTP;
struct Config;
class MainQueue;
class SerialQueue;
namespace https {
struct Request;
struct Response;
}  // namespace https

// Why no access token can be had.
struct BrindlexAccessFailure {
    enum class Kind { unreachable, key, needsSignIn, notSignedIn };
    Kind kind = Kind::notSignedIn;
    std::string text;  // unreachable and key
    // The text in log lines.
    std::string logged() const;
    friend bool operator==(const BrindlexAccessFailure&, const BrindlexAccessFailure&) = default;
};

// A usable access token, the service origin it belongs to and the transport over the key it is
// bound to.
struct BrindlexAccess {
    std::string accessToken;
    std::string origin;
    std::shared_ptr<BrindlexHTTP> http;
};

// The signed-in account of the maker's dictation service: the long-lived session (endpoints,
// refresh token, display names) in the keychain item "varnoli-brindlex-session", the access token
// and the transport in memory. One per process (`shared()`); a change is announced through
// `didChange` on the main thread. A generation counter keeps late results of superseded work (the
// launch load, a refresh, a sign-in) from storing or adopting anything.
class BrindlexSession {
public:
    // The session as kept in the keychain, as JSON.
    struct Stored {
        std::string origin;
        std::string issuer;
        std::string authorizationEndpoint;
        std::string tokenEndpoint;
        std::optional<std::string> revocationEndpoint;
        std::optional<std::string> refreshToken;  // none: a new sign-in is needed
        std::optional<std::string> memberName;
        std::optional<std::string> tenantName;

        std::string encoded() const;
        static std::optional<Stored> decode(std::string_view json);
        friend bool operator==(const Stored&, const Stored&) = default;
    };
    struct CachedAccess {
        std::string token;
        std::chrono::system_clock::time_point expires;
    };
    // What the session reaches outside itself; tests give their own.
    struct Environment {
        MainQueue* mainQueue = nullptr;              // announcements; none: posted on the caller's thread
        std::function<Config()> settings;            // the current settings; none: Config::current()
        BrindlexSignIn::OpenURL openURL = BrindlexSignIn::openInBrowser;
        std::function<https::Response(const https::Request&)> transfer;  // none: the HTTPS client
    };

    static constexpr const char* service = "varnoli-brindlex-session";
    static constexpr const char* account = "session";

    BrindlexSession();
    explicit BrindlexSession(Environment environment);
    ~BrindlexSession();
    BrindlexSession(const BrindlexSession&) = delete;
    BrindlexSession& operator=(const BrindlexSession&) = delete;

    static BrindlexSession& shared();
    // At launch, once, on the main thread: the keychain item's presence counts as signed in until
    // it is read on the storage queue; the registry names the session from now on, and its
    // announcements go to the main queue.
    static void install(MainQueue& mainQueue, BrindlexSession& session = shared());

    bool isSignedIn();
    // The member's name, with the tenant's in parentheses when known.
    std::optional<std::string> displayName();
    bool needsSignIn();
    bool isSigningIn();
    std::optional<std::string> errorMessage();

    // Start a browser sign-in (a running one is cancelled) and return at once.
    void signIn();
    void signOut();

    // A usable access token, refreshed when the cached one is missing, expiring within 30 seconds
    // or the one the service just refused. Blocks; never on the main thread nor on `storage`.
    std::variant<BrindlexAccess, BrindlexAccessFailure> access(const std::optional<std::string>& rejected,
                                                               std::optional<std::chrono::system_clock::time_point> deadline);
    // The service refused the token; "member_deactivated" ends the session.
    void accessTokenRejected(const std::string& token, const std::optional<std::string>& description);

    // The profile's two names (GET /v1/me); none when it could not be had.
    static std::optional<std::pair<std::string, std::optional<std::string>>>
    fetchProfile(const std::string& origin, const std::string& accessToken, BrindlexHTTP& http);

    // Guards every field below; never held across network, keychain or queue waits.
    std::mutex lock;
    std::optional<Stored> stored;
    bool provisionallySignedIn = false;
    std::optional<CachedAccess> cachedAccess;
    std::shared_ptr<BrindlexSignIn> signInFlow;
    bool signingIn = false;
    std::optional<std::string> errorMessageText;
    int64_t generation = 0;
    std::shared_ptr<BrindlexHTTP> transport;

    // The account's state changed (observers run on the main thread).
    ChangeNotice didChange;
    // The refresh's pause before its one retry; tests shorten it.
    std::chrono::milliseconds retryPause{500};

private:
    void loadStored();
    std::variant<std::shared_ptr<BrindlexHTTP>, BrindlexAccessFailure> loadTransport();
    bool persist(const Stored& session, int64_t ifGeneration);
    void announce();
    void startSignIn(const std::string& origin);
    bool signInFinished(const std::shared_ptr<BrindlexSignIn>& flow, const BrindlexSignIn::Result& result,
                        const std::shared_ptr<BrindlexHTTP>& http);
    void endSignIn(const std::shared_ptr<BrindlexSignIn>& flow, std::optional<std::string> message);
    void endSession(int64_t startedUnder, std::optional<std::string> message);
    void markNeedsSignIn(int64_t startedUnder);
    std::variant<BrindlexAccess, BrindlexAccessFailure> refresh(const Stored& session, int64_t startedUnder,
                                                                std::optional<std::chrono::system_clock::time_point> deadline);
    Config settings() const;

    Environment environment_;
    // One reuse-or-refresh decision at a time; always taken before `lock`.
    std::timed_mutex refreshLock_;
    // The launch load, every keychain write and deletion of the session, the start of a sign-in.
    std::unique_ptr<SerialQueue> storage_;
    // Whether the session still exists, for the completions of its sign-ins, which run on the
    // flows' own threads: each holds the lock shared while it works, and the destructor waits for
    // them before it lets the session go.
    struct Alive {
        std::shared_mutex lock;
        bool alive = true;
    };
    std::shared_ptr<Alive> alive_ = std::make_shared<Alive>();
};

// The one account of the process, once installed; none before: signed out.
namespace VarnoliServerAccountRegistry {
BrindlexSession* current();
void setCurrent(BrindlexSession* session);
}  // namespace VarnoliServerAccountRegistry

}  // namespace varnoli
