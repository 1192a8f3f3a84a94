#include "BenchmarkRows.h"
#include "Platform/DurableFiles.h"
#include "TebrinAPI/History/ContentID.h"
#include "TebrinAPI/History/RandomUUID.h"
#include "tebrin/History/ClipEntry.h"
#include "tebrin/History/History.h"
#include "tebrin/History/HistoryLine.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

// The history store over 1,000, 10,000 and 100,000 text rows (about 380 bytes a line, so 38 MB
// at 100,000): loading the file into rows, opening the store (load, retention and the rewrite),
// adding one copy (merge and atomic rewrite, no fsync), listing, and matching search terms.
// `jq -c .` over the same file is the reference: BM_DecodeCold and BM_DecodeWarm report how many
// times faster than jq they are.
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const fs::path& benchFolder() {
    static const fs::path folder = [] {
        fs::path dir = fs::temp_directory_path() / ("varnoli-history-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        ::setenv("VARNOLI_LOG_DIR", (dir / "logs").c_str(), 1);  // never the user's own log
        std::atexit([] { fs::remove_all(fs::temp_directory_path() / ("varnoli-history-bench-" + std::to_string(::getpid()))); });
        return dir;
    }();
    return folder;
}

// The history.jsonl of `count` rows, made once per size.
const fs::path& fixture(int64_t count) {
    static std::map<int64_t, fs::path> files;
    auto& path = files[count];
    if (path.empty()) {
        path = benchFolder() / ("history-" + std::to_string(count) + ".jsonl");
        std::mt19937 random(42);
        std::string bytes;
        for (int i = 0; i < count; ++i) varnoli::HistoryLine::encode(bench::textRow(random, i), bytes);
        std::ofstream(path, std::ios::binary) << bytes;
    }
    return path;
}

// A data folder holding a copy of the fixture.
fs::path dataFolder(int64_t count, const std::string& name) {
    fs::path dir = benchFolder() / (name + "-" + std::to_string(count));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(fixture(count), dir / "history.jsonl");
    return dir;
}

std::unique_ptr<varnoli::History> openStore(const fs::path& dir, int64_t maxCount) {
    varnoli::History::Options options;
    options.dataFolder = dir;
    options.settings = [maxCount] {
        return varnoli::History::Settings{varnoli::HistoryTTL::off, maxCount, varnoli::HistorySortOrder::lastCopiedAt};
    };
    options.owner = [] { return std::string("5f0c6a52-1f0b-4b8a-9d53-0e6f3c2a7d11"); };
    return std::make_unique<varnoli::History>(options);
}

std::optional<std::string> findJq() {
    for (const char* candidate : {"/usr/bin/jq", "/usr/local/bin/jq", "/bin/jq"})
        if (::access(candidate, X_OK) == 0) return candidate;
    return std::nullopt;
}

// Seconds of one run of a program, started afresh with its output thrown away and timed until it
// has exited; none when it did not run or failed.
std::optional<double> timeProgram(const std::string& program, std::vector<std::string> words, char** env = environ) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    auto start = Clock::now();
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), env);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return std::nullopt;
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Seconds of one `jq -c . <file> > /dev/null`, or none when jq did not run.
std::optional<double> timeJq(const std::string& jq, const fs::path& file) {
    return timeProgram(jq, {jq, "-c", ".", file.string()});
}

// A fresh process for BM_DecodeCold: this program started again with these two set decodes the
// file and ends before the benchmarks' own main, as the instance reads its file once at start.
const bool decodeOnceAtStart = [] {
    const char* file = std::getenv("VARNOLI_BENCH_DECODE");
    const char* rows = std::getenv("VARNOLI_BENCH_ROWS");
    if (!file || !rows) return false;
    // Exits with the rows still held, as jq leaves its values: the instance keeps them too.
    auto decoded = varnoli::HistoryLine::readFile(file);
    ::_exit(decoded && int64_t(decoded->rows.size()) == std::atoll(rows) ? 0 : 1);
}();

// The best of three runs.
template <class Run>
std::optional<double> bestOfThree(Run run) {
    std::optional<double> best;
    for (int i = 0; i < 3; ++i)
        if (auto seconds = run(); seconds && (!best || *seconds < *best)) best = seconds;
    return best;
}

const fs::path& emptyFile() {
    static const fs::path path = [] {
        fs::path empty = benchFolder() / "empty.jsonl";
        std::ofstream{empty};
        return empty;
    }();
    return path;
}

// The best of three jq runs over a size's fixture, less jq's own start (its run over an empty
// file), measured once: what decoding the file costs it.
std::optional<double> jqSeconds(int64_t count) {
    static std::map<int64_t, std::optional<double>> measured;
    if (!measured.contains(count)) {
        std::optional<double> best;
        if (auto jq = findJq()) {
            fs::path copy = benchFolder() / ("jq-" + std::to_string(count) + ".jsonl");
            fs::copy_file(fixture(count), copy, fs::copy_options::overwrite_existing);
            auto start = bestOfThree([&] { return timeJq(*jq, emptyFile()); });
            best = bestOfThree([&] { return timeJq(*jq, copy); });
            if (best && start) best = std::max(*best - *start, 1e-6);
        }
        measured[count] = best;
    }
    return measured[count];
}

