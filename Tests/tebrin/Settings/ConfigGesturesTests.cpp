#include "tebrin/Settings/Config.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
using Gesture = std::optional<std::pair<std::string, RecordPress>>;

TEST(ConfigGestures, OnlySingleKeysFormGestureIdentifiers) {
    EXPECT_EQ(Config::gestureID("fn", RecordPress::toggle), "fn:toggle");
    EXPECT_EQ(Config::gestureID("command_left", RecordPress::hold), "command_left:hold");
    EXPECT_EQ(Config::gestureID("fn_shift_left", RecordPress::hold), std::nullopt);
    EXPECT_EQ(Config::gestureID("ctrl+alt+t", RecordPress::toggle), std::nullopt);
    EXPECT_EQ(Config::gestureID("FN", RecordPress::toggle), std::nullopt);
    for (std::string_view key : Config::singleKeys)
        for (RecordPress press : allRecordPresses)
            EXPECT_EQ(Config::parseGestureID(*Config::gestureID(key, press)), (Gesture{{std::string(key), press}}));
}

TEST(ConfigGestures, ParsesExactlyOneKeyAndOnePress) {
    const std::pair<const char*, Gesture> cases[] = {
        {"fn:toggle", Gesture{{"fn", RecordPress::toggle}}},
        {"shift:hold", Gesture{{"shift", RecordPress::hold}}},
        {"fn:Toggle", std::nullopt},
        {"fn:toggle:x", std::nullopt},
        {"fn::toggle", std::nullopt},
        {"ctrl:hold", std::nullopt},
        {"fn_shift_left:hold", std::nullopt},
        {"fn", std::nullopt},
        {"fn: hold", std::nullopt},
        {" fn:hold", std::nullopt},
        {":hold", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [id, gesture] : cases) EXPECT_EQ(Config::parseGestureID(id), gesture) << id;
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
