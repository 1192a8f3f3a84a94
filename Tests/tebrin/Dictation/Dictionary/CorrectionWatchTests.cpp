// The correction watch against a scripted field: arming, the settled one-word correction, and every
// way a watch ends. The watch runs at a hundredth of its pace; the test waits for its log lines.
#include "tebrin/Dictation/Dictionary/CorrectionWatch.h"

#include "../../Settings/DictationTestHome.h"
#include "Platform/fake/FakeClock.h"
#include "Platform/fake/FakeFrontmostApplication.h"
#include "Platform/fake/ManualMainQueue.h"
#include "tebrin/Dictation/Insertion/InsertionText.h"
#include "tebrin/Settings/Config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
using Texts = std::vector<std::string>;

// One text field of the application with pid 42, read as the accessibility bus would.
struct ScriptedField final : Accessibility {
    std::mutex mutex;
    std::u16string value;
    AccessibleRange caret;
    bool answers = true, password = false, otherElement = false;
    std::shared_ptr<void> element = std::make_shared<int>(1), other = std::make_shared<int>(2);
    std::atomic<int> reads = 0;
    // The unit the field counts its own offsets in, and the longest stretch it was asked for.
    AccessibleTextUnit unit = AccessibleTextUnit::utf16;
    std::atomic<int64_t> longestRead = 0;

    // An offset of `value` in UTF-16 units in the field's own unit, and back.
    int64_t own(size_t units) const {
        if (unit == AccessibleTextUnit::utf16) return int64_t(units);
        int64_t characters = 0;
        for (size_t i = 0; i < units && i < value.size(); ++i) characters += !(value[i] >= 0xDC00 && value[i] < 0xE000);
        return characters;
    }
    size_t unitsAt(int64_t offset) const {
        if (unit == AccessibleTextUnit::utf16) return size_t(offset);
        size_t i = 0;
        for (int64_t seen = 0; seen < offset && i < value.size(); ++seen) i += (value[i] >= 0xD800 && value[i] < 0xDC00) ? 2 : 1;
        return i;
    }

    void set(const std::string& text, std::optional<int64_t> caretAt = std::nullopt) {
        std::lock_guard guard(mutex);
        value = InsertionText::utf16(text);
        caret = {caretAt.value_or(int64_t(value.size())), 0};
    }
    bool available() override { return true; }
    std::optional<AccessibleFocus> focusedElement(std::optional<int>, double, int& error) override {
        std::lock_guard guard(mutex);
        if (!answers) {
            error = accessibility_error::cannotComplete;
            return std::nullopt;
        }
        AccessibleFocus focus;
        focus.element = otherElement ? other : element;
        focus.pid = 42;
        focus.password = password;
        return focus;
    }
    AccessibleText readText(const AccessibleFocus&) override { return {}; }
    std::optional<AccessibleRange> selectedRange(const AccessibleFocus&) override {
        std::lock_guard guard(mutex);
        return caret;
    }
    AccessibleTextUnit textUnit() const override { return unit; }
    std::optional<int64_t> characterCount(const AccessibleFocus&, double) override {
        std::lock_guard guard(mutex);
        if (!answers) return std::nullopt;
        return own(value.size());
    }
    std::optional<AccessibleRange> ownSelectedRange(const AccessibleFocus&) override {
        std::lock_guard guard(mutex);
        const int64_t from = own(size_t(caret.location));
        return AccessibleRange{from, own(size_t(caret.location + caret.length)) - from};
    }
    std::optional<std::string> ownTextInRange(const AccessibleFocus& focus, AccessibleRange range) override {
        {
            std::lock_guard guard(mutex);
            longestRead = std::max<int64_t>(longestRead, range.length);
            const size_t from = unitsAt(range.location);
            range = {int64_t(from), int64_t(unitsAt(range.location + range.length) - from)};
        }
        return textInRange(focus, range);
    }
    std::optional<std::string> textInRange(const AccessibleFocus& focus, AccessibleRange range) override {
        std::lock_guard guard(mutex);
        ++reads;
        if (!answers || focus.password || range.location + range.length > int64_t(value.size())) return std::nullopt;
        return InsertionText::utf8(value.substr(size_t(range.location), size_t(range.length)));
    }
    std::optional<Rect> boundsForRange(const AccessibleFocus&, AccessibleRange) override { return std::nullopt; }
    int readApplicationRoles(int, double) override { return 0; }
};

