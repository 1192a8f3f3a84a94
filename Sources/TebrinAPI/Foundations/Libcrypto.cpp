/*
 * Opens libcrypto on first use and offers SHA-256, hexadecimal text and Ed25519 checks on top of
 * its function table. Everything that calls OpenSSL here gets the table from library(), so a
 * failed opening surfaces as an exception from there.
 */
#include "TebrinAPI/Foundations/Libcrypto.h"

#include <memory>
#include <stdexcept>

namespace varnoli::libcrypto {

const Library& library() {
    // Initialised once, even when several threads arrive together. A failed opening is kept too,
    // so later calls throw the same reason without another try.
    static const auto opened = dynamic::openTable<Library>("libcrypto.so.3", [](void* handle, Library& table) {
        // The look-up stands before "&& all" in the lines below so that it runs even when an
        // earlier one failed.
        bool all = VARNOLI_LOOK_UP_ALL(VARNOLI_LIBCRYPTO_FUNCTIONS)(handle, table);
        all = dynamic::lookUp(handle, "SHA256_Init", table.SHA256_Init) && all;
        all = dynamic::lookUp(handle, "SHA256_Update", table.SHA256_Update) && all;
        return dynamic::lookUp(handle, "SHA256_Final", table.SHA256_Final) && all;
    });
    if (!opened.table) throw std::runtime_error(opened.failure);
    return *opened.table;
}

Sha256::Sha256() {
    if (library().SHA256_Init(&context_) != 1) throw std::runtime_error("SHA-256 is not available");
}

void Sha256::update(std::string_view bytes) {
    // An empty view may hold a null pointer, and adding no bytes leaves the digest as it was.
    if (!bytes.empty()) library().SHA256_Update(&context_, bytes.data(), bytes.size());
}

std::string Sha256::hexDigest() {
    // Finishing consumes the running state, which is why the object gives one digest only.
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    library().SHA256_Final(digest.data(), &context_);
    return lowerHex(digest.data(), digest.size());
}

std::array<unsigned char, 32> sha256(std::string_view bytes) {
    const Library& lib = library();
    SHA256_CTX context{};
    std::array<unsigned char, 32> digest{};
    if (lib.SHA256_Init(&context) != 1 || lib.SHA256_Update(&context, bytes.data(), bytes.size()) != 1 ||
        lib.SHA256_Final(digest.data(), &context) != 1)
        throw std::runtime_error("SHA-256 is not available");
    return digest;
}

std::string sha256Hex(std::string_view bytes) {
    const auto digest = sha256(bytes);
    return lowerHex(digest.data(), digest.size());
}

std::string lowerHex(const unsigned char* bytes, size_t count) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        // High half first: the byte 0xA7 becomes "a7".
        hex.push_back(digits[bytes[i] >> 4]);
        hex.push_back(digits[bytes[i] & 0x0F]);
    }
    return hex;
}

bool verifyEd25519(std::string_view publicKey, std::string_view message, std::string_view signature) {
    // Both lengths are settled before OpenSSL sees the raw pointers.
    if (publicKey.size() != 32 || signature.size() != 64) return false;
    const Library& lib = library();
    std::unique_ptr<EVP_PKEY, decltype(lib.EVP_PKEY_free)> key(
        lib.EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(publicKey.data()),
                                        publicKey.size()),
        lib.EVP_PKEY_free);
    if (!key) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(lib.EVP_MD_CTX_free)> context(lib.EVP_MD_CTX_new(), lib.EVP_MD_CTX_free);
    // No digest is named because Ed25519 does its own hashing; OpenSSL expects null here.
    if (!context || lib.EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    // Only 1 means valid: a wrong signature gives 0 and other errors may be negative, so testing
    // for non-zero would accept an error.
    return lib.EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                                reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

}  // namespace varnoli::libcrypto
