// The home window's figures, computed on the main thread each time the window is rebuilt: one pass
// over a 10,000-row history whose rows are all dictations of this week (mixed English and Japanese
// text, so every row is split into user-perceived characters by ICU), through the shared listing
// the snapshot reads. Goal: under 30 ms.
#include "BenchmarkRows.h"
#include "tebrin/Home/HomeStats.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

std::vector<std::shared_ptr<const varnoli::ClipEntry>> weekOfDictations(double now) {
    std::mt19937 random(7);
    std::vector<std::shared_ptr<const varnoli::ClipEntry>> rows;
    for (int i = 0; i < 10000; ++i) {
        varnoli::ClipEntry row = bench::textRow(random, i);
        row.bundleId = varnoli::SharedText(std::string("jp.varnoli.app"));
        row.tsms = int64_t(now * 1000) - int64_t(i) * 50000;  // the last six days or so
        row.spokenSeconds = 4.0;
        rows.push_back(std::make_shared<const varnoli::ClipEntry>(std::move(row)));
    }
    return rows;
}

void HomeStatsOfAWeekOfDictations(benchmark::State& state) {
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const auto rows = weekOfDictations(now);
    varnoli::HomeStats stats;
    for (auto _ : state) {
        stats = varnoli::HomeStats::make(rows, now);
        benchmark::DoNotOptimize(stats);
    }
    state.counters["goal_ms"] = 30;
    state.counters["week_characters"] = double(stats.charactersThisWeek);
}
BENCHMARK(HomeStatsOfAWeekOfDictations)->Unit(benchmark::kMillisecond);

}  // namespace
