// A dictation cancelled while its formatting request waits on the service: the time from the
// cancel to the client's return, against a loopback chat-completions service over TLS that never
// answers (the tests' server, Tests/Platform/http-test-server.py). Goal: 100 ms; the client's
// time-out (60 s) is far away, so only the cancel can end the wait.
#include "tebrin/Dictation/Formatting/OpenAIClient.h"
#include "tebrin/Dictation/Recognition/TranscriberCancellation.h"

// GCC 12 at -O2 takes the server's defaulted optional address for uninitialised once inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include "Support/HttpTestServer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace varnoli {
namespace {

using Clock = std::chrono::steady_clock;

// The client's latency lines go to a folder of the benchmark's own, not to the user's log.
const std::filesystem::path& benchFolder() {
    static const std::filesystem::path folder = [] {
        char name[] = "/tmp/varnoli-format-cancel-bench-XXXXXX";
        if (!::mkdtemp(name)) std::abort();
        ::setenv("VARNOLI_LOG_DIR", name, 1);
        return std::filesystem::path(name);
    }();
    return folder;
}

size_t requestsSeen(const test::HttpTestServer& server) {
    const std::string log = server.chatRequests();
    return size_t(std::count(log.begin(), log.end(), '\n'));
}

void cancelAWaitingRequest(benchmark::State& state) {
    test::HttpTestServer server(benchFolder() / "server");
    OpenAIClient client;
    client.baseURL = server.base + "/chat/hang/v1/";
    client.token = "sk-bench";
    client.model = "bench-model";
    client.systemPrompt = "Format the transcript.";
    client.timeout = 60;
    client.traceID = "bench";
    double slowest = 0;
    for (auto _ : state) {
        client.cancellation = std::make_shared<Transcriber::Cancellation>();
        const size_t before = requestsSeen(server);
        std::atomic<Clock::rep> cancelledAt{0};
        // The cancel comes once the service holds the request, as a user's Escape does.
        std::thread canceller([&] {
            while (requestsSeen(server) == before) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            cancelledAt = Clock::now().time_since_epoch().count();
            client.cancellation->cancel();
        });
        const FormatOutcome outcome = client.format("please write this sentence down");
        const auto returned = Clock::now();
        canceller.join();
        const auto* fallback = std::get_if<FormatOutcome::Fallback>(&outcome.value);
        if (!fallback || fallback->reason.logged != "request cancelled") {
            state.SkipWithError("the request did not end as cancelled");
            break;
        }
        const double seconds =
            std::chrono::duration<double>(returned - Clock::time_point(Clock::duration(cancelledAt.load()))).count();
        slowest = std::max(slowest, seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["slowest_ms"] = slowest * 1000;
    state.counters["goal_ms"] = 100;
}
// Each waiting request holds a thread of the server for its 60 s, so the runs are few.
BENCHMARK(cancelAWaitingRequest)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace varnoli
#pragma GCC diagnostic pop
