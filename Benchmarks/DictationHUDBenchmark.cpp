// The listening panel's text fitting: the tail of a long live text that fits two lines of the
// panel's 388-point text width, measured with the listening attributes as every live update does
// (goal: a 10,000-character text in under 2 ms), with and without the recording dot after it; and,
// the reference, one measurement of the whole text, which the fitting avoids. Qt's offscreen
// platform stands in for the screen.
#include "tebrin/Dictation/HUD/ui/ListeningHUDLayout.h"
#include "tebrin/Dictation/HUD/ui/PreviewHUD.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace varnoli {
namespace {

QApplication& hudApplication() {
    static int argc = 1;
    static char name[] = "DictationHUDBenchmark";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QApplication(argc, argv);
    }();
    return *app;
}

std::u32string liveText(size_t characters) {
    std::u32string text;
    const std::u32string words[] = {U"please ", U"write ", U"this ", U"sentence ", U"down ", U"for ", U"me "};
    for (size_t i = 0; text.size() < characters; ++i) text += words[i % 7];
    text.resize(characters);
    return text;
}

constexpr double panelTextWidth = 440 - 2 * 24 - 4;

void BM_FitTail(benchmark::State& state) {
    hudApplication();
    const std::u32string text = liveText(size_t(state.range(0)));
    const bool trailer = state.range(1) != 0;
    for (auto _ : state) benchmark::DoNotOptimize(PreviewHUD::fittedTail(text, panelTextWidth, 1, trailer));
    state.SetLabel(trailer ? "recording dot" : "no dot");
}
BENCHMARK(BM_FitTail)->Args({10000, 1})->Args({10000, 0})->Args({100000, 1})->Args({200, 1})->Unit(benchmark::kMicrosecond);

// The reference: one layout of the whole 10,000 characters.
void BM_MeasureWholeText(benchmark::State& state) {
    hudApplication();
    const QString text = QString::fromStdU32String(liveText(10000));
    const auto attributes = ListeningHUDLayout::textAttributes(1);
    for (auto _ : state) benchmark::DoNotOptimize(ListeningHUDLayout::textHeight(text, panelTextWidth, attributes));
}
BENCHMARK(BM_MeasureWholeText)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace varnoli
