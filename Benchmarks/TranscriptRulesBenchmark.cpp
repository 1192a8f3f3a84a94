// The transcript rules as one dictation meets them, over a Japanese transcript of 2,000 and of
// 20,000 characters: the dictation run's rules (the replacer of the shipped dictionary and 500 more
// rows as the program keeps it between dictations, spoken punctuation, circled numbers), the
// platform recogniser's Japanese mends (with a second reading for its broken amounts) and the last
// layer. The goal: all of them together under 2 ms for 2,000 characters and under 20 ms for 20,000.
// The first dictation after the dictionary changed also builds its replacer (AfterDictionaryEdit).
#include "tebrin/Dictation/Common/SplitText.h"
#include "tebrin/Dictation/Dictionary/DefaultDictionaryDocument.h"
#include "tebrin/Dictation/Dictionary/DictionaryDocument.h"
#include "tebrin/Dictation/Dictionary/DictionaryDocument.h"
#include "tebrin/Dictation/Rules/AmountRegroup.h"
#include "tebrin/Dictation/Rules/CircledNumbers.h"
#include "tebrin/Dictation/Rules/EnoughNotTenMinutes.h"
#include "tebrin/Dictation/Rules/FinalParticleKeep.h"
#include "tebrin/Dictation/Rules/LoneWordFullStop.h"
#include "tebrin/Dictation/Rules/MixedNumerals.h"
#include "tebrin/Dictation/Rules/PauseFullStop.h"
#include "tebrin/Dictation/Rules/Replacer.h"
#include "tebrin/Dictation/Rules/ReplacerCache.h"
#include "tebrin/Dictation/Rules/RunOnSentence.h"
#include "tebrin/Dictation/Rules/SpokenPunctuation.h"
#include "tebrin/Dictation/Rules/VagueAmount.h"

#include <benchmark/benchmark.h>

namespace varnoli {
namespace {

// About 80 characters of dictation with something for every rule to do.
const char* const sentence =
    "うぶんとぅのサーバーでえーと、設定を確認しますかハテナ まるいち、まるにを確認して料金は1,0000円と"
    "三千500円です明日は10分に理解できるかな。そうです。ね数00人が来たよ。";

// The sentence repeated to `characters` characters.
std::string transcriptOf(size_t characters) {
    std::string text;
    while (SplitText(text).size() < characters) text += sentence;
    return text;
}

std::vector<Replacer::Rule> dictionaryRules() {
    std::vector<Replacer::Rule> rules = DefaultResources::dictionaryDocument().replacerRules();
    const char* const heads[] = {"ア", "カ", "サ", "タ", "ナ", "ハ", "マ", "ヤ", "ラ", "ワ"};
    for (int i = 0; i < 500; ++i)
        rules.push_back({std::string(heads[i % 10]) + "ードワード" + std::to_string(i), "Word" + std::to_string(i)});
    return rules;
}

// As a run of the program does it: the dictionary's replacer comes from the replacers kept between
// dictations, which compares the rules with those it was built from.
std::string dictationRules(ReplacerCache& replacers, const std::vector<Replacer::Rule>& rules,
                           const std::string& recognized) {
    const Replacer replacer = replacers.replacer("ja", rules);
    std::string text = SpokenPunctuation::apply(replacer.apply(recognized));
    return CircledNumbers::mend(text, [] { return std::optional<std::string>("①"); }).text;
}

// The recogniser's Japanese mends in their order; the second reading is the first with its broken
// amounts well grouped.
std::string recognizerChain(const std::string& first, const std::string& second) {
    std::string text = AmountRegroup::tightenJapaneseSpacing(first);
    text = PauseFullStop::mend(RunOnSentence::mend(text).text).text;
    if (AmountRegroup::brokenCount(text) > 0)
        text = AmountRegroup::repair(text, AmountRegroup::tightenJapaneseSpacing(second)).text;
    text = VagueAmount::mend(MixedNumerals::mend(text).text).text;
    return EnoughNotTenMinutes::mend(text).text;
}

std::string lastLayer(const std::string& formatted, const std::string& spoken) {
    std::string text = FinalParticleKeep::restored(formatted, spoken).text;
    return LoneWordFullStop::afterFormatting(text, spoken, false).text;
}

void BM_DictationRules(benchmark::State& state) {
    const auto rules = dictionaryRules();
    ReplacerCache replacers;
    const std::string text = transcriptOf(size_t(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(dictationRules(replacers, rules, text));
}
BENCHMARK(BM_DictationRules)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_RecognizerChain(benchmark::State& state) {
    const std::string first = transcriptOf(size_t(state.range(0)));
    std::string second = first;
    for (size_t at; (at = second.find("1,0000")) != std::string::npos;) second.replace(at, 6, "10,000");
    for (auto _ : state) benchmark::DoNotOptimize(recognizerChain(first, second));
}
BENCHMARK(BM_RecognizerChain)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_LastLayer(benchmark::State& state) {
    const std::string spoken = transcriptOf(size_t(state.range(0)));
    std::string formatted = spoken;
    for (size_t at; (at = formatted.find("来たよ。")) != std::string::npos;) formatted.replace(at, 12, "来ました。");
    for (auto _ : state) benchmark::DoNotOptimize(lastLayer(formatted, spoken));
}
BENCHMARK(BM_LastLayer)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

// One dictation's whole chain, from the platform recogniser's text to the text typed.
std::string wholeChain(ReplacerCache& replacers, const std::vector<Replacer::Rule>& rules, const std::string& first) {
    const std::string recognized = recognizerChain(first, first);
    const std::string replaced = dictationRules(replacers, rules, recognized);
    return lastLayer(replaced, replaced);
}

void BM_AllTogether(benchmark::State& state) {
    const auto rules = dictionaryRules();
    ReplacerCache replacers;
    const std::string first = transcriptOf(size_t(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(wholeChain(replacers, rules, first));
}
BENCHMARK(BM_AllTogether)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_AllTogetherAfterDictionaryEdit(benchmark::State& state) {
    const auto rules = dictionaryRules();
    const std::string first = transcriptOf(size_t(state.range(0)));
    for (auto _ : state) {
        ReplacerCache replacers;
        benchmark::DoNotOptimize(wholeChain(replacers, rules, first));
    }
}
BENCHMARK(BM_AllTogetherAfterDictionaryEdit)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace varnoli
