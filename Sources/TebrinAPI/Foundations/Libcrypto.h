#pragma once
#include "Platform/linux/DynamicLibrary.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <array>
#include <string>
#include <string_view>

// OpenSSL's libcrypto is opened by the first digest, signature check or Base64 conversion, not by
// every start of the program and of each command: loading it resolves thousands of its symbols.
// Calls go through the table of the functions used.
namespace varnoli::libcrypto {

#define VARNOLI_LIBCRYPTO_FUNCTIONS(X) \
    X(EVP_DecodeBlock)                 \
    X(EVP_DigestVerify)                \
    X(EVP_DigestVerifyInit)            \
    X(EVP_EncodeBlock)                 \
    X(EVP_MD_CTX_free)                 \
    X(EVP_MD_CTX_new)                  \
    X(EVP_PKEY_free)                   \
    X(EVP_PKEY_new_raw_public_key)

// SHA-256 is computed by libcrypto's own SHA-256 functions, not through EVP: the first EVP digest
// sets up OpenSSL's providers and its table of every algorithm's names, which faults in about
// 2 MB of the library that a copy's content identifier never needs. Their declarations are marked
// deprecated, so the table spells their types out.
struct Library {
    VARNOLI_LIBCRYPTO_FUNCTIONS(VARNOLI_DYNAMIC_MEMBER)
    int (*SHA256_Init)(SHA256_CTX*) = nullptr;
    int (*SHA256_Update)(SHA256_CTX*, const void*, size_t) = nullptr;
    int (*SHA256_Final)(unsigned char*, SHA256_CTX*) = nullptr;
};

// The opened library; throws std::runtime_error with the reason when it cannot be opened or lacks
// a function (an installation without the package it depends on).
const Library& library();

// One running SHA-256 computation.
class Sha256 {
public:
    Sha256();  // throws std::runtime_error when SHA-256 is not available
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(std::string_view bytes);
    std::string hexDigest();  // once, at the end

private:
    SHA256_CTX context_{};
};

// The SHA-256 of the bytes, and the same as lower-case hexadecimal digits.
std::array<unsigned char, 32> sha256(std::string_view bytes);
std::string sha256Hex(std::string_view bytes);
std::string lowerHex(const unsigned char* bytes, size_t count);
// Whether the Ed25519 signature over the message is valid for the 32-byte public key.
bool verifyEd25519(std::string_view publicKey, std::string_view message, std::string_view signature);

}  // namespace varnoli::libcrypto
