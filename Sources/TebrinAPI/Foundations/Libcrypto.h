#pragma once
#include "Platform/linux/DynamicLibrary.h"

#include <openssl/evp.h>

#include <array>
#include <string>
#include <string_view>

// OpenSSL's libcrypto is opened by the first digest, signature check or Base64 conversion, not by
// every start of the program and of each command: loading it resolves thousands of its symbols.
// Calls go through the table of the functions used.
namespace varnoli::libcrypto {

#define VARNOLI_LIBCRYPTO_FUNCTIONS(X) \
    X(EVP_DecodeBlock)                 \
    X(EVP_Digest)                      \
    X(EVP_DigestFinal_ex)              \
    X(EVP_DigestInit_ex)               \
    X(EVP_DigestUpdate)                \
    X(EVP_DigestVerify)                \
    X(EVP_DigestVerifyInit)            \
    X(EVP_EncodeBlock)                 \
    X(EVP_MD_CTX_free)                 \
    X(EVP_MD_CTX_new)                  \
    X(EVP_PKEY_free)                   \
    X(EVP_PKEY_new_raw_public_key)     \
    X(EVP_sha256)

struct Library {
    VARNOLI_LIBCRYPTO_FUNCTIONS(VARNOLI_DYNAMIC_MEMBER)
};

// The opened library; throws std::runtime_error with the reason when it cannot be opened or lacks
// a function (an installation without the package it depends on).
const Library& library();

// One running SHA-256 computation.
class Sha256 {
public:
    Sha256();  // throws std::runtime_error when SHA-256 is not available
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(std::string_view bytes);
    std::string hexDigest();  // once, at the end

private:
    EVP_MD_CTX* context_ = nullptr;
};

// The SHA-256 of the bytes, and the same as lower-case hexadecimal digits.
std::array<unsigned char, 32> sha256(std::string_view bytes);
std::string sha256Hex(std::string_view bytes);
std::string lowerHex(const unsigned char* bytes, size_t count);
// Whether the Ed25519 signature over the message is valid for the 32-byte public key.
bool verifyEd25519(std::string_view publicKey, std::string_view message, std::string_view signature);

}  // namespace varnoli::libcrypto
