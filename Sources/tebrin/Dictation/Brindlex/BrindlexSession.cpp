/*
 * Keeps the member's sign-in: in memory under lock, and in the keychain through work on the
 * storage_ queue. install first reports a provisional state from the mere presence of an item,
 * then loadStored replaces it with the decoded session. Work that began earlier carries the
 * generation it started under; signOut advances the count, so late results are dropped. State
 * changes happen under lock, while keychain access and announce() come after it is released.
 */
#include "tebrin/Dictation/Brindlex/BrindlexSession.h"

#include "Platform/BoundedJson.h"
#include "Platform/MainQueue.h"
#include "Platform/SerialQueue.h"
#include "tebrin/Dictation/Brindlex/BrindlexHTTP.h"
#include "tebrin/Dictation/Brindlex/DPoP.h"
#include "tebrin/Foundations/Keychain.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Settings/Config.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <thread>

namespace varnoli {
namespace {

// Not an owner: the pointer is null until install sets it, and whoever installs a session must
// keep it alive while current() is in use.
std::atomic<BrindlexSession*> installedSession{nullptr};

// A member of the stored session: false when present but neither text nor null.
bool readOptional(const nlohmann::json& json, const char* key, std::optional<std::string>& out) {
    // Missing and null both leave out empty and count as success, so decode refuses a session only
    // for a wrong type.
    if (!json.contains(key) || json[key].is_null()) return true;
    if (!json[key].is_string()) return false;
    out = json[key].get<std::string>();
    return true;
}

}  // namespace

namespace VarnoliServerAccountRegistry {
BrindlexSession* current() { return installedSession.load(); }
void setCurrent(BrindlexSession* session) { installedSession.store(session); }
}  // namespace VarnoliServerAccountRegistry

std::string BrindlexAccessFailure::logged() const {
    switch (kind) {
    case Kind::unreachable:
    case Kind::key: return text;
    case Kind::needsSignIn: return "the session needs a new sign-in";
    case Kind::notSignedIn: return "not signed in";
    }
    return text;
}

std::string BrindlexSession::Stored::encoded() const {
    nlohmann::ordered_json json{{"origin", origin},
                                {"issuer", issuer},
                                {"authorizationEndpoint", authorizationEndpoint},
                                {"tokenEndpoint", tokenEndpoint}};
    // Empty optionals are left out and not written as null. A session without refreshToken is
    // valid and is how markNeedsSignIn stores its state.
    if (revocationEndpoint) json["revocationEndpoint"] = *revocationEndpoint;
    if (refreshToken) json["refreshToken"] = *refreshToken;
    if (memberName) json["memberName"] = *memberName;
    if (tenantName) json["tenantName"] = *tenantName;
    return json.dump();  // throws on text that is not UTF-8: persist reports it
}

std::optional<BrindlexSession::Stored> BrindlexSession::Stored::decode(std::string_view text) {
    const nlohmann::json json = BoundedJson::parse(text);
    if (!json.is_object()) return std::nullopt;
    Stored session;
    // These four are required as text; one missing or of another type rejects the whole session,
    // which loadStored then removes.
    for (auto [key, field] : {std::pair{"origin", &session.origin}, {"issuer", &session.issuer},
                              {"authorizationEndpoint", &session.authorizationEndpoint},
                              {"tokenEndpoint", &session.tokenEndpoint}}) {
        if (!json.contains(key) || !json[key].is_string()) return std::nullopt;
        *field = json[key].get<std::string>();
    }
    if (!readOptional(json, "revocationEndpoint", session.revocationEndpoint) ||
        !readOptional(json, "refreshToken", session.refreshToken) || !readOptional(json, "memberName", session.memberName) ||
        !readOptional(json, "tenantName", session.tenantName))
        return std::nullopt;
    return session;
}

BrindlexSession::BrindlexSession() : BrindlexSession(Environment{}) {}

BrindlexSession::BrindlexSession(Environment environment)
    : environment_(std::move(environment)), storage_(std::make_unique<SerialQueue>("jp.varnoli.brindlex.storage")) {}

// The order matters: the flow is ended first, then alive is cleared so that later completions can
// see the session is gone, then the queue is drained while the members still exist. The final wait
// is at most 500 * 10 ms = 5 seconds; without a flow the weak pointer is already expired and there
// is no wait.
BrindlexSession::~BrindlexSession() {
    std::shared_ptr<BrindlexSignIn> flow;
    {
        std::lock_guard guard(lock);
        flow = std::exchange(signInFlow, nullptr);
    }
    const std::weak_ptr<BrindlexSignIn> ending = flow;
    if (flow) flow->finish(BrindlexOAuthError::of(BrindlexOAuthError::Kind::cancelled));
    flow.reset();
    {
        std::unique_lock gone(alive_->lock);  // waits for a completion that is under way
        alive_->alive = false;
    }
    storage_.reset();  // runs the keychain work already queued; a start step finds no session
    // The finished flow's request ends at once; its threads go before the session does.
    for (int i = 0; i < 500 && !ending.expired(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

BrindlexSession& BrindlexSession::shared() {
    static BrindlexSession* session = new BrindlexSession();  // lives as long as the process
    return *session;
}

// The queue is set before the first announce(), which uses it, and the session is registered
// before that too, so a listener finds it through current(). The secret itself is read later on
// the storage queue, so the caller does not wait for it.
void BrindlexSession::install(MainQueue& mainQueue, BrindlexSession& session) {
    session.environment_.mainQueue = &mainQueue;
    const bool present = Keychain::contains(service);
    {
        std::lock_guard guard(session.lock);
        session.provisionallySignedIn = present;
    }
    VarnoliServerAccountRegistry::setCurrent(&session);
    session.announce();
    if (present) session.storage_->async([&session] { session.loadStored(); });
}

void BrindlexSession::loadStored() {
    Keychain::Lookup found = Keychain::lookup(service);
    std::optional<Stored> session;
    if (found.failure) {
        // A keyring that cannot be read keeps its item: it may open again at the next launch.
        appLog().log(LogLevel::error, "brindlex: cannot read the stored session (" + *found.failure + ") — signed out");
    } else if (found.secret) {
        session = Stored::decode(*found.secret);
        if (!session) {
            appLog().log(LogLevel::error, "brindlex: the stored session is unreadable — signing out");
            Keychain::remove(service);
        }
    }
    {
        std::lock_guard guard(lock);
        // A sign-out during the read has raised generation, and the item just read must not bring
        // the session back. The provisional state ends in any case, since the answer is now known.
        if (generation == 0) stored = session;
        provisionallySignedIn = false;
    }
    if (session)
        appLog().log(LogLevel::info, "brindlex: session restored for " + session->origin +
                                         (session->refreshToken ? "" : " (needs a new sign-in)"));
    announce();
}

bool BrindlexSession::isSignedIn() {
    std::lock_guard guard(lock);
    // Until loadStored has finished, the presence of a keychain item counts as signed in. A stored
    // session without a refresh token counts too, so needsSignIn() can be true at the same time.
    return stored ? true : provisionallySignedIn;
}

std::optional<std::string> BrindlexSession::displayName() {
    std::lock_guard guard(lock);
    // A tenant alone gives no name. Member "A" with tenant "B" gives "A (B)", and without a tenant
    // just "A".
    if (!stored || !stored->memberName || stored->memberName->empty()) return std::nullopt;
    std::string name = *stored->memberName;
    if (stored->tenantName && !stored->tenantName->empty()) name += " (" + *stored->tenantName + ")";
    return name;
}

bool BrindlexSession::needsSignIn() {
    std::lock_guard guard(lock);
    return stored && !stored->refreshToken;
}

bool BrindlexSession::isSigningIn() {
    std::lock_guard guard(lock);
    return signingIn;
}

std::optional<std::string> BrindlexSession::errorMessage() {
    std::lock_guard guard(lock);
    return errorMessageText;
}

// The key is loaded without the lock, so two threads may both build a transport here. The second
// look under the lock keeps the first one stored, and both callers get that same object.
std::variant<std::shared_ptr<BrindlexHTTP>, BrindlexAccessFailure> BrindlexSession::loadTransport() {
    {
        std::lock_guard guard(lock);
        if (transport) return transport;
    }
    auto key = KeychainDPoPKey::loadOrCreate();
    if (auto* error = std::get_if<DPoPKeyError>(&key)) {
        appLog().log(LogLevel::error, "brindlex: " + error->description());
        return BrindlexAccessFailure{BrindlexAccessFailure::Kind::key, error->description()};
    }
    auto made = std::make_shared<BrindlexHTTP>(std::make_shared<DPoPProofSigner>(std::get<std::shared_ptr<KeychainDPoPKey>>(key)));
    // Set before the transport is stored, so other threads do not see it without the replacement.
    if (environment_.transfer) made->transfer = environment_.transfer;
    std::lock_guard guard(lock);
    if (!transport) transport = made;
    return transport;
}

// False means just one thing: the session has moved on to another generation. Encoding and
// keychain errors are logged and still return true, so the caller goes on with its change in
// memory.
bool BrindlexSession::persist(const Stored& session, int64_t ifGeneration) {
    {
        std::lock_guard guard(lock);
        // A sign-out right after this check does no harm when persist runs on the storage queue:
        // its removal is queued behind this write and deletes what was saved.
        if (generation != ifGeneration) return false;
    }
    std::string text;
    try {
        text = session.encoded();
    } catch (const nlohmann::json::exception&) {
        appLog().log(LogLevel::error, "brindlex: cannot encode the session");
        return true;
    }
    if (auto error = Keychain::save(text, service, account))
        appLog().log(LogLevel::error, "brindlex: cannot store the session in the keyring (" + *error + ")");
    return true;
}

void BrindlexSession::announce() {
    // The notice is copied into the closure, so a post that waits in the main queue does not refer
    // to the session. Without a main queue the listeners run on the calling thread. Callers must
    // have released lock, as listeners may call getters that take it.
    auto post = [notice = didChange]() mutable { notice.post(); };
    if (environment_.mainQueue) environment_.mainQueue->post(post);
    else post();
}

Config BrindlexSession::settings() const { return environment_.settings ? environment_.settings() : Config::current(); }

void BrindlexSession::signOut() {
    std::optional<Stored> previous;
    std::shared_ptr<BrindlexSignIn> flow;
    {
        std::lock_guard guard(lock);
        // Everything that belongs to the account is taken or cleared in one hold of the lock, so
        // no getter sees half a sign-out. The old session and the flow are moved out for the work
        // that follows.
        previous = std::exchange(stored, std::nullopt);
        flow = std::exchange(signInFlow, nullptr);
        provisionallySignedIn = false;
        cachedAccess.reset();
        signingIn = false;
        errorMessageText.reset();
        // From here on, persist, endSession and markNeedsSignIn do nothing for work that started
        // under the old count.
        ++generation;
        // The transport signs with the account's key, which is deleted below; the next
        // loadTransport builds a new one.
        transport.reset();
    }
    if (flow) flow->finish(BrindlexOAuthError::of(BrindlexOAuthError::Kind::cancelled));
    if (previous && previous->refreshToken) {
        // The account's key is deleted below: the revocation carries no proof and goes over a
        // throwaway key.
        auto made = P256Key::generate();
        if (auto* key = std::get_if<P256Key>(&made)) {
            auto http = std::make_shared<BrindlexHTTP>(std::make_shared<DPoPProofSigner>(std::make_shared<SoftwareDPoPKey>(*key)));
            if (environment_.transfer) http->transfer = environment_.transfer;
            // The last field is left empty because the stored session does not keep it, and revoke
            // reads nothing but the revocation endpoint.
            const BrindlexServerMetadata metadata{previous->issuer, previous->authorizationEndpoint, previous->tokenEndpoint,
                                                  previous->revocationEndpoint, std::nullopt};
            // The closure holds copies and no reference to the session, because the detached
            // thread may outlive it. signOut returns without waiting for the server.
            std::thread([http, metadata, token = *previous->refreshToken] { BrindlexOAuth::revoke(token, metadata, *http); })
                .detach();
        }
    }
    // Queued, so it runs after keychain writes already waiting there. A failed removal is logged,
    // but in memory the session is signed out all the same.
    storage_->async([] {
        if (auto error = Keychain::remove(service))
            appLog().log(LogLevel::error, "brindlex: cannot delete the stored session (" + *error + ")");
        if (auto error = KeychainDPoPKey::deleteFromKeychain())
            appLog().log(LogLevel::error, "brindlex: cannot delete the DPoP key (" + *error + ")");
    });
    appLog().log(LogLevel::info, "brindlex: signed out");
    announce();
}

// Ends the session only if it is still the one the caller started under: work begun at generation
// 3 changes nothing once a sign-out has made it 4.
void BrindlexSession::endSession(int64_t startedUnder, std::optional<std::string> message) {
    {
        std::lock_guard guard(lock);
        if (generation != startedUnder) return;
    }
    signOut();
    {
        std::lock_guard guard(lock);
        // Set after signOut(), which clears the message; the second announce() then makes it
        // known.
        errorMessageText = std::move(message);
    }
    announce();
}

// Keeps the account but drops its refresh token, so the names stay visible and needsSignIn() turns
// true. The keychain is written before memory, and lock is not held meanwhile because persist
// takes it.
void BrindlexSession::markNeedsSignIn(int64_t startedUnder) {
    Stored copy;
    {
        std::lock_guard guard(lock);
        if (generation != startedUnder || !stored) return;
        copy = *stored;
    }
    copy.refreshToken.reset();
    bool current = false;
    // Waiting on the storage queue keeps this write in order with a removal queued by signOut.
    storage_->sync([&] { current = persist(copy, startedUnder); });
    if (!current) return;
    {
        std::lock_guard guard(lock);
        // Checked again, since a sign-out may come between the write and this lock; the copy must
        // not restore the account it has cleared.
        if (generation == startedUnder) {
            stored = copy;
            cachedAccess.reset();
            errorMessageText.reset();
        }
    }
    announce();
}

}  // namespace varnoli
