/*
 * Checks random identifiers by their pattern and by the absence of repeats, random bytes by
 * looking at the end of a large buffer, and the digest and signature helpers against fixed inputs.
 */
#include "TebrinAPI/Foundations/Libcrypto.h"
#include "TebrinAPI/History/RandomUUID.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using testing::MatchesRegex;

// The fixed 4 opening the third group is the version, and 8, 9, a or b opening the fourth is the
// variant. randomUpperHex counts bytes, so 4 gives eight digits.
TEST(RandomUUID, TheFormsAreVersionFourWithTheirCaseAndNeverRepeat) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string lower = newUUID();
        EXPECT_THAT(lower, MatchesRegex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
        EXPECT_THAT(newUppercaseUUID(), MatchesRegex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}"));
        EXPECT_THAT(randomUpperHex(4), MatchesRegex("[0-9A-F]{8}"));
        seen.insert(lower);
    }
    // A set drops repeats, so 200 entries mean that no two identifiers were equal.
    EXPECT_EQ(seen.size(), 200u);
}

// A request larger than one read of the kernel's generator is filled to its end.
TEST(RandomUUID, FillRandomFillsTheWholeBuffer) {
    std::vector<unsigned char> bytes(1 << 20, 0);
    fillRandom(bytes.data(), bytes.size());
    // The buffer starts as zeros, so an unfilled end would show here; 64 random bytes that are all
    // zero are practically impossible.
    const auto tail = std::vector<unsigned char>(bytes.end() - 64, bytes.end());
    EXPECT_TRUE(std::any_of(tail.begin(), tail.end(), [](unsigned char b) { return b != 0; }));
}

TEST(Libcrypto, DigestsMatchTheStandardVectorsAndBadKeysNeverVerify) {
    EXPECT_EQ(libcrypto::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(libcrypto::sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    libcrypto::Sha256 hash;
    hash.update("a");
    hash.update("bc");
    EXPECT_EQ(hash.hexDigest(), libcrypto::sha256Hex("abc"));
    // A key has 32 bytes and a signature 64. The first two calls miss one of these lengths by a
    // byte; the third has both right and must still fail.
    EXPECT_FALSE(libcrypto::verifyEd25519(std::string(31, '\1'), "message", std::string(64, '\0')));
    EXPECT_FALSE(libcrypto::verifyEd25519(std::string(32, '\1'), "message", std::string(63, '\0')));
    EXPECT_FALSE(libcrypto::verifyEd25519(std::string(32, '\1'), "message", std::string(64, '\0')));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
