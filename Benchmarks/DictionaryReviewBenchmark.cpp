// The dictionary review over a dictionary of 2,000 rows (and 10,000): the dictionary pane runs it
// again after every edit, so it must not be felt. Goal: under 50 ms for 2,000 rows. The rows are
// what a user's dictionary holds: rules from a misheard kana spelling to a word, hints, a few
// repeated rows and kana twins, rules that rewrite part of another spelling.
#include "tebrin/Dictation/Dictionary/DictionaryReview.h"

#include <benchmark/benchmark.h>

#include <string>

namespace varnoli {
namespace {

DictionaryDocument dictionary(int rows) {
    const std::string kana[] = {"あ", "い", "う", "え", "お", "か", "き", "く", "け", "こ", "さ", "し", "す", "せ", "そ"};
    DictionaryDocument document;
    document.comments = {"# words"};
    for (int i = 0; int(document.entries.size()) < rows; ++i) {
        std::string misheard;
        for (int k = i; k > 0 || misheard.empty(); k /= 15) misheard += kana[k % 15];
        const std::string word = "Word" + std::to_string(i);
        switch (i % 10) {
        case 0: document.entries.push_back({word, "", true}); break;                       // a hint
        case 1: document.entries.push_back({word, misheard, true});                        // a repeated row
                document.entries.push_back({word, misheard, true}); break;
        case 2: document.entries.push_back({word, "ン" + misheard, true}); break;         // a kana twin below
        case 3: document.entries.push_back({word + "X", "ん" + misheard, true}); break;
        case 4: document.entries.push_back({"Big" + word, word, true}); break;             // rewrites a spelling
        default: document.entries.push_back({word, misheard + "ー", true}); break;
        }
    }
    document.entries.resize(size_t(rows));
    return document;
}

void review(benchmark::State& state) {
    const DictionaryDocument document = dictionary(int(state.range(0)));
    size_t found = 0;
    for (auto _ : state) {
        const auto findings = DictionaryReview::findings(document, {"。", "、"});
        found = findings.size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["findings"] = double(found);
}
BENCHMARK(review)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace varnoli
