#include "TebrinAPI/API/RevealGate.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using Outcome = RevealGate::PassOutcome;

TEST(RevealGate, APassServesOneFetchOfTheSameContent) {
    RevealGate gate;
    gate.issuePass("u", "sha256:a", 100);
    EXPECT_TRUE(gate.hasPass("u", 159.9));
    EXPECT_EQ(gate.consumePass("u", "sha256:a", 159.9), Outcome::granted);
    EXPECT_EQ(gate.consumePass("u", "sha256:a", 159.9), Outcome::missing);

    gate.issuePass("u", "sha256:a", 100);
    EXPECT_FALSE(gate.hasPass("u", 160));
    EXPECT_EQ(gate.consumePass("u", "sha256:a", 160), Outcome::expired);
    EXPECT_EQ(gate.consumePass("u", "sha256:a", 100), Outcome::missing);  // removed by the expired look-up

    gate.issuePass("u", "sha256:a", 100);
    EXPECT_EQ(gate.consumePass("u", "sha256:b", 101), Outcome::entryChanged);
    EXPECT_EQ(gate.consumePass("u", "sha256:a", 101), Outcome::missing);
}

TEST(RevealGate, ARefusalCoolsDownForTenSeconds) {
    RevealGate gate;
    EXPECT_FALSE(gate.isDenyCooling("u", 0));
    gate.recordDeny("u", 50);
    EXPECT_TRUE(gate.isDenyCooling("u", 59.99));
    EXPECT_FALSE(gate.isDenyCooling("other", 55));
    EXPECT_FALSE(gate.isDenyCooling("u", 60));
    EXPECT_FALSE(gate.isDenyCooling("u", 55));  // the passed cool-down was removed
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
