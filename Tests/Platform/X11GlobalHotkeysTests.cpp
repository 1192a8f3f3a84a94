#include "Platform/GlobalHotkeys.h"
#include "Platform/fake/ManualMainQueue.h"
#include "Support/TestSupport.h"
#include "Support/Xvfb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using namespace std::chrono_literals;
using Edge = GlobalHotkeys::Edge;

constexpr uint32_t keyV = 9, keyK = 40, command = 0x100, shift = 0x200, option = 0x800;

struct Heard {
    uint32_t id;
    Edge edge;
    bool operator==(const Heard&) const = default;
};

class X11GlobalHotkeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::Xvfb::installed() || !test::programInstalled("xdotool")) GTEST_SKIP() << "Xvfb or xdotool missing";
        xvfb = std::make_unique<test::Xvfb>();
        ASSERT_TRUE(xvfb->running()) << xvfb->error();
        hotkeys = makeX11GlobalHotkeys(main);
        hotkeys->setHandler([this](uint32_t id, Edge edge) { heard.push_back({id, edge}); });
    }
    void TearDown() override {
        hotkeys.reset();
        xvfb.reset();
    }
    void key(const std::vector<std::string>& words) {
        std::vector<std::string> argv{*test::programPath("xdotool")};
        argv.insert(argv.end(), words.begin(), words.end());
        ASSERT_EQ(test::runProgram(argv).exitCode, 0);
    }
    bool hearAtLeast(size_t count) {
        return main.runUntil([&] { return heard.size() >= count; }, 5s);
    }

    std::unique_ptr<test::Xvfb> xvfb;
    ManualMainQueue main;
    std::unique_ptr<GlobalHotkeys> hotkeys;
    std::vector<Heard> heard;
};

TEST_F(X11GlobalHotkeysTest, AnAddedCombinationPressesAndReleasesWithAndWithoutNumLock) {
    ASSERT_EQ(hotkeys->add(7, keyV, command | shift), 0);
    key({"key", "ctrl+shift+v"});
    ASSERT_TRUE(hearAtLeast(2));
    EXPECT_EQ(heard, (std::vector<Heard>{{7, Edge::press}, {7, Edge::release}}));

    key({"key", "Num_Lock"});
    key({"key", "ctrl+shift+v"});
    ASSERT_TRUE(hearAtLeast(4));
    EXPECT_EQ(heard[2], (Heard{7, Edge::press}));
    key({"key", "Num_Lock"});
}

TEST_F(X11GlobalHotkeysTest, OtherModifiersDoNotFireAndARemovedCombinationIsFreeAgain) {
    ASSERT_EQ(hotkeys->add(1, keyK, option), 0);
    key({"key", "ctrl+k"});
    key({"key", "alt+shift+k"});
    hotkeys->remove(1);
    key({"key", "alt+k"});
    main.runUntil([] { return false; }, 300ms);
    EXPECT_TRUE(heard.empty());

    ASSERT_EQ(hotkeys->add(2, keyK, option), 0);
    key({"key", "alt+k"});
    ASSERT_TRUE(hearAtLeast(1));
    EXPECT_EQ(heard.front(), (Heard{2, Edge::press}));
}

TEST_F(X11GlobalHotkeysTest, ACombinationHeldElsewhereIsTaken) {
    // Another client of the same desktop grabs it first.
    std::unique_ptr<GlobalHotkeys> other = makeX11GlobalHotkeys(main);
    ASSERT_EQ(other->add(1, keyV, command | option), 0);
    EXPECT_EQ(hotkeys->add(1, keyV, command | option), GlobalHotkeys::takenStatus);
    // Once the other lets go, the combination can be had.
    other.reset();
    EXPECT_EQ(hotkeys->add(1, keyV, command | option), 0);
    // The same process asking twice under two ids is refused as well.
    EXPECT_EQ(hotkeys->add(2, keyV, command | option), GlobalHotkeys::takenStatus);
    EXPECT_EQ(hotkeys->add(3, 200, command), GlobalHotkeys::unknownKeyStatus);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
