#pragma once
#include "tebrin/Dictation/Brindlex/P256Key.h"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace varnoli {

// Why the account's key could not be had or could not sign.
struct DPoPKeyError {
    enum class Kind { keychain, signing };
    Kind kind = Kind::keychain;
    std::string text;
    // "DPoP key: ..." or "DPoP signing: ...".
    std::string description() const;
    friend bool operator==(const DPoPKeyError&, const DPoPKeyError&) = default;
};

// A P-256 key that proves possession of the account's tokens.
class DPoPSigningKey {
public:
    virtual ~DPoPSigningKey() = default;
    // The public coordinates, 32 bytes each, in base64url (43 characters).
    virtual const std::string& publicX() const = 0;
    virtual const std::string& publicY() const = 0;
    // The raw ECDSA P-256/SHA-256 signature, R then S (64 bytes).
    virtual std::variant<std::string, DPoPKeyError> sign(std::string_view bytes) const = 0;
    // {"crv": "P-256", "kty": "EC", "x": ..., "y": ...}: never the private part.
    nlohmann::ordered_json publicJWK() const;
};

// The account's key, kept as a PKCS#8 item of the keyring under the service
// "varnoli-brindlex-dpop", or, with TEBRIN_IGNORE_KEYCHAIN=1, one key in this process's memory.
class KeychainDPoPKey final : public DPoPSigningKey {
public:
    static constexpr const char* tag = "varnoli-brindlex-dpop";

    // The stored key, or a new one when none is stored. A keyring that cannot be read is a failure,
    // never a reason to make a second key.
    static std::variant<std::shared_ptr<KeychainDPoPKey>, DPoPKeyError> loadOrCreate();
    // The stored key; none when there is none.
    static std::variant<std::optional<P256Key>, DPoPKeyError> find();
    // The process's one key in memory, made on first use.
    static std::variant<std::shared_ptr<KeychainDPoPKey>, DPoPKeyError> inMemoryKey();
    static std::variant<std::shared_ptr<KeychainDPoPKey>, DPoPKeyError> make(const P256Key& privateKey);
    // Deletes the stored key (in memory mode: forgets it); the error text when that failed.
    static std::optional<std::string> deleteFromKeychain();

    const std::string& publicX() const override { return publicX_; }
    const std::string& publicY() const override { return publicY_; }
    std::variant<std::string, DPoPKeyError> sign(std::string_view bytes) const override;

private:
    KeychainDPoPKey(P256Key key, std::string x, std::string y)
        : privateKey_(std::move(key)), publicX_(std::move(x)), publicY_(std::move(y)) {}
    P256Key privateKey_;
    std::string publicX_;
    std::string publicY_;
};

// A key that lives only in memory, for a request that needs a transport but proves nothing.
class SoftwareDPoPKey final : public DPoPSigningKey {
public:
    explicit SoftwareDPoPKey(P256Key key);
    // The coordinates of a 64-byte raw public key (X then Y).
    static std::pair<std::string, std::string> coordinates(std::string_view raw);
    const std::string& publicX() const override { return publicX_; }
    const std::string& publicY() const override { return publicY_; }
    std::variant<std::string, DPoPKeyError> sign(std::string_view bytes) const override;

private:
    P256Key privateKey_;
    std::string publicX_;
    std::string publicY_;
};

// Makes the proofs of one transport, and keeps the latest nonce each server handed out. A nonce
// is good only at the server that gave it (RFC 9449, sections 8.2 and 9): the token endpoint's
// never goes to the resource server, nor the other way round.
class DPoPProofSigner {
public:
    explicit DPoPProofSigner(std::shared_ptr<const DPoPSigningKey> key) : key(std::move(key)) {}

    // The signed proof (RFC 9449) for the request: "ath" only with an access token, "nonce" the
    // given one, else the latest of the URL's server, else none.
    std::variant<std::string, DPoPKeyError> proof(const std::string& method, const std::string& url,
                                                  const std::optional<std::string>& accessToken,
                                                  const std::optional<std::string>& nonce,
                                                  std::chrono::system_clock::time_point now, const std::string& jti);
    // Scheme, host, port and path of the URL as written; none without a scheme or a host.
    static std::optional<std::string> htu(const std::string& url);
    // The server a URL goes to, which a nonce is kept for: scheme and host in lower case and the
    // port, the scheme's own when none is written; none without a scheme or a host.
    static std::optional<std::string> server(const std::string& url);

    // Keeps the nonce that the server of the URL handed out, in memory only; an empty one is not kept.
    void rememberNonce(const std::string& url, const std::string& nonce);
    // The latest nonce of the URL's server; none before it handed one out.
    std::optional<std::string> latestNonce(const std::string& url) const;

    const std::shared_ptr<const DPoPSigningKey> key;

private:
    mutable std::mutex lock_;                             // guards latestNonces_
    std::map<std::string, std::string> latestNonces_;     // by server
};

}  // namespace varnoli
