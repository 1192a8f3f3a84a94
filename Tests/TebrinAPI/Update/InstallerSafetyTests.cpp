/*
 * Exercises the argument list of the installer helper and the gate that admits one installation at
 * a time. words and leavePairs produce a valid request of nine options with their values, eighteen
 * words in total; the tests reorder or damage it and look at what InstallerHelperRequest::parse
 * returns. The gate is a shared instance, so its test must give back what it acquires.
 */
#include "TebrinAPI/Update/InstallerSafety.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

const std::string nonce = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";

// Pair i lands in words 2i and 2i + 1, so the nonce, pair 8, has its value in word 17.
std::vector<std::string> words(std::vector<std::pair<std::string, std::string>> pairs) {
    std::vector<std::string> out;
    for (auto& [option, value] : pairs) {
        out.push_back(option);
        out.push_back(value);
    }
    return out;
}

// The tests address pairs by position, and arguments() writes this same order, so keep it. A "-"
// marks an absent value.
std::vector<std::pair<std::string, std::string>> leavePairs() {
    return {{"--pid", "1234"},    {"--new", "/p/.V.update/V"}, {"--target", "/p/V"}, {"--stage", "/p/.V.update"},
            {"--mount", "-"},     {"--image", "-"},            {"--device", "-"},    {"--cleanup", "leave"},
            {"--nonce", nonce}};
}

TEST(InstallerSafetyTests, RequestRoundTripsAndAcceptsAnyPairOrder) {
    auto request = InstallerHelperRequest::parse(words(leavePairs()));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->parentPID, 1234);
    EXPECT_FALSE(request->mountPath);
    EXPECT_EQ(request->arguments(), words(leavePairs()));
    auto reversed = leavePairs();
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(InstallerHelperRequest::parse(words(reversed)), request);

    InstallerHelperRequest eject = *request;
    eject.cleanup = InstallerCleanupOption::ejectAndTrash;
    eject.mountPath = "--nonce";  // a value that looks like an option is still a value
    eject.imagePath = "/i.squashfs";
    eject.deviceID = "0:55";
    EXPECT_EQ(InstallerHelperRequest::parse(eject.arguments()), eject);

    auto lower = leavePairs();
    // A nonce in lower case is accepted and comes back in upper case.
    lower[8].second = "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9";
    EXPECT_EQ(InstallerHelperRequest::parse(words(lower))->arguments()[17], nonce);
}

TEST(InstallerSafetyTests, RefusesEveryBrokenRule) {
    auto with = [](int index, std::string value) {
        auto pairs = leavePairs();
        pairs[index].second = std::move(value);
        return words(pairs);
    };
    auto base = words(leavePairs());
    // 2147483648 is one more than a signed 32-bit integer holds. Overwriting word 16 both repeats
    // --pid and removes --nonce.
    std::vector<std::pair<const char*, std::vector<std::string>>> cases = {
        {"17 words", std::vector<std::string>(base.begin(), base.end() - 1)},
        {"19 words", [&] { auto w = base; w.push_back("x"); return w; }()},
        {"repeated option", [&] { auto w = base; w[16] = "--pid"; return w; }()},
        {"unknown option", [&] { auto w = base; w[0] = "--PID"; return w; }()},
        {"empty value", with(1, "")},
        {"pid 1", with(0, "1")},
        {"pid -5", with(0, "-5")},
        {"pid too large", with(0, "2147483648")},
        {"pid with blank", with(0, " 12")},
        {"cleanup case", with(7, "Leave")},
        {"leave with a mount", with(4, "/media/x")},
        {"bad nonce", with(8, "not-a-uuid")},
    };
    for (auto& [name, w] : cases) EXPECT_FALSE(InstallerHelperRequest::parse(w)) << name;
    // A plus sign is allowed, and 2 is accepted where 1 is refused.
    EXPECT_EQ(InstallerHelperRequest::parse(with(0, "+2"))->parentPID, 2);
    auto eject = leavePairs();
    eject[7].second = "eject";
    eject[4].second = "/m";
    eject[5].second = "/i";
    EXPECT_FALSE(InstallerHelperRequest::parse(words(eject)));  // device still "-"
}

TEST(InstallerSafetyTests, GateLetsOneInstallationIn) {
    InstallerOperationGate& gate = InstallerOperationGate::shared();
    EXPECT_TRUE(gate.tryAcquire());
    // A second attempt is turned down at once; it does not wait.
    EXPECT_FALSE(gate.tryAcquire());
    gate.release();
    EXPECT_TRUE(gate.tryAcquire());
    // Leaves the shared gate open for whatever runs next in the process.
    gate.release();
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
