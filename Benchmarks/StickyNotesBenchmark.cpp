// The sticky-note board at launch: reading a board file of 200 notes on two displays' keys,
// keeping them to the limit and placing them (many at one stored place, so that they cascade),
// goal under 50 ms; and the whole restore as the running program does it before its menu shows,
// making and showing the 200 panels besides. Qt's offscreen platform stands in for the screen.
#include "tebrin/Dictation/Sticky/ui/StickyNoteManager.h"

#include "Platform/fake/FakePasteboard.h"
#include "TebrinAPI/Foundations/PrivateFiles.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

namespace varnoli {
namespace {

QApplication& application() {
    static int argc = 1;
    static char name[] = "StickyNotesBenchmark";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // The offscreen platform warns at every raise of a window, which a screen's platform does
        // not: its messages are not the board's cost.
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        return new QApplication(argc, argv);
    }();
    return *app;
}

std::filesystem::path boardOf200() {
    static const std::filesystem::path folder = [] {
        char pattern[] = "/tmp/varnoli-sticky-bench-XXXXXX";
        const std::filesystem::path made = ::mkdtemp(pattern);
        std::vector<StickyNote> notes;
        for (int n = 0; n < 200; ++n) {
            StickyNote note;
            char id[40];
            std::snprintf(id, sizeof id, "00000000-0000-0000-0000-%012d", n);
            note.id = id;
            note.text = "A dictated note, number " + std::to_string(n) + ", of a line or two of text.";
            note.createdAt = 1700000000 + n;
            note.screenKey = n % 3 == 0 ? "offscreen@800x600" : "Gone@1920x1080";
            note.normalizedOrigin = {0.1 * (n % 7), 0.1 * (n % 5)};
            note.size = {560, 120};
            notes.push_back(note);
        }
        StickyNoteStore::save(notes, made / StickyNoteStore::boardFileName);
        return made;
    }();
    return folder;
}

void BM_ReadAndPlaceBoardOf200Notes(benchmark::State& state) {
    application();
    const std::filesystem::path file = boardOf200() / StickyNoteStore::boardFileName;
    for (auto _ : state) {
        const std::vector<StickyNote> notes = StickyNoteStore::load(file).notes;
        const StickyNoteStore::Limited limited = StickyNoteStore::enforcingLimit(notes, 200);
        const auto frames = StickyNotePlacement::restore(
            limited.kept, StickyNoteManager::displays(), [](const auto& d) { return StickyNotePlacement::heightCap(d, 60); },
            StickyNoteManager::minimumSize());
        if (frames.size() != 200) state.SkipWithError("not every note was placed");
        benchmark::DoNotOptimize(frames);
    }
}
BENCHMARK(BM_ReadAndPlaceBoardOf200Notes)->Unit(benchmark::kMillisecond);

void BM_RestoreBoardOf200Notes(benchmark::State& state) {
    application();
    FakePasteboard pasteboard;
    const std::filesystem::path folder = boardOf200();
    for (auto _ : state) {
        state.PauseTiming();
        auto board = std::make_unique<StickyNoteManager>(pasteboard);
        board->folder = folder;
        board->maxCount = 200;
        state.ResumeTiming();
        board->restoreAtLaunch();
        state.PauseTiming();
        if (board->notes().size() != 200) state.SkipWithError("not every note was restored");
        board.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RestoreBoardOf200Notes)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
}  // namespace varnoli
