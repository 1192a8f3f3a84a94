// The transport to the dictation service over a scripted transfer: the proof and the DPoP scheme,
// the nonce it remembers, the one resend on a nonce demand, and what it reports when no answer
// comes (past deadline, cancellation, a transfer that never ends, an answer too large); and over
// the wire to two services of the tests, the nonce each server is sent.
#include "tebrin/Dictation/Brindlex/BrindlexHTTP.h"

#include "Platform/HttpsClient.h"
#include "Support/BrindlexTestService.h"
#include "TebrinAPI/Foundations/Base64.h"
#include "tebrin/Dictation/Brindlex/DPoP.h"
#include "tebrin/Dictation/Recognition/TranscriberCancellation.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <deque>
#include <thread>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using namespace std::chrono_literals;
using Kind = BrindlexTransportFailure::Kind;

// Answers transfers from a list, in order, and keeps what was sent.
struct Script {
    std::mutex lock;
    std::deque<https::Response> answers;
    std::vector<https::Request> sent;

    std::function<https::Response(const https::Request&)> transfer() {
        return [this](const https::Request& request) {
            std::lock_guard guard(lock);
            sent.push_back(request);
            https::Response answer = answers.front();
            answers.pop_front();
            return answer;
        };
    }
};

https::Response answer(long status, std::string body, std::map<std::string, std::string> headers = {}) {
    https::Response r;
    r.status = status;
    r.body = std::move(body);
    r.headers = std::move(headers);
    return r;
}

std::string header(const https::Request& request, const std::string& name) {
    for (const auto& [n, v] : request.headers)
        if (n == name) return v;
    return {};
}

nlohmann::json claims(const std::string& proof) {
    const size_t first = proof.find('.'), second = proof.find('.', first + 1);
    std::string part = proof.substr(first + 1, second - first - 1);
    for (char& c : part) c = c == '-' ? '+' : c == '_' ? '/' : c;
    while (part.size() % 4) part += '=';
    return nlohmann::json::parse(Base64::decode(part).value_or("null"));
}

struct Transport {
    Script script;
    BrindlexHTTP http{std::make_shared<DPoPProofSigner>(
        std::make_shared<SoftwareDPoPKey>(std::get<P256Key>(P256Key::generate())))};
    Transport() { http.transfer = script.transfer(); }
    BrindlexHTTPResult send(bool proof, std::optional<std::string> token = std::nullopt,
                            std::chrono::system_clock::duration within = 30s,
                            std::shared_ptr<Transcriber::Cancellation> cancellation = nullptr) {
        return http.send({"https://svc.example/token", "POST", {{"Content-Type", "application/x-www-form-urlencoded"}}, "a=1"},
                         token, proof, std::chrono::system_clock::now() + within, cancellation);
    }
    std::optional<std::string> nonce() { return http.signer->latestNonce("https://svc.example/token"); }
};

TEST(BrindlexHTTP, ARequestCarriesAFreshProofAndTheTokenInTheDPoPScheme) {
    Transport t;
    t.script.answers = {answer(200, "{}", {{"X-Thing", "1"}})};
    auto result = t.send(true, "tok");
    ASSERT_TRUE(std::holds_alternative<BrindlexHTTPResponse>(result));
    EXPECT_EQ(std::get<BrindlexHTTPResponse>(result).header("x-thing"), "1");
    const https::Request& sent = t.script.sent.at(0);
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.body, "a=1");
    EXPECT_EQ(header(sent, "Authorization"), "DPoP tok");
    EXPECT_EQ(header(sent, "accept"), "application/json");
    EXPECT_FALSE(sent.followRedirects);
    EXPECT_EQ(sent.maxBodyBytes, 1 << 20);
    auto proof = claims(header(sent, "DPoP"));
    EXPECT_EQ(proof["htm"], "POST");
    EXPECT_EQ(proof["htu"], "https://svc.example/token");
    EXPECT_TRUE(proof.contains("ath"));
    EXPECT_EQ(proof["jti"].get<std::string>().size(), 36u);
}

TEST(BrindlexHTTP, ANonceDemandWithANonceIsAnsweredByExactlyOneResend) {
    const auto demand400 = answer(400, R"({"error": "use_dpop_nonce"})", {{"DPoP-Nonce", "n1"}});
    const auto demand401 = answer(401, "", {{"WWW-Authenticate", R"(DPoP error="use_dpop_nonce")"}, {"DPoP-Nonce", "n2"}});
    struct Case {
        std::vector<https::Response> answers;
        bool proof;
        size_t transfers;
        long finalStatus;
        std::optional<std::string> nonceAfter;
    };
    const std::vector<Case> cases = {
        {{demand400, answer(200, "{}")}, true, 2, 200, "n1"},
        {{demand400, demand400}, true, 2, 400, "n1"},  // the second demand goes back to the caller
        {{demand401, answer(200, "{}")}, true, 2, 200, "n2"},
        {{answer(400, R"({"error": "use_dpop_nonce"})")}, true, 1, 400, std::nullopt},  // no nonce offered
        {{answer(401, "", {{"WWW-Authenticate", "DPoP error=use_dpop_nonce"}, {"DPoP-Nonce", "n3"}})}, true, 1, 401, "n3"},
        {{demand400}, false, 1, 400, "n1"},  // recorded, never resent without a proof
        {{answer(200, "{}", {{"DPoP-Nonce", ""}})}, true, 1, 200, std::nullopt},
    };
    for (const Case& c : cases) {
        Transport t;
        t.script.answers.assign(c.answers.begin(), c.answers.end());
        auto result = t.send(c.proof);
        ASSERT_TRUE(std::holds_alternative<BrindlexHTTPResponse>(result));
        EXPECT_EQ(std::get<BrindlexHTTPResponse>(result).status, c.finalStatus);
        ASSERT_EQ(t.script.sent.size(), c.transfers);
        EXPECT_EQ(t.nonce(), c.nonceAfter);
        if (c.transfers == 2) {
            auto first = claims(header(t.script.sent[0], "DPoP")), second = claims(header(t.script.sent[1], "DPoP"));
            EXPECT_FALSE(first.contains("nonce"));
            EXPECT_EQ(second["nonce"], *c.nonceAfter);
            EXPECT_NE(first["jti"], second["jti"]);
            // Headers are set, never doubled.
            EXPECT_EQ(t.script.sent[1].headers.size(), t.script.sent[0].headers.size());
        }
    }
}

