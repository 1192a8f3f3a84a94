// Episodes, one log line per owner and gesture kind, the owner from the console
// users' records, and the user's message. This desktop's gate never blocks.
#include "tebrin/Dictation/Keys/SecureInputGate.h"

#include "tebrin/Settings/SettingsTestDomain.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using Gesture = SecureInputGate::Gesture;

TEST(SecureInputGate, LogsOncePerOwnerAndKindInAnEpisode) {
    // Both closures read these variables by reference, so the test changes what the gate sees by
    // assigning to them.
    bool on = true;
    SecureInputOwner owner{77, std::nullopt, "Terminal"};
    SecureInputGate gate([&] { return on; }, [&] { return owner; });
    ASSERT_TRUE(gate.isBlocking());
    auto first = gate.drop(Gesture::hold);
    EXPECT_EQ(first.logLine, "key monitor: hold ignored — secure keyboard entry is on (pid 77, Terminal)");
    EXPECT_EQ(first.owner, owner);
    auto second = gate.drop(Gesture::hold);
    // The log line is left out the second time, but the owner is still returned, so the caller can
    // tell the user about every dropped gesture.
    EXPECT_FALSE(second.logLine);
    EXPECT_EQ(second.owner, owner);
    // Each gesture kind has its own first line, even for the same owner.
    EXPECT_EQ(gate.drop(Gesture::doubleTap).logLine,
              "key monitor: double-tap ignored — secure keyboard entry is on (pid 77, Terminal)");
    EXPECT_FALSE(gate.drop(Gesture::doubleTap).logLine);

    // Another owner process starts afresh.
    owner = SecureInputOwner{78, "org.example.app", "App"};
    EXPECT_EQ(gate.drop(Gesture::hold).logLine, "key monitor: hold ignored — secure keyboard entry is on (pid 78, org.example.app)");
    // An unknown owner differs from a known one.
    owner = SecureInputOwner{};
    EXPECT_EQ(gate.drop(Gesture::hold).logLine, "key monitor: hold ignored — secure keyboard entry is on (owner unknown)");
    EXPECT_FALSE(gate.drop(Gesture::hold).logLine);

    // Off and on again: a new episode logs again.
    on = false;
    // The gate is asked while secure input is off, so that it can see the episode end and forget
    // what it has logged.
    EXPECT_FALSE(gate.isBlocking());
    on = true;
    EXPECT_TRUE(gate.isBlocking());
    EXPECT_TRUE(gate.drop(Gesture::hold).logLine);
}

// The first pass looks for a process among the records of the given user, the second takes one
// from any record.
TEST(SecureInputGate, TheOwnerComesFromTheCurrentUsersRecordsFirst) {
    auto records = nlohmann::json::parse(R"([
        {"kCGSSessionUserIDKey": 502, "kCGSSessionSecureInputPID": 900},
        {"kCGSSessionUserIDKey": 501},
        {}
    ])");
    EXPECT_EQ(SecureInputGate::secureInputPID(records, 501), 900);  // found on the second pass
    records[1]["kCGSSessionSecureInputPID"] = 321;
    // The user's own record now wins, although the one of user 502 still stands before it in the
    // list.
    EXPECT_EQ(SecureInputGate::secureInputPID(records, 501), 321);
    EXPECT_EQ(SecureInputGate::secureInputPID(records, 502), 900);
    // Zero, a negative number and a string are no process ids, so neither pass finds an owner.
    auto none = nlohmann::json::parse(R"([{"kCGSSessionUserIDKey": 501, "kCGSSessionSecureInputPID": 0},
                                          {"kCGSSessionSecureInputPID": -4}, {"kCGSSessionSecureInputPID": "12"}])");
    EXPECT_FALSE(SecureInputGate::secureInputPID(none, 501));
    // Something other than a list of records gives no owner instead of an error.
    EXPECT_FALSE(SecureInputGate::secureInputPID(nlohmann::json::object(), 501));
}

TEST(SecureInputGate, DescriptionsAndMessages) {
    test::SettingsTestDomain domain;
    EXPECT_EQ(SecureInputOwner{}.logDescription(), "owner unknown");
    EXPECT_EQ((SecureInputOwner{12, std::nullopt, std::nullopt}.logDescription()), "pid 12");
    EXPECT_EQ((SecureInputOwner{12, "a.b", "Name"}.logDescription()), "pid 12, a.b");
    EXPECT_EQ(SecureInputGate::userMessage(std::nullopt), "Secure keyboard entry is on — the voice key was ignored");
    // An empty name counts as none, or the message would name a blank application.
    EXPECT_EQ(SecureInputGate::userMessage(""), "Secure keyboard entry is on — the voice key was ignored");
    EXPECT_EQ(SecureInputGate::userMessage("Vault"), "Secure keyboard entry is on in Vault — the voice key was ignored");
}

TEST(SecureInputGate, ThisDesktopsGateNeverBlocksAndKnowsNoOwner) {
    SecureInputGate gate = SecureInputGate::desktop();
    EXPECT_FALSE(gate.isBlocking());
    // A drop can be asked for without a block; it then carries the empty owner.
    EXPECT_EQ(gate.drop(Gesture::hold).owner, SecureInputOwner{});
    EXPECT_EQ(SecureInputGate::currentOwner(), SecureInputOwner{});
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
