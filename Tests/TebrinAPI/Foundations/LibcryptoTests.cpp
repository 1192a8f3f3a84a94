#include "TebrinAPI/Foundations/Libcrypto.h"

#include <gtest/gtest.h>

#include <string>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

// The published SHA-256 test vectors, whole and fed in uneven pieces (the content identifier of
// a large row is computed piece by piece).
TEST(Libcrypto, Sha256MatchesThePublishedVectors) {
    struct Case {
        std::string message;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.substr(0, 20));
        EXPECT_EQ(libcrypto::sha256Hex(c.message), c.digest);
        libcrypto::Sha256 running;
        for (size_t at = 0, piece = 1; at < c.message.size(); at += piece, piece = piece * 3 + 1)
            running.update(std::string_view(c.message).substr(at, piece));
        EXPECT_EQ(running.hexDigest(), c.digest);
    }
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
