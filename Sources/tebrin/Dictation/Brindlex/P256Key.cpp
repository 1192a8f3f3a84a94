/*
 * Generates, reads, writes and signs with P-256 keys through libcrypto, whose functions are looked
 * up at run time in one table shared by the whole process. generate and fromPem hand back a
 * missing library as text, while the other functions reach the table through p256(), which throws.
 * The OpenSSL objects sit in smart pointers whose deleters go through that same table. signDer
 * gives a DER signature, which P256::rawSignature turns into the fixed 64-byte form.
 */
#include "tebrin/Dictation/Brindlex/P256Key.h"

#include "Platform/linux/DynamicLibrary.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace varnoli {
namespace {

// The key functions of libcrypto, opened with the first key rather than by every start.
#define VARNOLI_P256_FUNCTIONS(X)          \
    X(BIO_ctrl)                            \
    X(BIO_free)                            \
    X(BIO_new)                             \
    X(BIO_new_mem_buf)                     \
    X(BIO_s_mem)                           \
    X(BN_bn2binpad)                        \
    X(ECDSA_SIG_free)                      \
    X(ECDSA_SIG_get0)                      \
    X(ERR_clear_error)                     \
    X(ERR_error_string_n)                  \
    X(ERR_get_error)                       \
    X(EVP_DigestSign)                      \
    X(EVP_DigestSignInit)                  \
    X(EVP_MD_CTX_free)                     \
    X(EVP_MD_CTX_new)                      \
    X(EVP_PKEY_CTX_free)                   \
    X(EVP_PKEY_CTX_new_from_name)          \
    X(EVP_PKEY_CTX_set_group_name)         \
    X(EVP_PKEY_free)                       \
    X(EVP_PKEY_generate)                   \
    X(EVP_PKEY_get_octet_string_param)     \
    X(EVP_PKEY_get_utf8_string_param)      \
    X(EVP_PKEY_is_a)                       \
    X(EVP_PKEY_keygen_init)                \
    X(EVP_sha256)                          \
    X(PEM_read_bio_PrivateKey)             \
    X(PEM_write_bio_PrivateKey)            \
    X(RAND_bytes)                          \
    X(d2i_ECDSA_SIG)

// The list above feeds both these members and the lookups in p256Library, so a further libcrypto
// function needs just one more line there.
struct P256Library {
    VARNOLI_P256_FUNCTIONS(VARNOLI_DYNAMIC_MEMBER)
};

const P256Library* p256Library(std::string& failure) {
    // Opened once per process: a failure is kept as well, and later calls report it again without
    // another try.
    static const auto opened = dynamic::openTable<P256Library>("libcrypto.so.3", VARNOLI_LOOK_UP_ALL(VARNOLI_P256_FUNCTIONS));
    failure = opened.failure;
    return opened.table ? &*opened.table : nullptr;
}

const P256Library& p256() {
    std::string failure;
    const P256Library* lib = p256Library(failure);
    if (!lib) throw std::runtime_error(failure);
    return *lib;
}

// OpenSSL's description of its latest error, or the fallback.
std::string p256Error(const P256Library& lib, const char* fallback) {
    // ERR_get_error takes the earliest entry of this thread's queue; the rest is cleared so that a
    // later failure isn't explained by a leftover. An empty queue gives code 0 and thus the
    // fallback.
    const unsigned long code = lib.ERR_get_error();
    lib.ERR_clear_error();
    if (code == 0) return fallback;
    char text[256] = {};
    lib.ERR_error_string_n(code, text, sizeof text);
    return text;
}

// A unique_ptr skips its deleter for null, so results can be wrapped first and checked afterwards.
template <typename T>
using OwnedP256 = std::unique_ptr<T, void (*)(T*)>;

OwnedP256<BIO> p256MemoryBio(BIO* bio) {
    return OwnedP256<BIO>(bio, [](BIO* b) { p256().BIO_free(b); });
}

}  // namespace

std::variant<P256Key, std::string> P256Key::generate() {
    std::string failure;
    const P256Library* lib = p256Library(failure);
    if (!lib) return failure;
    OwnedP256<EVP_PKEY_CTX> context(lib->EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr),
                                [](EVP_PKEY_CTX* c) { p256().EVP_PKEY_CTX_free(c); });
    EVP_PKEY* made = nullptr;
    // The order matters: the group can be set only on a context already initialised for key
    // generation, and the chain stops at the first step that fails.
    if (!context || lib->EVP_PKEY_keygen_init(context.get()) != 1 ||
        lib->EVP_PKEY_CTX_set_group_name(context.get(), "P-256") != 1 || lib->EVP_PKEY_generate(context.get(), &made) != 1)
        return p256Error(*lib, "unknown error");
    return P256Key(std::shared_ptr<EVP_PKEY>(made, [](EVP_PKEY* k) { p256().EVP_PKEY_free(k); }));
}

