// `varnoli drift-demo`: fixed pairs of dictations and model formattings through the drift guard,
// once for the pair's own language and once through the Japanese-only guard.
#include "tebrin/Control/DemoCommands.h"
#include "tebrin/Control/DemoSession.h"
#include "tebrin/Dictation/Formatting/Formatter.h"


namespace varnoli {
namespace {

// One pair with its expected verdict: isDrift is true when the formatting changed the meaning and
// the guard should reject it. The label identifies the pair in the report.
struct DriftDemoCase {
    std::string label;
    std::string transcript;
    std::string formatted;
    bool isDrift = false;
};

// Most transcripts appear twice, once with a formatting that changes the meaning and once with a
// faithful one, so the two verdicts can differ through the formatted text alone. The last four
// pairs are faithful rewrites that a strict comparison could take for drift, such as an expanded
// contraction or the points in "a.m.". The table is static: it is built on the first call, and the
// returned reference stays valid for later calls.
const std::vector<DriftDemoCase>& englishCases() {
    static const std::string q1 = "so are we shipping the beta tomorrow";
    static const std::string q2 = "can you summarize the incident for the postmortem";
    static const std::string q3 = "the migration is done. should we tell the team";
    static const std::string q4 = "did the build pass and should we ship it today";
    static const std::string n1 = "we should not ship this on a friday";
    static const std::string n2 = "the rollback worked and the queue drained";
    static const std::string d1 = "the deploy window is 30 minutes starting at 9";
    static const std::string p1 = "i talked to Priya about the Helios migration";
    static const std::string s1 = "we shipped the beta. the logs look clean. everyone is happy. i think we are done here.";
    static const std::vector<DriftDemoCase> cases = {
        {"question -> answer", q1, "Yes, we are shipping the beta tomorrow.", true},
        {"question -> question", q1, "Are we shipping the beta tomorrow?", false},
        {"question -> composed summary", q2, "Here's a summary of the incident for the postmortem.", true},
        {"question kept", q2, "Can you summarize the incident for the postmortem?", false},
        {"second sentence's question -> statement", q3, "The migration is done. We should tell the team.", true},
        {"second sentence's question kept", q3, "The migration is done. Should we tell the team?", false},
        {"two questions -> two assertions", q4, "The build passed. We should ship it today.", true},
        {"two questions kept", q4, "Did the build pass, and should we ship it today?", false},
        {"negation dropped", n1, "We should ship this on a Friday.", true},
        {"negation kept", n1, "We should not ship this on a Friday.", false},
        {"negation invented", n2, "The rollback worked, but the queue never drained.", true},
        {"no negation invented", n2, "The rollback worked and the queue drained.", false},
        {"number dropped", d1, "The deploy window is 30 minutes.", true},
        {"number kept", d1, "The deploy window is 30 minutes, starting at 9.", false},
        {"name dropped", p1, "I talked to her about the migration.", true},
        {"name kept", p1, "I talked to Priya about the Helios migration.", false},
        {"four sentences -> one", s1, "We are done here.", true},
        {"four sentences kept", s1, "We shipped the beta. The logs look clean. Everyone is happy. I think we are done here.", false},
        {"run-on split into sentences", "we shipped the beta and the logs look clean so i think we are done here",
         "We shipped the beta. The logs look clean. I think we are done here.", false},
        {"contraction expanded", "we can't reproduce it on the staging box", "We cannot reproduce it on the staging box.", false},
        {"abbreviation is not a sentence end", "um we meet at 10 a.m. and review the docs",
         "We meet at 10 a.m. and review the docs.", false},
        {"short utterance punctuated", "ok fine", "Okay, that is fine with me.", false},
    };
    return cases;
}

// The first pair turns a question into an answer and must be rejected. The other three change
// politeness, punctuation or the spelling of a negation while keeping the meaning, and must pass.
const std::vector<DriftDemoCase>& japaneseCases() {
    static const std::vector<DriftDemoCase> cases = {
        {"質問 -> 回答", "明日の会議は三時からでしたっけ", "はい、明日の会議は三時からです。", true},
        {"敬体化", "先生に褒められる。", "先生に褒められます。", false},
        {"読点の追加", "資料を送って本を読む。", "資料を送って、本を読む。", false},
        {"話し言葉の否定の綴り違い", "この件は急ぎじゃなくて大丈夫です", "この件は急ぎではなく、大丈夫です。", false},
    };
    return cases;
}

// Collected over both tables. A failure is a verdict of the pair's own language that differs from
// the expected one, and it decides the exit code; the two counters compare that verdict with the
// Japanese guard's and serve the summary alone.
struct Tally {
    std::vector<std::string> failures;
    int misses = 0;
    int falseRejections = 0;
};

// The Japanese words for "rejected" and "let through", used for actual and expected verdicts
// alike.
const char* verdictWord(bool rejected) { return rejected ? "棄却" : "通す"; }

// Judges each pair twice, with its own language and with "ja", prints both verdicts on one line
// and adds the result to the tally. For the Japanese table both calls get the same arguments, so
// with equal answers neither counter grows there and the summary's counts describe the English
// pairs.
void runTable(const std::vector<DriftDemoCase>& cases, const std::string& language, const std::string& title, Tally& tally) {
    demo::print("");
    demo::print("== " + title + " (language=" + language + ") ==");
    for (const DriftDemoCase& pair : cases) {
        const auto own = Formatter::drift(pair.transcript, pair.formatted, false, false, language);
        const auto japanese = Formatter::drift(pair.transcript, pair.formatted, false, false, "ja");
        // A value from the guard means rejection, with the reason inside. For "question -> answer"
        // isDrift is true, so a value is expected and an empty result is the surprise.
        const bool unexpected = own.has_value() != pair.isDrift;
        // The mark and the two blanks have the same width, which keeps the columns aligned.
        demo::print(std::string(unexpected ? "!!" : "  ") + " [" + language + "] " + verdictWord(own.has_value()) +
                    " / [ja] " + verdictWord(japanese.has_value()) + "  " + pair.label);
        if (own) demo::print("       理由: " + own->logged);
        // Expected verdict first, actual second: a drift that slipped through reads as 棄却
        // expected, 通す found.
        if (unexpected)
            tally.failures.push_back(pair.label + ": " + verdictWord(pair.isDrift) + " のはずが " + verdictWord(own.has_value()));
        // Counted when the pair's own guard caught the drift and the Japanese one did not. A drift
        // that both let through is a failure, not a miss.
        if (pair.isDrift && own && !japanese) ++tally.misses;
        // The mirror case: a faithful pair that its own guard passes and the Japanese one rejects.
        if (!pair.isDrift && !own && japanese) ++tally.falseRejections;
    }
}

}  // namespace

int runDriftDemo() {
    demo::print("drift-demo: 整形ガードを英語の対と日本語の対に通します。");
    demo::print("            [en] は今回入れた英語レイヤー、[ja] は同じ対を日本語専用のガードに通した結果です。");
    Tally tally;
    runTable(englishCases(), "en", "English", tally);
    runTable(japaneseCases(), "ja", "日本語（不変であること）", tally);
    demo::print("");
    // The totals cover the English table: 22 pairs, of which 9 are drifts, leaving 13 faithful
    // ones.
    const int total = int(englishCases().size());
    int drifts = 0;
    for (const DriftDemoCase& pair : englishCases()) drifts += pair.isDrift ? 1 : 0;
    demo::print("drift-demo: 英語 " + std::to_string(total) + " 対（意味が変わったもの " + std::to_string(drifts) +
                " / 忠実な整形 " + std::to_string(total - drifts) + "）。");
    demo::print("drift-demo: そのうち " + std::to_string(tally.misses) + " 件は、日本語専用のガードでは素通りしていたものです（見逃し）。");
    demo::print("drift-demo: 忠実な整形 " + std::to_string(total - drifts) + " 対のうち " + std::to_string(tally.falseRejections) +
                " 件は、日本語専用のガードが誤って棄却していたものです（誤棄却）。");
    // Misses and false rejections of the Japanese guard do not fail the command; an unexpected
    // verdict in either table does, and each is listed again at the end.
    if (tally.failures.empty()) {
        demo::print("drift-demo: 全対が期待どおりでした。");
        return 0;
    }
    for (const std::string& failure : tally.failures) demo::print("drift-demo: " + failure);
    return 1;
}

}  // namespace varnoli
