#include "tebrin/Popup/ClipboardAppConflict.h"

#include "Platform/fake/FakeFrontmostApplication.h"
#include "Platform/fake/ManualMainQueue.h"
#include "Support/TestSupport.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Popup/TarnavelleHandOver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using ::testing::HasSubstr;
using ::testing::Not;

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

class ClipboardAppConflictTest : public testing::Test {
protected:
    std::string log() const {
        appLog().flush();
        return test::readFile(logs_ / "Varnoli.log");
    }
    // Answers every alert with `answer` and keeps what was shown.
    ClipboardAppConflict::Presenter answering(int answer) {
        return [this, answer](const ClipboardAppConflict::Alert& alert) {
            shown_.push_back(alert);
            return answer;
        };
    }
    ClipboardAppConflict::Terminator terminating() {
        return [this](const RunningApplication& app) {
            terminated_.push_back(app.pid);
            return app.pid != 202;  // one of them refuses
        };
    }

    test::TempDir logs_;
    test::ScopedEnv logDir_{"VARNOLI_LOG_DIR", logs_.path().string()};
    ClipboardAppConflict::Flags flags_;
    std::vector<ClipboardAppConflict::Alert> shown_;
    std::vector<int> terminated_;
};

TEST_F(ClipboardAppConflictTest, RunningPredecessorsAreNamedOnceAndQuitOnRequest) {
    // Nothing of the maker's runs: no alert, and a later call can still warn.
    std::vector<RunningApplication> running = {{7, "org.gnome.gedit", "Text Editor", "/usr/bin/gedit"},
                                               {8, std::nullopt, std::nullopt, "/usr/bin/x"}};
    ClipboardAppConflict::warnAboutRunningPredecessors(running, answering(0), terminating(), flags_);
    EXPECT_TRUE(shown_.empty());
    EXPECT_FALSE(flags_.didWarnAboutPredecessors);

    // Upper case counts; the alert names the first match, "quit" asks both, in order.
    running.push_back({201, "COM.Tebrin.App", "Tebrin", "/opt/tebrin/tebrin"});
    running.push_back({202, "com.tamo.sorven-clip", std::nullopt, "/opt/sorven/sorven-clip"});
    ClipboardAppConflict::warnAboutRunningPredecessors(running, answering(0), terminating(), flags_);
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_THAT(shown_[0].message, HasSubstr("Tebrin"));
    EXPECT_THAT(shown_[0].buttons.at(0), HasSubstr("Tebrin"));
    EXPECT_EQ(shown_[0].buttons.size(), 2u);
    EXPECT_EQ(terminated_, (std::vector<int>{201, 202}));
    const std::string lines = log();
    EXPECT_THAT(lines, HasSubstr("conflict: COM.Tebrin.App [201] is running and may answer the history shortcut too"));
    EXPECT_THAT(lines, HasSubstr("conflict: asked COM.Tebrin.App [201] to quit (true)"));
    EXPECT_THAT(lines, HasSubstr("conflict: asked com.tamo.sorven-clip [202] to quit (false)"));

    // Once per run, even with new matches.
    running.push_back({203, "com.tebrin.app", std::nullopt, "/opt/tebrin/tebrin"});
    ClipboardAppConflict::warnAboutRunningPredecessors(running, answering(0), terminating(), flags_);
    EXPECT_EQ(shown_.size(), 1u);
    EXPECT_EQ(terminated_.size(), 2u);
}

TEST_F(ClipboardAppConflictTest, KeepingThePredecessorQuitsNothing) {
    ClipboardAppConflict::warnAboutRunningPredecessors({{301, "com.tamo.sorven-clip", std::nullopt, "/x"}}, answering(1),
                                                       terminating(), flags_);
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_THAT(shown_[0].message, HasSubstr("com.tamo.sorven-clip"));  // no name: the identifier
    EXPECT_TRUE(terminated_.empty());
    EXPECT_THAT(log(), HasSubstr("conflict: left com.tamo.sorven-clip running"));
    EXPECT_THAT(log(), Not(HasSubstr("conflict: asked")));
}

TEST_F(ClipboardAppConflictTest, TheThiefIsAnotherLiveApplicationThanTheTarget) {
    FakeFrontmostApplication frontmost;
    const int parent = int(::getppid());  // a live process that is not this one
    const FrontApplication target{"Editor", "org.gnome.gedit", 999999, {}, {}};
    const FrontApplication other{"Terminal", "org.gnome.Terminal", parent, {}, {}};
    struct Case {
        std::optional<FrontApplication> focused;
        std::optional<FrontApplication> target;
        bool thief;
    };
    const std::vector<Case> cases = {
        {other, target, true},
        {other, std::nullopt, true},
        {FrontApplication{"?", std::nullopt, parent, {}, {}}, target, true},  // no identifier of its own
        {std::nullopt, target, false},                                          // nothing active
        {FrontApplication{"Editor", "org.gnome.gedit", parent, {}, {}}, target, false},  // the target's app
        {FrontApplication{"Editor", "org.gnome.gedit", 999999, {}, {}}, target, false},  // the target itself
        {FrontApplication{"Varnoli", "jp.varnoli.app", int(::getpid()), {}, {}}, target, false},
        {FrontApplication{"Gone", "gone", 0x3ffffff0, {}, {}}, target, false},  // no such process
        {FrontApplication{"?", "x", std::nullopt, {}, {}}, target, false},      // no process named
    };
    for (const Case& c : cases) {
        frontmost.set(c.focused);
        auto thief = ClipboardAppConflict::focusThief(c.target, frontmost);
        EXPECT_EQ(thief.has_value(), c.thief) << (c.focused ? c.focused->identifier.value_or("?") : "none");
        if (c.thief && thief) {
            EXPECT_EQ(thief, c.focused);
        }
    }
}

TEST_F(ClipboardAppConflictTest, AStolenFocusIsLoggedEachTimeAndExplainedOnce) {
    int opened = 0;
    const FrontApplication thief{"Grabber", "com.example.grabber", 4242, {}, {}};
    ClipboardAppConflict::reportStolenFocus(thief, [&] { ++opened; }, answering(0), flags_);
    ClipboardAppConflict::reportStolenFocus(thief, [&] { ++opened; }, answering(0), flags_);
    EXPECT_EQ(count(log(), "conflict: com.example.grabber [4242] took the keyboard right after the Popup opened"), 2u);
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_THAT(shown_[0].informativeText, HasSubstr("Grabber"));
    EXPECT_EQ(opened, 1);
}

TEST(TarnavelleHandOver, IsAvailableWhileAnApplicationOpensItsScheme) {
    test::TempDir data;
    test::ScopedEnv home("XDG_DATA_HOME", data.path().string());
    test::ScopedEnv dirs("XDG_DATA_DIRS", (data / "none").string());
    EXPECT_EQ(std::string(TarnavelleHandOver::url), "tarnavelle://quick-access?from=varnoli");
    EXPECT_FALSE(TarnavelleHandOver::isAvailable()(TarnavelleHandOver::url));
    std::filesystem::create_directories(data / "applications");
    test::writeFile(data / "applications" / "com.tamo.tarnavelle.desktop",
                    "[Desktop Entry]\nType=Application\nName=Tarnavelle\nExec=tarnavelle %u\n"
                    "MimeType=text/plain;x-scheme-handler/tarnavelle;\n");
    EXPECT_TRUE(TarnavelleHandOver::isAvailable()(TarnavelleHandOver::url));
    EXPECT_FALSE(TarnavelleHandOver::isAvailable()("other://x"));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
