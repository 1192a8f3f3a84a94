#include "BenchmarkRows.h"
#include "TebrinAPI/Foundations/SocketProbe.h"
#include "TebrinAPI/History/ContentID.h"
#include "TebrinAPI/History/RandomUUID.h"
#include "tebrin/API/APIAudit.h"
#include "tebrin/API/APIServer.h"
#include "tebrin/API/HaystackCache.h"
#include "tebrin/History/ClipEntry.h"
#include "tebrin/History/History.h"
#include "tebrin/History/HistoryLine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <random>
#include <thread>
#include <sys/socket.h>
#include <unistd.h>

// The local API through its socket, driven by a client in the same process over one kept-alive
// connection: GET /healthz, and searches over a 10,000-row history (the most the history keeps)
// with one row in a hundred holding a credential. The settings come from a preferences file, as
// in the running instance. Latency is the time per request; the counters give requests per second
// and the 50th and 99th percentiles.
namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

// A private data folder with the history, the settings switching the API on, and a server on it.
struct Fixture {
    fs::path folder;
    std::unique_ptr<varnoli::History> history;
    std::unique_ptr<varnoli::APIAudit> audit;
    std::shared_ptr<varnoli::APIServer> server;
    int fd = -1;

    explicit Fixture(int rows) {
        folder = fs::temp_directory_path() / ("varnoli-api-bench-" + std::to_string(::getpid()));
        fs::create_directories(folder / "config" / "varnoli");
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
        ::setenv("VARNOLI_LOG_DIR", (folder / "logs").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        ::setenv("TEBRIN_HOME", folder.c_str(), 1);  // never the user's own data folder
        ::setenv("VARNOLI_CONFIG_DIR", (folder / "dictation").c_str(), 1);
        std::ofstream(folder / "config" / "varnoli" / "jp.varnoli.app.json") << R"({"apiEnabled": true})";

        std::mt19937 random(42);
        std::string bytes;
        for (int i = 0; i < rows; ++i) varnoli::HistoryLine::encode(bench::textRow(random, i, true), bytes);
        std::ofstream(folder / "history.jsonl", std::ios::binary) << bytes;
        varnoli::History::Options options;
        options.dataFolder = folder;
        options.settings = [rows] { return varnoli::History::Settings{varnoli::HistoryTTL::off, rows, {}}; };
        options.owner = [] { return std::string("5f0c6a52-1f0b-4b8a-9d53-0e6f3c2a7d11"); };
        history = std::make_unique<varnoli::History>(options);

        audit = std::make_unique<varnoli::APIAudit>(folder / "api-audit.jsonl");
        varnoli::APIServer::Options serverOptions;
        serverOptions.path = (folder / "api.sock").string();
        serverOptions.history = history.get();
        serverOptions.blobsDir = folder / "blobs";
        serverOptions.audit = audit.get();
        server = std::make_shared<varnoli::APIServer>(serverOptions);
        server->start();

        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        auto address = varnoli::makeSockaddrUn(serverOptions.path);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) ::close(fd), fd = -1;
    }

    ~Fixture() {
        if (fd >= 0) ::close(fd);
        server->stop();
        server->closeConnections();
        fs::remove_all(folder);
    }

    // One request and its whole answer; the body's length, or -1 when the exchange failed.
    int64_t exchange(const std::string& request) {
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) return -1;
        std::string buffer;
        char chunk[65536];
        size_t headEnd = std::string::npos, total = 0;
        for (;;) {
            ssize_t count = ::recv(fd, chunk, sizeof chunk, 0);
            if (count <= 0) return -1;
            buffer.append(chunk, size_t(count));
            if (headEnd == std::string::npos && (headEnd = buffer.find("\r\n\r\n")) != std::string::npos) {
                size_t at = buffer.find("Content-Length: ");
                total = headEnd + 4 + std::stoul(buffer.substr(at + 16));
            }
            if (headEnd != std::string::npos && buffer.size() >= total) return int64_t(total - headEnd - 4);
        }
    }
};