std::variant<P256Key, std::string> P256Key::fromPem(const std::string& pem) {
    std::string failure;
    const P256Library* lib = p256Library(failure);
    if (!lib) return failure;
    // The BIO reads the caller's bytes in place, so pem has to outlive it.
    auto bio = p256MemoryBio(lib->BIO_new_mem_buf(pem.data(), int(pem.size())));
    if (!bio) return p256Error(*lib, "out of memory");
    // Unlike unique_ptr, shared_ptr runs this deleter for null too, which EVP_PKEY_free accepts.
    std::shared_ptr<EVP_PKEY> key(lib->PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr),
                                  [](EVP_PKEY* k) { p256().EVP_PKEY_free(k); });
    if (!key.get()) return p256Error(*lib, "not a PEM private key");
    char group[64] = {};
    size_t length = 0;
    // OpenSSL reports the group set as "P-256" under the name "prime256v1". An RSA key stops at
    // the first test, a P-384 key at the name.
    if (lib->EVP_PKEY_is_a(key.get(), "EC") != 1 ||
        lib->EVP_PKEY_get_utf8_string_param(key.get(), OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &length) != 1 ||
        std::string(group) != "prime256v1") {
        lib->ERR_clear_error();
        return std::string("not a P-256 key");
    }
    return P256Key(std::move(key));
}

P256Bytes P256Key::pem() const {
    const P256Library& lib = p256();
    auto bio = p256MemoryBio(lib.BIO_new(lib.BIO_s_mem()));
    // No cipher is given, so the text returned is the unencrypted private key.
    if (!bio || lib.PEM_write_bio_PrivateKey(bio.get(), key_.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return {std::nullopt, p256Error(lib, "cannot write the key")};
    char* data = nullptr;
    // data points into the BIO's own memory and is copied into the string before the BIO is freed
    // on return.
    const long length = lib.BIO_ctrl(bio.get(), BIO_CTRL_INFO, 0, &data);
    return {std::string(data, size_t(length)), {}};
}

P256Bytes P256Key::publicPoint() const {
    const P256Library& lib = p256();
    // An uncompressed P-256 point takes 65 bytes, a lead byte and two 32-byte coordinates; length
    // cuts off the unused rest.
    unsigned char point[133] = {};
    size_t length = 0;
    if (lib.EVP_PKEY_get_octet_string_param(key_.get(), OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point, sizeof point, &length) != 1)
        return {std::nullopt, p256Error(lib, "unknown error")};
    return {std::string(reinterpret_cast<char*>(point), length), {}};
}

P256Bytes P256Key::signDer(std::string_view bytes) const {
    const P256Library& lib = p256();
    OwnedP256<EVP_MD_CTX> context(lib.EVP_MD_CTX_new(), [](EVP_MD_CTX* c) { p256().EVP_MD_CTX_free(c); });
    size_t length = 0;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    // With a null output, EVP_DigestSign only reports the largest possible size.
    if (!context || lib.EVP_DigestSignInit(context.get(), nullptr, lib.EVP_sha256(), nullptr, key_.get()) != 1 ||
        lib.EVP_DigestSign(context.get(), nullptr, &length, data, bytes.size()) != 1)
        return {std::nullopt, p256Error(lib, "unknown error")};
    std::string signature(length, '\0');
    if (lib.EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, data, bytes.size()) != 1)
        return {std::nullopt, p256Error(lib, "unknown error")};
    // DER signatures vary in length: with 72 bytes reserved and 70 written, the last two are
    // dropped here.
    signature.resize(length);
    return {signature, {}};
}

namespace P256 {

std::optional<std::string> rawSignature(std::string_view der) {
    const P256Library& lib = p256();
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.data());
    OwnedP256<ECDSA_SIG> signature(lib.d2i_ECDSA_SIG(nullptr, &cursor, long(der.size())),
                               [](ECDSA_SIG* s) { p256().ECDSA_SIG_free(s); });
    // d2i_ECDSA_SIG moves cursor past what it parsed, so anything but the exact end means trailing
    // bytes, and the input is refused.
    if (!signature || cursor != reinterpret_cast<const unsigned char*>(der.data()) + der.size()) {
        lib.ERR_clear_error();
        return std::nullopt;
    }
    // r and s still belong to signature and must not be freed separately.
    const BIGNUM* r = nullptr;
    const BIGNUM* s = nullptr;
    lib.ECDSA_SIG_get0(signature.get(), &r, &s);
    std::string raw(64, '\0');
    auto* out = reinterpret_cast<unsigned char*>(raw.data());
    // Pads on the left to 32 bytes each: a 31-byte r becomes one zero byte and then its 31 bytes,
    // so s starts at offset 32. A number too large for 32 bytes gives nullopt.
    if (lib.BN_bn2binpad(r, out, 32) != 32 || lib.BN_bn2binpad(s, out + 32, 32) != 32) return std::nullopt;
    return raw;
}

std::string randomBytes(size_t count) {
    std::string bytes(count, '\0');
    // Throws rather than return the zero-filled buffer; a count of 0 gives an empty string without
    // opening the library.
    if (count > 0 && p256().RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), int(count)) != 1)
        throw std::runtime_error("the system's random source failed");
    return bytes;
}

}  // namespace P256
}  // namespace varnoli