TEST(BrindlexHTTP, NothingIsSentPastTheDeadlineOrAfterCancellation) {
    Transport t;
    auto late = t.send(true, std::nullopt, -1s);
    EXPECT_EQ(std::get<BrindlexTransportFailure>(late), (BrindlexTransportFailure{Kind::timedOut, {}}));
    auto cancelled = std::make_shared<Transcriber::Cancellation>();
    cancelled->cancel();
    auto stopped = t.send(true, std::nullopt, 30s, cancelled);
    EXPECT_EQ(std::get<BrindlexTransportFailure>(stopped).logged(), "cancelled");
    EXPECT_TRUE(t.script.sent.empty());
}

// A transfer that waits until it is cancelled, as the HTTPS client does for a silent server.
https::Response hangUntilCancelled(const https::Request& request) {
    while (!request.cancel->isCancelled()) std::this_thread::sleep_for(5ms);
    https::Response r;
    r.cancelled = true;
    return r;
}

TEST(BrindlexHTTP, CancellingDuringTheTransferEndsItAsCancelled) {
    Transport t;
    std::atomic<bool> started = false;
    t.http.transfer = [&started](const https::Request& request) {
        started = true;
        return hangUntilCancelled(request);
    };
    auto cancellation = std::make_shared<Transcriber::Cancellation>();
    std::thread canceller([&] {
        while (!started) std::this_thread::sleep_for(5ms);
        cancellation->cancel();
    });
    auto result = t.send(false, std::nullopt, 60s, cancellation);
    canceller.join();
    EXPECT_EQ(std::get<BrindlexTransportFailure>(result).kind, Kind::cancelled);
}

TEST(BrindlexHTTP, ATransferThatOutlivesItsDeadlineIsGivenUpAfterTheGrace) {
    Transport t;
    t.http.transfer = hangUntilCancelled;  // never ends by itself
    const auto started = std::chrono::steady_clock::now();
    auto result = t.send(false, std::nullopt, 200ms);
    EXPECT_EQ(std::get<BrindlexTransportFailure>(result).kind, Kind::timedOut);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 2s);  // the deadline plus the grace
}

TEST(BrindlexHTTP, TransferFailuresAreReportedWithTheirKind) {
    https::Response tooLarge, timedOut, broken, silent;
    tooLarge.tooLarge = true;
    timedOut.timedOut = true;
    timedOut.transportError = "Timeout was reached";
    broken.transportError = "Couldn't connect to server";
    const std::vector<std::pair<https::Response, BrindlexTransportFailure>> cases = {
        {tooLarge, {Kind::network, "answer too large"}},
        {timedOut, {Kind::timedOut, {}}},
        {broken, {Kind::network, "Couldn't connect to server"}},
        {silent, {Kind::network, "no HTTP response"}},
    };
    for (const auto& [given, expected] : cases) {
        Transport t;
        t.script.answers = {given};
        EXPECT_EQ(std::get<BrindlexTransportFailure>(t.send(false)), expected);
    }
    EXPECT_EQ((BrindlexTransportFailure{Kind::network, "x"}).logged(), "network error: x");
}

// Two services of the tests, each demanding a nonce of its own, as an authorisation server and a
// resource server on their own origins do: each asks for its nonce once, and from then on every
// request to either carries that server's nonce and is taken at the first try, however the
// requests alternate between them.
TEST(BrindlexHTTP, EachServerIsSentItsOwnNonce) {
    test::BrindlexTestService first, second;
    BrindlexHTTP http(std::make_shared<DPoPProofSigner>(std::make_shared<SoftwareDPoPKey>(std::get<P256Key>(P256Key::generate()))));
    for (int round = 0; round < 2; ++round)
        for (const test::BrindlexTestService* service : {&first, &second}) {
            auto result = http.send({service->origin + "/token", "POST", {{"Content-Type", "application/x-www-form-urlencoded"}}, "a=1"},
                                    std::nullopt, true, std::chrono::system_clock::now() + 30s, nullptr);
            ASSERT_TRUE(std::holds_alternative<BrindlexHTTPResponse>(result)) << std::get<BrindlexTransportFailure>(result).logged();
            // The proof was taken; the service then refuses the form, which is not this test's.
            EXPECT_EQ(std::get<BrindlexHTTPResponse>(result).oauthError()->code, "invalid_client");
        }
    for (const test::BrindlexTestService* service : {&first, &second}) {
        EXPECT_EQ(service->events("nonce demanded").size(), 1u);
        EXPECT_EQ(service->events("proof accepted").size(), 2u);
        EXPECT_TRUE(service->events("proof rejected").empty());
    }
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
