// One tick of the correction watch, its text work only (the accessibility queries aside): finding a
// typed stretch of 2,000 characters in what was read of a 20,000-character field, the settle rule,
// and judging the settled edit, in which the user replaced one word. Goal: under 1 ms. The window
// case is what the watch reads (the stretch and 64 units a side); the whole-field case is the most
// a tick could be given.
#include "tebrin/Dictation/Dictionary/CorrectionDiff.h"
#include "tebrin/Dictation/Insertion/InsertionText.h"

#include <benchmark/benchmark.h>

#include <string>

namespace varnoli {
namespace {

struct Field {
    std::string typed, window, whole;
    int64_t startInWindow = 0, startInWhole = 0;
};

const Field& field() {
    static const Field made = [] {
        const std::string sentence = "本日の会議では来期の予算と人員の配置について話し合い、";  // 26 characters
        std::string typed;
        for (int i = 0; InsertionText::characterCount(typed) < 2000; ++i)
            typed += sentence.substr(0, sentence.size()) + std::to_string(i % 10);
        std::string around;
        for (int i = 0; InsertionText::characterCount(around) < 9000; ++i) around += "前後の文章がここに続きます。";
        Field f;
        f.typed = typed;
        // The user corrected 予算 to 予定 in the middle of the typed stretch.
        std::string corrected = typed;
        const size_t middle = corrected.find("予算", corrected.size() / 2);
        corrected.replace(middle, std::string("予算").size(), "予定");
        const std::u16string before = InsertionText::utf16(around);
        f.whole = around + corrected + around;
        f.startInWhole = int64_t(before.size());
        f.window = InsertionText::utf8(before.substr(before.size() - 64)) + corrected +
                   InsertionText::utf8(before.substr(0, 64));
        f.startInWindow = 64;
        return f;
    }();
    return made;
}

void tick(benchmark::State& state, const std::string& window, int64_t start) {
    const Field& f = field();
    for (auto _ : state) {
        CorrectionDiff::Settle settle;
        std::optional<CorrectionDiff::Range> found;
        std::optional<std::string> settled;
        for (int reading = 0; reading < 2; ++reading) {  // the edit is judged at its second reading
            found = CorrectionDiff::locate(f.typed, window, start, 0);
            const std::string current =
                InsertionText::utf8(InsertionText::utf16(window).substr(size_t(found->location), size_t(found->length)));
            settled = settle.observe(current, f.typed);
        }
        benchmark::DoNotOptimize(CorrectionDiff::change(f.typed, *settled));
    }
}

void BM_TickOverTheWindowRead(benchmark::State& state) { tick(state, field().window, field().startInWindow); }
void BM_TickOverTheWholeField(benchmark::State& state) { tick(state, field().whole, field().startInWhole); }

BENCHMARK(BM_TickOverTheWindowRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TickOverTheWholeField)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace varnoli