// One watch; the log lines it reads are those written since it was made (a test process keeps
// one log, in the folder of its first home).
struct WatchBench {
    test::DictationTestHome& home;
    size_t firstLine = home.logLines().size();
    ScriptedField field;
    FakeFrontmostApplication frontmost;
    ManualMainQueue main;
    FakeClock clock;
    std::atomic<bool> learn = true;
    std::shared_ptr<CorrectionWatch> watch = std::make_shared<CorrectionWatch>(CorrectionWatch::Environment{
        field, frontmost, main, clock, [this] { return learn.load(); }, 0.01});
    std::vector<CorrectionWatch::Detected> detected;

    explicit WatchBench(test::DictationTestHome& h) : home(h) {
        watch->onChange = [this](const CorrectionWatch::Detected& d) { detected.push_back(d); };
    }
    ~WatchBench() { watch->shutdown(); }

    CorrectionWatch::Request request(const std::string& final) { return {final, final, "ja", 42, std::string("zenity")}; }
    Texts lines() const {
        Texts all = home.logLines();
        return Texts(all.begin() + std::ptrdiff_t(std::min(firstLine, all.size())), all.end());
    }
    bool logged(const std::string& line) {
        const Texts since = lines();
        return std::find(since.begin(), since.end(), "[INFO] correction watch: " + line) != since.end();
    }
    bool waitFor(const std::string& line) {
        return main.runUntil([&] { return logged(line); }, std::chrono::seconds(20));
    }
    // A field that holds 今日は晴天です with the caret after it, typed and watched.
    bool armedOnFirstSentence() {
        field.set("今日は晴天です");
        watch->arm(request("今日は晴天です"));
        return waitFor("armed (7 units pasted, zenity)");
    }
};

TEST(CorrectionWatch, ASettledOneWordCorrectionReachesOnChange) {
    test::DictationTestHome home;
    WatchBench bench(home);
    const std::string said = "資料の構成をお願いします";
    bench.field.set("前置き。" + said);
    bench.watch->arm(bench.request(said));
    ASSERT_TRUE(bench.waitFor("armed (12 units pasted, zenity)"));
    bench.field.set("前置き。資料の構");  // an edit under way is not judged
    bench.field.set("前置き。資料の校正をお願いします");
    ASSERT_TRUE(bench.main.runUntil([&] { return !bench.detected.empty(); }, std::chrono::seconds(20)));
    EXPECT_EQ(bench.detected[0].change, (CorrectionDiff::Change{"構成", "校正"}));
    EXPECT_EQ(bench.detected[0].request, bench.request(said));
    EXPECT_TRUE(bench.watch->isActive());  // the receiver decides whether it ends
}

TEST(CorrectionWatch, AHugeFieldIsReadOnlyAroundTheStretch) {
    // Over a megabyte before the stretch, half of its characters beyond the Basic Multilingual
    // Plane: in characters (the accessibility bus's unit) and in UTF-16 units the offsets differ.
    std::string before;
    for (int i = 0; i < (1 << 18); ++i) before += "a😀";
    const std::string said = "資料の構成をお願いします";
    test::DictationTestHome home;
    for (AccessibleTextUnit unit : {AccessibleTextUnit::utf16, AccessibleTextUnit::character}) {
        SCOPED_TRACE(int(unit));
        WatchBench bench(home);
        bench.field.unit = unit;
        bench.field.set(before + said);
        bench.watch->arm(bench.request(said));
        ASSERT_TRUE(bench.waitFor("armed (12 units pasted, zenity)"));
        bench.field.set(before + "資料の校正をお願いします");
        ASSERT_TRUE(bench.main.runUntil([&] { return !bench.detected.empty(); }, std::chrono::seconds(20)));
        EXPECT_EQ(bench.detected[0].change, (CorrectionDiff::Change{"構成", "校正"}));
        // The stretch and at most 64 units on either side: never the field before it.
        EXPECT_GT(bench.field.longestRead, 0);
        EXPECT_LE(bench.field.longestRead, 12 + 2 * 64);
    }
}

TEST(CorrectionWatch, ARejectedEditIsLoggedAndTheWatchGoesOn) {
    test::DictationTestHome home;
    WatchBench bench(home);
    ASSERT_TRUE(bench.armedOnFirstSentence());
    bench.field.set("今日はとても晴天です");
    ASSERT_TRUE(bench.waitFor("no offer (insertionOrDeletion)"));
    bench.field.set("今日は青天です");
    ASSERT_TRUE(bench.main.runUntil([&] { return !bench.detected.empty(); }, std::chrono::seconds(20)));
    EXPECT_EQ(bench.detected[0].change, (CorrectionDiff::Change{"晴天", "青天"}));
}

