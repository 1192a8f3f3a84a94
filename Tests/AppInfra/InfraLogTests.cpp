/*
 * Checks that a message reaches a hook only while one is set.
 */
#include "AppInfra/Foundations/InfraLog.h"

#include <gtest/gtest.h>

#include <vector>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

TEST(InfraLog, MessagesGoToTheHookThatIsSetAndAreDroppedOtherwise) {
    std::vector<std::string> errors;
    InfraLog::error("before any hook");
    InfraLog::info("no info hook");
    InfraLog::setError([&](const std::string& message) { errors.push_back(message); });
    InfraLog::error("login item: failed");
    InfraLog::info("still no info hook");
    EXPECT_EQ(errors, std::vector<std::string>{"login item: failed"});
    // The hook holds a reference to the local vector, so it has to be removed before the test
    // ends.
    InfraLog::setError(nullptr);
    InfraLog::error("after removal");
    EXPECT_EQ(errors.size(), 1u);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
