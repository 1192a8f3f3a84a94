#include "tebrin/Foundations/Logger.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

// What a logging call costs its caller: formatting the line and queueing it; the disk work runs on
// the logger's own queue. Compare with the cost of the whole write (log then flush) below.
namespace {

std::filesystem::path benchFolder() {
    return std::filesystem::temp_directory_path() / ("varnoli-bench-" + std::to_string(getpid()));
}

void BM_LogCall(benchmark::State& state) {
    varnoli::Logger logger({benchFolder(), false, nullptr, -1});
    for (auto _ : state) logger.log(varnoli::LogLevel::info, "history: TTL removed 3 entries");
    logger.flush();
    std::filesystem::remove_all(benchFolder());
}
BENCHMARK(BM_LogCall);

void BM_LogAndFlush(benchmark::State& state) {
    varnoli::Logger logger({benchFolder(), false, nullptr, -1});
    for (auto _ : state) {
        logger.log(varnoli::LogLevel::info, "history: TTL removed 3 entries");
        logger.flush();
    }
    std::filesystem::remove_all(benchFolder());
}
BENCHMARK(BM_LogAndFlush);

}  // namespace