void BM_JqReference(benchmark::State& state) {
    auto jq = findJq();
    if (!jq) {
        state.SkipWithError("jq is not installed: no reference figure");
        return;
    }
    fs::path copy = benchFolder() / ("jq-" + std::to_string(state.range(0)) + ".jsonl");
    fs::copy_file(fixture(state.range(0)), copy, fs::copy_options::overwrite_existing);
    for (auto _ : state) {
        auto start = Clock::now();
        if (!timeJq(*jq, copy)) state.SkipWithError("jq failed");
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}
BENCHMARK(BM_JqReference)->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);

// Decoding the whole of history.jsonl into rows, as jq's run decodes the whole file. Cold: each
// run in a fresh process (this program started again, timed until it has exited, as jq is), so
// every page of the rows is touched for the first time, the way the running instance meets its
// file at start. Warm: run after run in this process, its memory already mapped.
void reportAgainstJq(benchmark::State& state, double seconds) {
    const fs::path& file = fixture(state.range(0));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(file)));
    state.counters["file_MB"] = double(fs::file_size(file)) / 1e6;
    if (auto jq = jqSeconds(state.range(0)); jq && state.iterations() > 0)
        state.counters["times_faster_than_jq"] = *jq / (seconds / double(state.iterations()));
    else state.SetLabel("jq is not installed: no ratio");
}

bool decodesWhole(const fs::path& file, int64_t count) {
    auto decoded = varnoli::HistoryLine::readFile(file);
    benchmark::DoNotOptimize(decoded);
    return decoded && int64_t(decoded->rows.size()) == count;
}

// This program started afresh to decode `file` of `rows` rows; seconds until it has exited.
std::optional<double> timeFreshDecode(const fs::path& file, int64_t rows) {
    std::vector<std::string> variables;
    for (char** variable = environ; *variable; ++variable) variables.emplace_back(*variable);
    variables.push_back("VARNOLI_BENCH_DECODE=" + file.string());
    variables.push_back("VARNOLI_BENCH_ROWS=" + std::to_string(rows));
    std::vector<char*> env;
    for (std::string& variable : variables) env.push_back(variable.data());
    env.push_back(nullptr);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    return timeProgram(self, {self}, env.data());
}

// Each run less the process's own start (its run over an empty file), as jq's figure is.
void BM_DecodeCold(benchmark::State& state) {
    const fs::path& file = fixture(state.range(0));
    jqSeconds(state.range(0));
    const double start = bestOfThree([] { return timeFreshDecode(emptyFile(), 0); }).value_or(0);
    double total = 0;
    for (auto _ : state) {
        auto seconds = timeFreshDecode(file, state.range(0));
        if (!seconds) state.SkipWithError("the fresh process did not decode every row");
        const double decoding = std::max(seconds.value_or(0) - start, 1e-6);
        state.SetIterationTime(decoding);
        total += decoding;
    }
    state.counters["process_start_ms"] = start * 1000;
    reportAgainstJq(state, total);
}
BENCHMARK(BM_DecodeCold)->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_DecodeWarm(benchmark::State& state) {
    const fs::path& file = fixture(state.range(0));
    jqSeconds(state.range(0));
    double total = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        if (!decodesWhole(file, state.range(0))) state.SkipWithError("rows missing");
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
    }
    reportAgainstJq(state, total);
}
BENCHMARK(BM_DecodeWarm)->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);

// Opening the store: loading, the retention rules and the rewrite that every start makes.
void BM_OpenStore(benchmark::State& state) {
    const fs::path dir = dataFolder(state.range(0), "open");
    for (auto _ : state) benchmark::DoNotOptimize(openStore(dir, state.range(0)));
}
BENCHMARK(BM_OpenStore)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// One copy of a new text: merge, trimming back to the maximum, and the atomic rewrite.
void BM_AddCopy(benchmark::State& state) {
    // The goal leaves out the disk's flush, which depends on the disk and not on the code.
    varnoli::DurableFiles::setSyncFunction([](int) { return 0; });
    const fs::path dir = dataFolder(state.range(0), "add");
    auto history = openStore(dir, state.range(0));
    std::mt19937 random(7);
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        varnoli::ClipEntry row = bench::textRow(random, 1'000'000 + i++);
        state.ResumeTiming();
        history->add(row);
    }
    varnoli::DurableFiles::setSyncFunction(nullptr);
}
BENCHMARK(BM_AddCopy)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_Recent(benchmark::State& state) {
    const fs::path dir = dataFolder(state.range(0), "recent");
    auto history = openStore(dir, state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(history->recent());
}
BENCHMARK(BM_Recent)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A query's terms matched against every listed row's haystack (all terms must occur).
void BM_SearchTerms(benchmark::State& state) {
    const fs::path dir = dataFolder(state.range(0), "search");
    auto history = openStore(dir, state.range(0));
    const auto rows = history->recent();
    size_t hits = 0;
    for (auto _ : state) {
        const auto terms = varnoli::ClipEntry::searchTerms("quick ｆｏｘ");
        hits = 0;
        for (const varnoli::ClipEntry& row : rows) {
            const std::string haystack = row.haystack();
            bool all = true;
            for (const std::string& term : terms) all = all && haystack.find(term) != std::string::npos;
            hits += all ? 1 : 0;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = double(hits);
}
BENCHMARK(BM_SearchTerms)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
