#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

typedef struct evp_pkey_st EVP_PKEY;

namespace varnoli {

// What a key operation made: its bytes, or why it failed.
struct P256Bytes {
    std::optional<std::string> bytes;
    std::string error;  // when there are no bytes
};

// An elliptic-curve private key on P-256, held in this process (OpenSSL's libcrypto, opened by the
// first use). Failures come back as OpenSSL's own description.
class P256Key {
public:
    // A new random key.
    static std::variant<P256Key, std::string> generate();
    // A key from its PKCS#8 PEM text; any other curve or kind of key is refused.
    static std::variant<P256Key, std::string> fromPem(const std::string& pem);

    // The PKCS#8 PEM text of the private key.
    P256Bytes pem() const;
    // The public point in the uncompressed X9.63 form (0x04, X, Y: 65 bytes).
    P256Bytes publicPoint() const;
    // The DER-encoded ECDSA signature over the SHA-256 of the bytes.
    P256Bytes signDer(std::string_view bytes) const;

private:
    explicit P256Key(std::shared_ptr<EVP_PKEY> key) : key_(std::move(key)) {}
    std::shared_ptr<EVP_PKEY> key_;
};

namespace P256 {
// A DER ECDSA signature as the raw form R then S, 32 bytes each; none when it is no such signature.
std::optional<std::string> rawSignature(std::string_view der);
// Bytes from the system's secure random source.
std::string randomBytes(size_t count);
}  // namespace P256

}  // namespace varnoli
