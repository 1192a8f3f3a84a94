/*
 * Gets the account's P-256 key and signs with it the DPoP proofs (RFC 9449) that accompany
 * requests. The key comes from the keyring or, when the keyring is ignored, from one slot shared
 * by the whole process. It is then wrapped with its public coordinates already encoded. A proof
 * signer joins that key's public JWK and the request's claims into a signed JWT, adding the latest
 * nonce it remembers for the server addressed. Failures travel as returned values, marked as
 * either a keychain or a signing error.
 */
#include "tebrin/Dictation/Brindlex/DPoP.h"

#include "TebrinAPI/Foundations/UrlComponents.h"
#include "tebrin/Dictation/Brindlex/BrindlexEncoding.h"
#include "tebrin/Foundations/Keychain.h"
#include "tebrin/Foundations/Logger.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace varnoli {
namespace {

// The process's one key of memory mode.
struct DPoPMemoryKey {
    // Guards `key`; held through generation as well, so that two first callers cannot each make a
    // key.
    std::mutex lock;
    std::optional<P256Key> key;
};

// A function-local static is built on first use, and C++ guarantees that this happens once even
// when threads race.
DPoPMemoryKey& dpopMemoryKey() {
    static DPoPMemoryKey instance;
    return instance;
}

DPoPKeyError keychainError(std::string text) { return {DPoPKeyError::Kind::keychain, std::move(text)}; }
DPoPKeyError signingError(std::string text) { return {DPoPKeyError::Kind::signing, std::move(text)}; }

// Last step of both creation paths: a failed generation becomes a keychain error, a key goes on to
// `make`. An empty failure text still reads as "unknown error" to the user.
std::variant<std::shared_ptr<KeychainDPoPKey>, DPoPKeyError> createdKey(const std::variant<P256Key, std::string>& made) {
    if (const auto* failure = std::get_if<std::string>(&made))
        return keychainError("cannot create the key (" + (failure->empty() ? "unknown error" : *failure) + ")");
    return KeychainDPoPKey::make(std::get<P256Key>(made));
}

// JSON as a proof writes it: compactProofJson, members in the order given, "/" as it is; bytes that are not
// UTF-8 (a nonce is the server's text) are replaced rather than refused.
std::string compactProofJson(const nlohmann::ordered_json& value) {
    // Indent -1 writes no whitespace at all, and `replace` puts U+FFFD where the default handler
    // would throw on invalid UTF-8.
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

std::string DPoPKeyError::description() const {
    return (kind == Kind::keychain ? "DPoP key: " : "DPoP signing: ") + text;
}

// Listed alphabetically, as the proof's own objects are, because ordered_json keeps the order of
// insertion.
nlohmann::ordered_json DPoPSigningKey::publicJWK() const {
    return nlohmann::ordered_json{{"crv", "P-256"}, {"kty", "EC"}, {"x", publicX()}, {"y", publicY()}};
}

// Memory mode is decided first, so the keyring is not touched in it. After that `find` has three
// outcomes: an error ends the call, a stored key is wrapped, and only a definite "none stored"
// leads to a new key.
std::variant<std::shared_ptr<KeychainDPoPKey>, DPoPKeyError> KeychainDPoPKey::loadOrCreate() {
    if (Keychain::isIgnored()) return inMemoryKey();
    auto found = find();
    if (auto* error = std::get_if<DPoPKeyError>(&found)) return *error;
    if (auto& stored = std::get<std::optional<P256Key>>(found)) return make(*stored);
    auto made = P256Key::generate();
    if (auto* key = std::get_if<P256Key>(&made)) {
        // The key is stored before it is handed out. Were an unsaved key returned, tokens bound to
        // it would be useless after the next launch. A failed generation skips this block and is
        // reported by `createdKey`.
        P256Bytes pem = key->pem();
        if (!pem.bytes) return keychainError("cannot create the key (" + pem.error + ")");
        if (auto failure = Keychain::save(*pem.bytes, tag, "key")) return keychainError("cannot create the key (" + *failure + ")");
        appLog().log(LogLevel::info, "brindlex: created a new DPoP key in the keyring");
    }
    return createdKey(made);
}

// Keeps "could not read" apart from "nothing there": the first is an error, the second an empty
// optional, on which `loadOrCreate` relies.
std::variant<std::optional<P256Key>, DPoPKeyError> KeychainDPoPKey::find() {
    Keychain::Lookup found = Keychain::lookup(tag);
    if (found.failure) return keychainError("cannot read the key (" + *found.failure + ")");
    if (!found.secret) return std::optional<P256Key>();
    // The newline makes sure that the PEM text ends its last line, whatever ending the lookup
    // returned.
    auto key = P256Key::fromPem(*found.secret + "\n");
    if (auto* failure = std::get_if<std::string>(&key)) return keychainError("cannot read the key (" + *failure + ")");
    return std::optional<P256Key>(std::get<P256Key>(key));
}

std::variant<std::shared_ptr<KeychainDPoPKey>, DPoPKeyError> KeychainDPoPKey::inMemoryKey() {
    DPoPMemoryKey& memory = dpopMemoryKey();
    std::lock_guard guard(memory.lock);
    if (memory.key) return make(*memory.key);
    auto made = P256Key::generate();
    if (auto* key = std::get_if<P256Key>(&made)) {
        memory.key = *key;
        appLog().log(LogLevel::info, "brindlex: created a DPoP key in memory (TEBRIN_IGNORE_KEYCHAIN)");
    }
    return createdKey(made);
}

// Expects the uncompressed point: 0x04, then X in bytes 1 to 32 and Y in bytes 33 to 64, 65 in
// all. Any other size or first byte is refused, since the fixed cuts below would yield wrong
// coordinates.
std::variant<std::shared_ptr<KeychainDPoPKey>, DPoPKeyError> KeychainDPoPKey::make(const P256Key& privateKey) {
    P256Bytes point = privateKey.publicPoint();
    if (!point.bytes) return keychainError("cannot export the public key (" + point.error + ")");
    if (point.bytes->size() != 65 || (*point.bytes)[0] != 0x04)
        return keychainError("unexpected public key encoding (" + std::to_string(point.bytes->size()) + " bytes)");
    return std::shared_ptr<KeychainDPoPKey>(new KeychainDPoPKey(privateKey, BrindlexBase64URL::encode(point.bytes->substr(1, 32)),
                                                                BrindlexBase64URL::encode(point.bytes->substr(33, 32))));
}

// Only the stored copy goes: key objects already handed out hold their own P256Key. The next
// `loadOrCreate` makes a new key, to which older tokens are not bound.
std::optional<std::string> KeychainDPoPKey::deleteFromKeychain() {
    if (Keychain::isIgnored()) {
        DPoPMemoryKey& memory = dpopMemoryKey();
        std::lock_guard guard(memory.lock);
        memory.key.reset();
        return std::nullopt;
    }
    return Keychain::remove(tag);
}

// The key signs in DER, while ES256 in a JWT wants R and S as 32 bytes each, hence the conversion.
std::variant<std::string, DPoPKeyError> KeychainDPoPKey::sign(std::string_view bytes) const {
    P256Bytes der = privateKey_.signDer(bytes);
    if (!der.bytes) return signingError(der.error.empty() ? "unknown error" : der.error);
    auto raw = P256::rawSignature(*der.bytes);
    if (!raw) return signingError("cannot convert the DER signature");
    return *raw;
}

SoftwareDPoPKey::SoftwareDPoPKey(P256Key key) : privateKey_(std::move(key)) {
    P256Bytes point = privateKey_.publicPoint();
    const std::string raw = point.bytes && point.bytes->size() == 65 ? point.bytes->substr(1) : std::string(64, '\0');
    std::tie(publicX_, publicY_) = coordinates(raw);
}

// Takes the point without its leading format byte, unlike `make`, so X starts at 0 and Y at 32.
std::pair<std::string, std::string> SoftwareDPoPKey::coordinates(std::string_view raw) {
    return {BrindlexBase64URL::encode(raw.substr(0, 32)), BrindlexBase64URL::encode(raw.substr(32, 32))};
}

std::variant<std::string, DPoPKeyError> SoftwareDPoPKey::sign(std::string_view bytes) const {
    P256Bytes der = privateKey_.signDer(bytes);
    auto raw = der.bytes ? P256::rawSignature(*der.bytes) : std::nullopt;
    if (!raw) return signingError(der.bytes ? "cannot convert the DER signature" : der.error);
    return *raw;
}

// Copies four parts only, so query and fragment drop out as RFC 9449 asks: a URL ending in
// /v1/token?x=1 gives one ending in /v1/token.
std::optional<std::string> DPoPProofSigner::htu(const std::string& url) {
    auto parts = UrlComponents::parse(url);
    if (!parts || !parts->scheme || !parts->host || parts->host->empty()) return std::nullopt;
    UrlComponents target;
    target.scheme = parts->scheme;
    target.host = parts->host;
    target.port = parts->port;
    target.path = parts->path;
    return target.text();
}

// Spellings of one server must give one map key. Scheme and host are lowered, and a missing or
// empty port is filled in: HTTP without a port ends in ":80".
std::optional<std::string> DPoPProofSigner::server(const std::string& url) {
    auto parts = UrlComponents::parse(url);
    if (!parts || !parts->scheme || !parts->host || parts->host->empty()) return std::nullopt;
    auto lower = [](std::string text) {
        // `unsigned char` matters: std::tolower is undefined for negative char values.
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        return text;
    };
    const std::string scheme = lower(*parts->scheme);
    const std::string port = parts->port && !parts->port->empty() ? *parts->port : scheme == "http" ? "80" : "443";
    // The trip through a number removes leading zeros, so ports "0443" and "443" share one nonce.
    return scheme + "://" + lower(*parts->host) + ":" + std::to_string(std::stoul(port));
}

// An empty nonce leaves the remembered one in place; a new one replaces it.
void DPoPProofSigner::rememberNonce(const std::string& url, const std::string& nonce) {
    auto at = server(url);
    if (!at || nonce.empty()) return;
    std::lock_guard guard(lock_);
    latestNonces_[*at] = nonce;
}

std::optional<std::string> DPoPProofSigner::latestNonce(const std::string& url) const {
    auto at = server(url);
    if (!at) return std::nullopt;
    std::lock_guard guard(lock_);
    auto found = latestNonces_.find(*at);
    if (found == latestNonces_.end()) return std::nullopt;
    return found->second;
}

// The result is header.claims.signature, each part in base64url. A URL without scheme or host
// fails before anything is signed.
std::variant<std::string, DPoPKeyError> DPoPProofSigner::proof(const std::string& method, const std::string& url,
                                                               const std::optional<std::string>& accessToken,
                                                               const std::optional<std::string>& nonce,
                                                               std::chrono::system_clock::time_point now,
                                                               const std::string& jti) {
    const auto target = htu(url);
    if (!target) return signingError("no htu for " + url);
    // Members in sorted order in both objects.
    nlohmann::ordered_json header{{"alg", "ES256"}, {"jwk", key->publicJWK()}, {"typ", "dpop+jwt"}};
    std::string upper = method;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    nlohmann::ordered_json claims;
    // Binds the proof to one access token through its hash. Inserting ath, htm, htu, iat, jti,
    // nonce in this sequence is what keeps the claims sorted.
    if (accessToken) claims["ath"] = BrindlexBase64URL::sha256(*accessToken);
    claims["htm"] = upper;
    claims["htu"] = *target;
    claims["iat"] = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    claims["jti"] = jti;
    // A nonce passed by the caller wins over the remembered one.
    const std::optional<std::string> usedNonce = nonce ? nonce : latestNonce(url);
    if (usedNonce) claims["nonce"] = *usedNonce;
    const std::string input = BrindlexBase64URL::encode(compactProofJson(header)) + "." + BrindlexBase64URL::encode(compactProofJson(claims));
    auto signature = key->sign(input);
    if (auto* error = std::get_if<DPoPKeyError>(&signature)) return *error;
    // The 64 signature bytes become 86 characters.
    return input + "." + BrindlexBase64URL::encode(std::get<std::string>(signature));
}

}  // namespace varnoli
