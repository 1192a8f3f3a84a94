#include "TebrinAPI/Foundations/Libcrypto.h"

#include <memory>
#include <stdexcept>

namespace varnoli::libcrypto {

const Library& library() {
    static const auto opened = dynamic::openTable<Library>("libcrypto.so.3", VARNOLI_LOOK_UP_ALL(VARNOLI_LIBCRYPTO_FUNCTIONS));
    if (!opened.table) throw std::runtime_error(opened.failure);
    return *opened.table;
}

Sha256::Sha256() {
    const Library& lib = library();
    context_ = lib.EVP_MD_CTX_new();
    if (!context_ || lib.EVP_DigestInit_ex(context_, lib.EVP_sha256(), nullptr) != 1) {
        lib.EVP_MD_CTX_free(context_);
        throw std::runtime_error("SHA-256 is not available");
    }
}

Sha256::~Sha256() { library().EVP_MD_CTX_free(context_); }

void Sha256::update(std::string_view bytes) {
    if (!bytes.empty()) library().EVP_DigestUpdate(context_, bytes.data(), bytes.size());
}

std::string Sha256::hexDigest() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    library().EVP_DigestFinal_ex(context_, digest.data(), &length);
    return lowerHex(digest.data(), length);
}

std::array<unsigned char, 32> sha256(std::string_view bytes) {
    const Library& lib = library();
    std::array<unsigned char, 32> digest{};
    unsigned int length = 0;
    if (lib.EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, lib.EVP_sha256(), nullptr) != 1 ||
        length != digest.size())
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
        hex.push_back(digits[bytes[i] >> 4]);
        hex.push_back(digits[bytes[i] & 0x0F]);
    }
    return hex;
}

bool verifyEd25519(std::string_view publicKey, std::string_view message, std::string_view signature) {
    if (publicKey.size() != 32 || signature.size() != 64) return false;
    const Library& lib = library();
    std::unique_ptr<EVP_PKEY, decltype(lib.EVP_PKEY_free)> key(
        lib.EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(publicKey.data()),
                                        publicKey.size()),
        lib.EVP_PKEY_free);
    if (!key) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(lib.EVP_MD_CTX_free)> context(lib.EVP_MD_CTX_new(), lib.EVP_MD_CTX_free);
    if (!context || lib.EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    return lib.EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                                reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

}  // namespace varnoli::libcrypto