void measure(benchmark::State& state, Fixture& fixture, const std::string& request) {
    std::vector<double> latencies;
    int64_t bytes = 0;
    for (auto _ : state) {
        auto start = SteadyClock::now();
        int64_t length = fixture.exchange(request);
        latencies.push_back(std::chrono::duration<double, std::micro>(SteadyClock::now() - start).count());
        if (length < 0) {
            state.SkipWithError("the exchange failed");
            return;
        }
        bytes += length;
    }
    std::sort(latencies.begin(), latencies.end());
    state.counters["req_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["p50_us"] = latencies[latencies.size() / 2];
    state.counters["p99_us"] = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    state.counters["body_bytes"] = double(bytes) / double(state.iterations());
}

void BM_Healthz(benchmark::State& state) {
    Fixture fixture(10000);
    measure(state, fixture, "GET /healthz HTTP/1.1\r\n\r\n");
}
BENCHMARK(BM_Healthz)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The first search once the socket answers: what it looks at in each row is made by a pass the
// server starts with, which it may still wait for.
void BM_SearchFirst(benchmark::State& state) {
    for (auto _ : state) {
        Fixture fixture(int(state.range(0)));
        if (fixture.exchange("GET /healthz HTTP/1.1\r\n\r\n") < 0) state.SkipWithError("failed");
        auto start = SteadyClock::now();
        if (fixture.exchange("GET /v1/history?q=quick+fox HTTP/1.1\r\n\r\n") < 0) state.SkipWithError("failed");
        state.SetIterationTime(std::chrono::duration<double>(SteadyClock::now() - start).count());
    }
}
// The first search once that pass is over: no slower than the later ones.
void BM_SearchFirstSettled(benchmark::State& state) {
    for (auto _ : state) {
        Fixture fixture(int(state.range(0)));
        if (fixture.exchange("GET /healthz HTTP/1.1\r\n\r\n") < 0) state.SkipWithError("failed");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        auto start = SteadyClock::now();
        if (fixture.exchange("GET /v1/history?q=quick+fox HTTP/1.1\r\n\r\n") < 0) state.SkipWithError("failed");
        state.SetIterationTime(std::chrono::duration<double>(SteadyClock::now() - start).count());
    }
}
BENCHMARK(BM_SearchFirstSettled)->Arg(10000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_SearchFirst)->Arg(10000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseManualTime();

// The pass itself: what searches look at, made for every row of a 10,000-row history.
void BM_SearchRowsMade(benchmark::State& state) {
    Fixture fixture(10000);
    auto snapshot = fixture.history->snapshot();
    for (auto _ : state) {
        varnoli::HaystackCache cache;
        benchmark::DoNotOptimize(cache.rows(snapshot));
    }
}
BENCHMARK(BM_SearchRowsMade)->Unit(benchmark::kMillisecond);

void BM_Search(benchmark::State& state) {
    Fixture fixture(int(state.range(0)));
    fixture.exchange("GET /v1/history?q=warm HTTP/1.1\r\n\r\n");
    measure(state, fixture, "GET /v1/history?q=quick+fox HTTP/1.1\r\n\r\n");
}
BENCHMARK(BM_Search)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A search right after each copy: only the new row is made, the others are kept.
void BM_SearchAfterCopy(benchmark::State& state) {
    Fixture fixture(10000);
    fixture.exchange("GET /v1/history?q=warm HTTP/1.1\r\n\r\n");
    std::mt19937 random(7);
    std::vector<double> latencies;
    int i = 20000;
    for (auto _ : state) {
        fixture.history->add(bench::textRow(random, i++, true));
        auto start = SteadyClock::now();
        if (fixture.exchange("GET /v1/history?q=quick+fox HTTP/1.1\r\n\r\n") < 0) state.SkipWithError("failed");
        double seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
        latencies.push_back(seconds * 1e6);
        state.SetIterationTime(seconds);
    }
    std::sort(latencies.begin(), latencies.end());
    state.counters["p50_us"] = latencies[latencies.size() / 2];
    state.counters["p99_us"] = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
}
BENCHMARK(BM_SearchAfterCopy)->Iterations(200)->Unit(benchmark::kMillisecond)->UseManualTime();

// The widest answer: 500 rows listed, every one turned into its entry object.
void BM_ListWidest(benchmark::State& state) {
    Fixture fixture(10000);
    fixture.exchange("GET /v1/history?q=warm HTTP/1.1\r\n\r\n");
    measure(state, fixture, "GET /v1/history?limit=500 HTTP/1.1\r\n\r\n");
}
BENCHMARK(BM_ListWidest)->Unit(benchmark::kMillisecond)->UseRealTime();

// Clients of the socket that hold connections for as long as the server lets them, from a thread
// of their own: senders that trickle their requests a byte every quarter second, or readers that
// ask for answers far larger than the socket takes and never read them. Each one the server ends
// is replaced.
class SlowClients {
public:
    SlowClients(const std::string& socketPath, size_t count, bool readers)
        : thread_([this, socketPath, count, readers] { run(socketPath, count, readers); }) {}
    ~SlowClients() {
        stop_ = true;
        thread_.join();
    }

private:
    void run(const std::string& socketPath, size_t count, bool readers) {
        auto address = varnoli::makeSockaddrUn(socketPath);
        std::string ask;
        for (int i = 0; i < 64; ++i) ask += "GET /v1/history?limit=500 HTTP/1.1\r\n\r\n";
        std::vector<int> held;
        while (!stop_) {
            std::erase_if(held, [](int fd) {
                pollfd closed{fd, POLLRDHUP, 0};
                if (::poll(&closed, 1, 0) == 0) return false;
                ::close(fd);
                return true;
            });
            while (held.size() < count) {
                int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
                    ::close(fd);
                    break;
                }
                if (readers) (void)!::send(fd, ask.data(), ask.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                held.push_back(fd);
            }
            if (!readers)
                for (int fd : held) (void)!::send(fd, "G", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        for (int fd : held) ::close(fd);
    }

    std::atomic<bool> stop_{false};
    std::thread thread_;  // last: it starts once the rest is made
};

// A quick request on a new connection while 100 slow senders (argument 0) or 16 slow readers
// (argument 1) hold connections of their own: the time until its whole answer.
void BM_QuickRequestBesideSlowClients(benchmark::State& state) {
    Fixture fixture(10000);
    fixture.exchange("GET /v1/history?q=warm HTTP/1.1\r\n\r\n");
    const bool readers = state.range(0) == 1;
    SlowClients slow((fixture.folder / "api.sock").string(), readers ? 16 : 100, readers);
    std::this_thread::sleep_for(std::chrono::seconds(2));  // they hold their connections by now
    std::vector<double> latencies;
    for (auto _ : state) {
        auto start = SteadyClock::now();
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        auto address = varnoli::makeSockaddrUn((fixture.folder / "api.sock").string());
        std::string answer;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) {
            const std::string request = "GET /healthz HTTP/1.1\r\nConnection: close\r\n\r\n";
            (void)!::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
            char chunk[4096];
            for (ssize_t count; (count = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) answer.append(chunk, size_t(count));
        }
        ::close(fd);
        const double seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
        state.SetIterationTime(seconds);
        latencies.push_back(seconds * 1e3);
        if (!answer.starts_with("HTTP/1.1 200 ")) {
            state.SkipWithError("the quick request was not served");
            return;
        }
    }
    std::sort(latencies.begin(), latencies.end());
    state.counters["p50_ms"] = latencies[latencies.size() / 2];
    state.counters["max_ms"] = latencies.back();
}
BENCHMARK(BM_QuickRequestBesideSlowClients)->Arg(0)->Arg(1)->Iterations(40)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