TEST(CorrectionWatch, ArmingGivesUpAtOnceOrAfterThreeLooks) {
    test::DictationTestHome home;
    {
        WatchBench bench(home);
        bench.field.set("今日は晴天です", 2);
        bench.watch->arm(bench.request("今日は晴天です"));
        ASSERT_TRUE(bench.waitFor("not armed (span out of range, zenity)"));
        EXPECT_FALSE(bench.watch->isActive());
    }
    {
        WatchBench bench(home);
        bench.field.set("違う文です");
        bench.watch->arm(bench.request("今日は晴天です"));
        ASSERT_TRUE(bench.waitFor("not armed (span out of range, zenity)") ||
                    bench.waitFor("not armed (span does not read back, zenity)"));
    }
    {
        WatchBench bench(home);  // the line breaks typed came out as spaces: still the same text
        bench.field.set("一行目 二行目");
        bench.watch->arm(bench.request("一行目\n二行目"));
        ASSERT_TRUE(bench.waitFor("armed (7 units pasted, zenity)"));
    }
    {
        WatchBench bench(home);
        bench.field.set("secret");
        bench.field.password = true;
        bench.watch->arm(bench.request("secret"));
        ASSERT_TRUE(bench.waitFor("not armed (password field, zenity)"));
        EXPECT_EQ(bench.field.reads, 0);
    }
}

TEST(CorrectionWatch, EveryEndingIsLoggedOnce) {
    const struct {
        const char* reason;
        std::function<void(WatchBench&)> cause;
    } endings[] = {
        {"focus changed", [](WatchBench& b) { std::lock_guard g(b.field.mutex); b.field.otherElement = true; }},
        {"accessibility errors", [](WatchBench& b) { std::lock_guard g(b.field.mutex); b.field.answers = false; }},
        {"span lost", [](WatchBench& b) { b.field.set("まったく別の文章になった"); }},
        {"turned off", [](WatchBench& b) { b.learn = false; }},
        {"timed out", [](WatchBench& b) { b.clock.advance(30); }},
        {"app changed", [](WatchBench& b) { b.frontmost.activate(FrontApplication{std::string("Other"), std::string("other"), 7}); }},
        {"replaced by a new dictation", [](WatchBench& b) { b.watch->arm(b.request("資料")); }},
    };
    test::DictationTestHome home;
    for (const auto& ending : endings) {
        WatchBench bench(home);
        ASSERT_TRUE(bench.armedOnFirstSentence()) << ending.reason;
        ending.cause(bench);
        ASSERT_TRUE(bench.waitFor("stopped (" + std::string(ending.reason) + ")")) << ending.reason;
        if (std::string(ending.reason) != "replaced by a new dictation") {
            EXPECT_FALSE(bench.watch->isActive());
        }
        const Texts lines = bench.lines();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("stopped (") != std::string::npos; }), 1);
    }
}

TEST(CorrectionWatch, AFinishedWatchReportsNothingMore) {
    test::DictationTestHome home;
    WatchBench bench(home);
    ASSERT_TRUE(bench.armedOnFirstSentence());
    bench.watch->finish();
    bench.field.set("今日は青天です");
    bench.frontmost.activate(FrontApplication{std::string("Other"), std::string("other"), 7});
    const int before = bench.field.reads;
    bench.main.runUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_TRUE(bench.detected.empty());
    EXPECT_EQ(bench.field.reads, before);
    EXPECT_FALSE(bench.logged("stopped (app changed)"));
    EXPECT_EQ(bench.frontmost.observerCount(), 0u);
}

TEST(CorrectionWatch, SkipsTerminalsPasswordManagersRemoteDesktopsAndExcludedApps) {
    Config config;
    const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
        {std::string("jp.varnoli.app"), std::string("own window")},
        {std::string("com.apple.Terminal"), std::string("terminal")},
        {std::string("org.gnome.Terminal"), std::string("terminal")},
        {std::string("XTerm"), std::string("terminal")},
        {std::string("org.keepassxc.KeePassXC"), std::string("password manager")},
        {std::string("com.bitwarden.desktop"), std::string("password manager")},
        {std::string("org.remmina.Remmina"), std::string("remote desktop")},
        {std::string("com.teamviewer.TeamViewer"), std::string("remote desktop")},
        {std::string("zenity"), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [id, reason] : cases) EXPECT_EQ(CorrectionWatch::skipReason(id, config), reason) << id.value_or("none");
    config.ignoredApps = {"gedit"};
    EXPECT_EQ(CorrectionWatch::skipReason(std::string("gedit"), config), "excluded app");
    config.ignoreAllAppsExceptListed = true;
    EXPECT_EQ(CorrectionWatch::skipReason(std::string("gedit"), config), std::nullopt);
    EXPECT_EQ(CorrectionWatch::skipReason(std::nullopt, config), "excluded app");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
