#include "TebrinAPI/Control/LaunchArguments.h"

#include <gtest/gtest.h>

#include <ostream>

namespace varnoli {

// Readable failures: the case's index in LaunchMode::Value and its payload.
void PrintTo(const LaunchMode& mode, std::ostream* out) {
    *out << "case " << mode.value.index();
    std::visit(
        [out](const auto& m) {
            if constexpr (requires { m.word; }) *out << " word=" << m.word;
            if constexpr (requires { m.path; }) *out << " path=" << m.path;
            if constexpr (requires { m.mode; }) *out << " mode=" << m.mode;
            if constexpr (requires { m.seconds; }) *out << " seconds=" << m.seconds;
            if constexpr (requires { m.includeSecrets; }) *out << " includeSecrets=" << m.includeSecrets;
            if constexpr (requires { m.apply; }) *out << " apply=" << m.apply;
            if constexpr (requires { m.dryRun; }) *out << " dryRun=" << m.dryRun;
            if constexpr (requires { m.code; }) *out << " code=" << m.code.value_or("(none)");
            if constexpr (requires { m.words; })
                for (const auto& w : m.words) *out << " [" << w << "]";
        },
        mode.value);
}

namespace {
namespace VARNOLI_UNITY_ID {

using M = LaunchMode;
using Words = std::vector<std::string>;

struct Case {
    Words words;
    LaunchMode expected;
};

LaunchMode unknown(Words words) { return M::Unknown{std::move(words)}; }

TEST(LaunchArguments, EveryCommandWordAndItsRest) {
    const std::vector<Case> cases = {
        {{}, M::Daemon{}},
        {{"show"}, M::Client{"show"}},
        {{"search"}, M::Client{"search"}},
        {{"settings"}, M::Client{"settings"}},
        {{"migrate-store"}, M::MigrateStore{false}},
        {{"migrate-store", "--dry-run"}, M::MigrateStore{true}},
        {{"mcp"}, M::McpBridge{}},
        {{"pins", "export", "out.varnolipins"}, M::PinsExport{"out.varnolipins", false}},
        {{"pins", "export", "out.varnolipins", "--include-secrets"}, M::PinsExport{"out.varnolipins", true}},
        {{"pins", "import", "in.varnolipins"}, M::PinsImport{"in.varnolipins", false}},
        {{"pins", "import", "in.varnolipins", "--yes"}, M::PinsImport{"in.varnolipins", true}},
        {{"dictate-file", "a.wav"}, M::DictateFile{"a.wav", "fast"}},
        {{"dictate-file", "a.wav", "--mode", "translate"}, M::DictateFile{"a.wav", "translate"}},
        {{"dictate-file", "a.wav", "--mode", "format"}, M::DictateFile{"a.wav", "format"}},
        {{"dictate-file", "-a.wav"}, M::DictateFile{"-a.wav", "fast"}},
        {{"hud-demo"}, M::HudDemo{8}},
        {{"hud-demo", "2.5"}, M::HudDemo{2.5}},
        {{"hud-demo", "600"}, M::HudDemo{600}},
        {{"sticky-demo", "3"}, M::StickyDemo{3}},
        {{"readback-demo"}, M::ReadbackDemo{8}},
        {{"insert-demo", "1e1"}, M::InsertDemo{10}},
        {{"hotkeys", "0.5"}, M::Hotkeys{0.5}},
        {{"outcome-demo"}, M::OutcomeDemo{8}},
        {{"warmup-demo", "60"}, M::WarmUpDemo{60}},
        {{"input-source-demo"}, M::InputSourceDemo{}},
        {{"activation-demo"}, M::ActivationDemo{}},
        {{"log-demo"}, M::LogDemo{}},
        {{"drift-demo"}, M::DriftDemo{}},
        {{"permissions"}, M::Permissions{}},
        {{"languages"}, M::Languages{}},
        {{"languages", "ja"}, M::Languages{"ja"}},
        {{"languages", "xx"}, M::Languages{"xx"}},  // checked against the list by the command itself
        {{"installer-helper"}, M::InstallerHelper{}},
        {{"installer-helper", "--pid", "12"}, M::InstallerHelper{{"--pid", "12"}}},
        {{"-h"}, M::Help{}},
        {{"--help"}, M::Help{}},
        {{"--version"}, M::Version{}},
    };
    for (const auto& c : cases) EXPECT_EQ(LaunchArguments::parse(c.words), c.expected) << testing::PrintToString(c.words);
}

TEST(LaunchArguments, WordsThatFitNoRuleAreUnknownWithEveryWord) {
    const std::vector<Words> cases = {
        {"Show"},
        {"show", "now"},
        {"--version", "extra"},  // the exemption keeps it from reading as a launcher pair
        {"-h", "x"},
        {"help"},
        {"migrate-store", "--yes"},
        {"mcp", "x"},
        {"hud-demo", "0"},
        {"hud-demo", "600.5"},
        {"hud-demo", "-3"},
        {"hud-demo", "inf"},
        {"hud-demo", "nan"},
        {"hud-demo", "3s"},
        {"hud-demo", ""},
        {"hud-demo", "1", "2"},
        {"dictate-file"},
        {"dictate-file", "--mode", "format"},
        {"dictate-file", "a.wav", "--mode"},
        {"dictate-file", "a.wav", "--mode", "slow"},
        {"dictate-file", "a.wav", "format"},
        {"dictate-file", ""},
        {"pins", "export"},
        {"pins", "export", "--include-secrets", "out.varnolipins"},
        {"pins", "import", "in.varnolipins", "--include-secrets"},
        {"pins", "export", "out.varnolipins", "--yes"},
        {"pins", "export", "out", "--include-secrets", "x"},
        {"pins", "list", "out"},
        {"pins", "export", ""},
        {"languages", "-x"},
        {"languages", "ja", "en"},
        {"log-demo", "1"},
        {"-NSFoo"},           // odd count: no launcher pair
        {"-NSFoo", "-1"},     // a value that begins with "-"
        {"-", "x"},
    };
    for (const auto& words : cases) EXPECT_EQ(LaunchArguments::parse(words), unknown(words)) << testing::PrintToString(words);
}

// A known command's refusal says what is missing or wrong, then that command's usage alone;
// anything else names the words and gives the whole usage.
TEST(LaunchArguments, ARefusalSaysWhatIsWrongThenTheUsage) {
    const std::string dictate = "usage: varnoli dictate-file <path> [--mode fast|format|translate]";
    const std::string pins = "usage: varnoli pins export <file> [--include-secrets]\nusage: varnoli pins import <file> [--yes]";
    const struct {
        Words words;
        std::string problem, usage;
    } cases[] = {
        {{"dictate-file"}, "dictate-file needs the WAV file to recognise", dictate},
        {{"dictate-file", ""}, "dictate-file needs the WAV file to recognise", dictate},
        {{"dictate-file", "--mode", "format"}, "dictate-file needs the file before its options: --mode format", dictate},
        {{"dictate-file", "a.wav", "--mode"}, "--mode needs one of fast, format or translate", dictate},
        {{"dictate-file", "a.wav", "--mode", "weird"}, "dictate-file: unknown mode: weird (fast, format or translate)", dictate},
        {{"dictate-file", "a.wav", "format"}, "dictate-file: unknown option: format", dictate},
        {{"dictate-file", "a.wav", "--mode", "fast", "x"}, "dictate-file: too many words: a.wav --mode fast x", dictate},
        {{"pins"}, "pins needs export or import", pins},
        {{"pins", "list", "out"}, "pins: unknown subcommand: list (export or import)", pins},
        {{"pins", "export"}, "pins export needs the file to write", pins},
        {{"pins", "import", ""}, "pins import needs the file to read", pins},
        {{"pins", "export", "--include-secrets", "out"}, "pins export needs the file before its options: --include-secrets", pins},
        {{"pins", "export", "out", "--yes"}, "pins export: unknown option: --yes (only --include-secrets)", pins},
        {{"pins", "export", "out", "--include-secrets", "x"}, "pins export: too many words: export out --include-secrets x", pins},
        {{"pins", "import", "in", "--yes", "--yes"}, "pins import: too many words: import in --yes --yes", pins},
        {{"migrate-store", "--yes"}, "migrate-store: unknown option: --yes (only --dry-run)",
         "usage: varnoli migrate-store [--dry-run]"},
        {{"languages", "ja", "en"}, "languages takes one language code: ja en", "usage: varnoli languages [code]"},
        {{"hud-demo", "0"}, "hud-demo takes one number of seconds, more than 0 and at most 600: 0",
         "usage: varnoli hud-demo [seconds]"},
        {{"show", "now"}, "show takes nothing after it: now", "usage: varnoli show"},
        {{"--version", "x"}, "--version takes nothing after it: x", "usage: varnoli --version"},
        {{"-h", "x"}, "-h takes nothing after it: x", LaunchArguments::usage()},
        {{"Show"}, "unknown argument: Show", LaunchArguments::usage()},
        {{"bogus", "words"}, "unknown argument: bogus words", LaunchArguments::usage()},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(LaunchArguments::parse(c.words), unknown(c.words)) << testing::PrintToString(c.words);
        const LaunchArguments::Refusal refused = LaunchArguments::refusal(c.words);
        EXPECT_EQ(refused.problem, c.problem) << testing::PrintToString(c.words);
        EXPECT_EQ(refused.usage, c.usage) << testing::PrintToString(c.words);
    }
}

TEST(LaunchArguments, LauncherWordsAreDroppedAndLauncherPairsStartTheInstance) {
    EXPECT_EQ(LaunchArguments::parse({"-psn_0_12345"}), LaunchMode(M::Daemon{}));
    EXPECT_EQ(LaunchArguments::parse({"show", "-psn_0_1"}), LaunchMode(M::Client{"show"}));
    EXPECT_EQ(LaunchArguments::parse({"-NSDocumentRevisionsDebugMode", "YES"}), LaunchMode(M::Daemon{}));
    EXPECT_EQ(LaunchArguments::parse({"-AppleLanguages", "(ja)", "-Foo", "1"}), LaunchMode(M::Daemon{}));
    // The unknown words carry the list without the dropped word.
    EXPECT_EQ(LaunchArguments::parse({"-psn_1", "bogus", "x"}), unknown({"bogus", "x"}));
    // The installer's launch-at-login choice is for the running instance, never a command.
    EXPECT_EQ(LaunchArguments::parse({"--suite-launch-at-login=on"}), LaunchMode(M::Daemon{}));
    EXPECT_EQ(LaunchArguments::parse({"--suite-launch-at-login=off", "-psn_0_1"}), LaunchMode(M::Daemon{}));
    EXPECT_EQ(LaunchArguments::parse({"--suite-launch-at-login=maybe"}), unknown({"--suite-launch-at-login=maybe"}));
}

TEST(LaunchArguments, CocoaStyleArguments) {
    EXPECT_TRUE(LaunchArguments::isCocoaStyleArguments({"-a", "1", "-b", "two"}));
    EXPECT_FALSE(LaunchArguments::isCocoaStyleArguments({}));
    EXPECT_FALSE(LaunchArguments::isCocoaStyleArguments({"-a"}));
    EXPECT_FALSE(LaunchArguments::isCocoaStyleArguments({"-a", "-1"}));
    EXPECT_FALSE(LaunchArguments::isCocoaStyleArguments({"-", "1"}));
    EXPECT_FALSE(LaunchArguments::isCocoaStyleArguments({"a", "1"}));
    EXPECT_FALSE(LaunchArguments::isCocoaStyleArguments({"-a", "1", "b", "2"}));
}

TEST(LaunchArguments, UsageTexts) {
    EXPECT_EQ(LaunchArguments::usage(),
              "usage: varnoli [show | search | settings | migrate-store [--dry-run] | mcp | pins export <file> "
              "[--include-secrets] | pins import <file> [--yes] | dictate-file <path> [--mode fast|format|translate] "
              "| hud-demo [seconds] | sticky-demo [seconds] | readback-demo [seconds] | insert-demo [seconds] | "
              "outcome-demo [seconds] | warmup-demo [seconds] | input-source-demo | log-demo | drift-demo | hotkeys "
              "[seconds] | activation-demo | permissions | languages [code] | --version]");
    EXPECT_EQ(LaunchArguments::usage(false), LaunchArguments::usage());
    EXPECT_EQ(LaunchArguments::usage(true),
              "usage: varnoli [migrate-store [--dry-run] | dictate-file <path> [--mode fast|format] | hud-demo "
              "[seconds] | sticky-demo [seconds] | outcome-demo [seconds] | warmup-demo [seconds] | log-demo | "
              "drift-demo | hotkeys [seconds] | activation-demo | permissions | languages [code] | --version]");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
