// The rules chain around a formatting the judge refuses, as a dictation in format mode runs it on
// this machine: the run's text rules, the judge (the drift guard with its harmless-difference retry,
// sentence keep, the safe-edit layer, the fallback clean-up) and the last layer, for a Japanese
// dictation of 2,000 characters and one of 40. Goals: 60 ms and 1 ms. And the safe-edit layer's
// edit script for 20,000 characters against an answer of 20,000 that shares none of them (goal: 1 s).
#include "tebrin/Dictation/Formatting/Formatter.h"
#include "tebrin/Dictation/Formatting/SafeEditLayer.h"
#include "tebrin/Dictation/Rules/TranscriptRules.h"
#include "tebrin/Dictation/Service/DictationRun.h"
#include "tebrin/Settings/Config.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace varnoli {
namespace {

// The chain's log lines go to a folder of the benchmark's own, not to the user's log.
const bool logElsewhere = [] {
    char folder[] = "/tmp/varnoli-formatting-bench-XXXXXX";
    if (::mkdtemp(folder)) ::setenv("VARNOLI_LOG_DIR", folder, 1);
    return true;
}();

const char* const sentences[] = {
    "今日は午前中に取引先との打ち合わせがあって新しい製品の説明をしました",
    "その後で社内の会議に出て来月の予算について担当者と細かく話し合いました",
    "午後は資料の作成に時間をかけて図表を何度も直しながら仕上げていきました",
    "新しいシステムの導入については現場の意見を聞きながら慎重に進める予定です",
    "来月の展示会に向けて準備を始めていますが人手が足りないのが悩みの種です",
};

// A spoken Japanese text of about `characters` characters, and a formatting of it the judge
// refuses: punctuated, with one sentence turned negative.
std::pair<std::string, std::string> dictation(size_t characters) {
    if (characters <= 40) return {"今日は資料を全部送ります。明日の会議は三時からです", "今日は、資料を全部送ります。明日の会議はありません。"};
    std::string spoken, formatted;
    for (size_t i = 0; spoken.size() < characters * 3; ++i) {
        const std::string sentence = "第" + std::to_string(i + 1) + "の件では" + sentences[i % 5];
        spoken += sentence + "。";
        formatted += (i == 7 ? std::string("明日の会議はありません") : sentence.substr(0, sentence.find("では") + 6) + "、" + sentence.substr(sentence.find("では") + 6)) + "。";
    }
    return {spoken, formatted};
}

void refusedFormattingChain(benchmark::State& state) {
    (void)logElsewhere;
    const auto [spoken, answer] = dictation(size_t(state.range(0)));
    Config config;
    config.spokenLanguage = "ja";
    StandardTranscriptRules rules;
    TranscriptPostProcessPlan plan;
    plan.shouldFormat = true;
    for (auto _ : state) {
        const std::string replaced = rules.spokenPunctuation(spoken);
        const Formatter::Judged judged =
            Formatter::judge(FormatOutcome::formatted(answer), replaced, false, true, "ja", false);
        DictationRun::Transcript transcript;
        transcript.recognized.text = spoken;
        transcript.replaced = replaced;
        transcript.processed = {judged.result.text, judged.result.warning, {}, {}, {}};
        benchmark::DoNotOptimize(DictationRun::lastLayer(DictationRun::Outcome::transcript(transcript), plan, config, "", rules));
    }
}
BENCHMARK(refusedFormattingChain)->Arg(2000)->Arg(40)->Unit(benchmark::kMillisecond);

void unrelatedAnswerLayered(benchmark::State& state) {
    std::string spoken, answer;
    for (int i = 0; i < 20000; ++i) {
        spoken += std::string("あいうえおかきくけこ").substr(size_t(i % 10) * 3, 3);
        answer += std::string("アイウエオカキクケコ").substr(size_t(i % 10) * 3, 3);
    }
    for (auto _ : state) benchmark::DoNotOptimize(SafeEditLayer::layered(spoken, answer, true));
}
BENCHMARK(unrelatedAnswerLayered)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace varnoli
