// The dictation wire records, the routing of a dictation's stages, the kept item's file format and
// the WAV length, each against what the other side (the service, sox, the file on disk) expects.
#include "Support/TestSupport.h"
#include "tebrin/Dictation/Brindlex/BrindlexDictationClient.h"
#include "tebrin/Dictation/Brindlex/BrindlexEncoding.h"
#include "tebrin/Dictation/Brindlex/BrindlexHTTP.h"
#include "tebrin/Dictation/Brindlex/DictationRetryItem.h"
#include "tebrin/Dictation/Brindlex/ServerDictationRun.h"
#include "tebrin/Dictation/Brindlex/ServerRouting.h"
#include "tebrin/Dictation/Common/DictationRecords.h"
#include "tebrin/Dictation/Dictionary/DictionaryDocument.h"
#include "tebrin/Settings/Config.h"

#include <nlohmann/json.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using Request = BrindlexDictationRequest;
using Result = BrindlexDictationResult;
using Failure = BrindlexDictationFailure;
using Outcome = BrindlexDictationOutcome;
using K = ServerStep::Kind;
using testing::HasSubstr;

// The encoded body is compared as one exact string, so a changed member order, an escaped slash or
// a null written for an absent option fails here even though the JSON would mean the same.
TEST(BrindlexDictationRequest, BodyKeepsItsMemberOrderLeavesSlashesAndOmitsWhatIsNotAsked) {
    // The five audio bytes are picked for their base64: 69 bf fb gives "ab/7" and e7 ff gives
    // "5/8=", so the text holds two slashes that a writer escaping "/" as "\/" would change.
    Request audio{Request::Audio{"i\xbf\xfb\xe7\xff", 1500, std::string(64, 'f')}, Request::SpokenLanguage::en,
                  Request::FormattingPreset::fillerOnly, "ja", {{"vernolly", "Varnoli"}}};
    EXPECT_EQ(audio.encoded(),
              R"({"input":{"kind":"audio","audio":"ab/75/8=","durationMs":1500,"sha256":")" + std::string(64, 'f') +
                  R"("},"spokenLanguage":"en","formatting":{"preset":"filler_only"},"translation":{"targetLanguage":"ja"},)"
                  R"("terms":[{"spoken":"vernolly","written":"Varnoli"}]})");
    // Without formatting and translation their members are left out, while an empty term list is
    // still written as [].
    Request text{Request::Text{"a/b"}, Request::SpokenLanguage::ja, std::nullopt, std::nullopt, {}};
    EXPECT_EQ(text.encoded(), R"({"input":{"kind":"text","text":"a/b"},"spokenLanguage":"ja","terms":[]})");
    // The same JSON reads back into the record; an unknown kind names itself.
    for (const Request& request : {audio, text})
        EXPECT_EQ(Request::decoded(nlohmann::json::parse(request.encoded())), request);
    // The second input has seven base64 digits and two padding signs, nine characters in all;
    // base64 text comes in groups of four, so the decoder must refuse it rather than return the
    // bytes it could read.
    const std::pair<const char*, const char*> refused[] = {
        {R"({"kind":"video"})", "unknown input kind video"},
        {R"({"kind":"audio","audio":"ab/cd+/==","durationMs":1,"sha256":""})", "audio is not base64"},
    };
    for (const auto& [input, reason] : refused) {
        try {
            // The wrapper supplies a good spokenLanguage and terms, so the input member is the
            // only thing left to refuse and the message must come from it.
            Request::decoded(nlohmann::json::parse(std::string(R"({"input":)") + input + R"(,"spokenLanguage":"ja","terms":[]})"));
            // Reached only when nothing was thrown; without this line an input wrongly accepted
            // would pass unnoticed.
            ADD_FAILURE() << "read " << input;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), reason);
        }
    }
}

TEST(BrindlexDictationRequest, TermsAreCountedInCharactersAsPeopleSeeThem) {
    // The text is 100 characters but 500 code points (three emoji and two joiners each time) and
    // 1800 bytes, so a limit of 100 counted in code points or bytes would drop it.
    const std::string hundredFamilies = [] {
        std::string text;
        for (int i = 0; i < 100; ++i) text += "👨‍👩‍👧";  // one character of 18 bytes
        return text;
    }();
    // Each pair is spoken, then written. The spoken side is tried at 100 and 101 characters, in
    // plain letters and in families, and a term with either side empty is dropped as well.
    const std::vector<Request::Term> terms{{std::string(100, 'a'), "fits"},       {std::string(101, 'a'), "too long"},
                                           {"x", ""},                             {"", "y"},
                                           {hundredFamilies, "families"},         {hundredFamilies + "a", "one more"}};
    const auto kept = Request::acceptableTerms(terms);
    // An assertion rather than an expectation, because the lines below index the list and a
    // shorter one would be read out of bounds.
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].written, "fits");
    EXPECT_EQ(kept[1].written, "families");
}

TEST(BrindlexDictationResult, ReadsTheAnswerAndRefusesOnlyWhatItCannotUse) {
    // The unknown member "extra" must not spoil the answer, so the service can add members without
    // breaking this reader.
    auto completed = Result::decode(
        R"({"id":"d1","state":"completed","recognizedText":"r","formattedText":"f","aiLocation":"gateway","extra":1})");
    ASSERT_TRUE(completed);
    EXPECT_EQ(completed->recognizedText, "r");
    EXPECT_EQ(completed->translatedText, std::nullopt);
    EXPECT_EQ(completed->aiLocation, Result::AILocation::gateway);
    // An unknown failure or location becomes an absent value instead of making the whole answer
    // unreadable; the failed state still gets through and is logged as unknown.
    auto unknownFailure = Result::decode(R"({"id":"d2","state":"failed","failure":"cosmic_rays","aiLocation":"moon"})");
    ASSERT_TRUE(unknownFailure);
    EXPECT_EQ(unknownFailure->failure, std::nullopt);
    EXPECT_EQ(unknownFailure->aiLocation, std::nullopt);
    EXPECT_EQ(Failure::onServer(unknownFailure->failure).logged(), "failed on the server (unknown)");
    // In order: an unknown state, no id, an id that is a number, a text that is a number, an
    // array, broken JSON and nothing at all. Each gives no result and none may throw, unlike the
    // request's decoder, which reports by exception.
    for (const char* unreadable : {R"({"id":"d3","state":"queued"})", R"({"state":"completed"})", R"({"id":3,"state":"completed"})",
                                   R"({"id":"d","state":"completed","recognizedText":7})", "[]", "not json", ""})
        EXPECT_EQ(Result::decode(unreadable), std::nullopt) << unreadable;
}

TEST(BrindlexDictationFailure, LoggedTextsAndWhichMayBeSentAgain) {
    using F = Result::Failure;
    struct Case {
        Failure failure;
        const char* logged;
        bool retryable;
    };
    // Whether a failure may be sent again depends on the reason and not only on the kind: of the
    // failures on the server, worker_offline and an unknown reason may be retried, while
    // nothing_recognized and rewrite_failed may not. A rejection is final with or without a code,
    // and its status may be 0.
    const Case cases[] = {
        {Failure::unreachable("HTTP 503"), "unreachable: HTTP 503", true},
        {Failure::onServer(F::workerOffline), "failed on the server (worker_offline)", true},
        {Failure::onServer(std::nullopt), "failed on the server (unknown)", true},
        {Failure::onServer(F::nothingRecognized), "failed on the server (nothing_recognized)", false},
        {Failure::onServer(F::rewriteFailed), "failed on the server (rewrite_failed)", false},
        {Failure::rejected(422, std::nullopt), "rejected (HTTP 422, no code)", false},
        {Failure::rejected(0, "idempotency_key"), "rejected (HTTP 0, idempotency_key)", false},
        {Failure::of(Failure::Kind::stillProcessing), "still processing after the server's wait", true},
        {Failure::of(Failure::Kind::needsSignIn), "needs a new sign-in", true},
        {Failure::of(Failure::Kind::notSignedIn), "not signed in", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.failure.logged(), c.logged);
        // The logged text is added to the message because the loop has no other name for the row
        // that failed.
        EXPECT_EQ(c.failure.isRetryable(), c.retryable) << c.logged;
    }
}

TEST(BrindlexDictationClient, ReadsEveryStatusAsTheServiceMeansIt) {
    // Builds an answer without headers; the body is empty unless given, as for the 401 below.
    auto answer = [](long status, std::string body = {}) { return BrindlexHTTPResponse::make(status, {}, std::move(body)); };
    EXPECT_EQ(BrindlexDictationClient::outcome(answer(200, R"({"id":"a","state":"completed","recognizedText":"hi"})")),
              Outcome::completed("hi", std::nullopt, std::nullopt));
    // A 200 alone does not mean success: the state in the body decides between completed, still
    // processing and failed.
    EXPECT_EQ(BrindlexDictationClient::outcome(answer(200, R"({"id":"a","state":"processing"})")),
              Outcome::failed(Failure::of(Failure::Kind::stillProcessing)));
    EXPECT_EQ(BrindlexDictationClient::outcome(answer(200, R"({"id":"a","state":"failed","failure":"rewrite_failed"})")),
              Outcome::failed(Failure::onServer(Result::Failure::rewriteFailed)));
    // A 200 whose body cannot be read counts as unreachable and not as rejected, which keeps it
    // among the failures that may be sent again.
    EXPECT_EQ(BrindlexDictationClient::outcome(answer(200, "<html>")),
              Outcome::failed(Failure::unreachable("the answer is not a DictationResult")));
    EXPECT_EQ(BrindlexDictationClient::outcome(answer(401)), Outcome::failed(Failure::of(Failure::Kind::needsSignIn)));
    // These statuses are treated as passing trouble: 408, 429 and the 5xx range, with 500 and 599
    // at its two ends.
    for (long passing : {408L, 429L, 500L, 503L, 599L})
        EXPECT_EQ(BrindlexDictationClient::outcome(answer(passing)),
                  Outcome::failed(Failure::unreachable("HTTP " + std::to_string(passing))));
    // Every other status tried here is a rejection that carries the body's error code. That
    // includes 201, since a success other than 200 is not an expected answer, and 600, the first
    // number past the 5xx range.
    for (long refused : {201L, 302L, 404L, 409L, 413L, 422L, 600L})
        EXPECT_EQ(BrindlexDictationClient::outcome(answer(refused, R"({"error":{"code":"too_long"}})")),
                  Outcome::failed(Failure::rejected(refused, "too_long")));
}

TEST(BrindlexDictationClient, TakesOnlyAVersion7KeyOfTheStandardVariant) {
    EXPECT_TRUE(BrindlexDictationClient::isUUIDv7(BrindlexIDs::uuidV7(std::chrono::system_clock::now())));
    EXPECT_FALSE(BrindlexDictationClient::isUUIDv7(BrindlexIDs::uuidV4()));
    // The keys with digits each break one rule: variant digit c where 8 to b is allowed, one digit
    // too many at the end, a missing first dash, and the letter g. The one without its first dash
    // also has an extra digit, so it is still 36 characters long and a check of the length alone
    // would take it.
    for (const char* bad : {"", "..", "a/b", "0190c3a5-7b1e-7c3d-cf00-123456789abc", "0190c3a5-7b1e-7c3d-8f00-123456789abcd",
                            "0190c3a57b1e-7c3d-8f00-123456789abcd", "0190c3a5-7b1e-7c3d-8f00-12345678g9ab"})
        EXPECT_FALSE(BrindlexDictationClient::isUUIDv7(bad)) << bad;
    // Upper-case digits are accepted, and B is the highest variant digit allowed.
    EXPECT_TRUE(BrindlexDictationClient::isUUIDv7("0190C3A5-7B1E-7C3D-BF00-123456789ABC"));
}

Config languages(const std::string& spoken, const std::string& output = "") {
    Config config;
    config.spokenLanguage = spoken;
    config.outputLanguage = output;
    return config;
}

TEST(ServerRouting, SpokenLanguageIsTheFirstSubtagOfTwoTheServiceTakes) {
    // The cases show the steps of the reading: surrounding white space is dropped, "-" and "_"
    // both separate subtags, an empty leading subtag is skipped ("-en" gives en) and letter case
    // is ignored. What remains must be ja or en; "auto", "de" and an empty setting give no
    // language.
    const std::pair<const char*, std::optional<ServerLanguage>> cases[] = {
        {"ja", ServerLanguage::ja}, {"ja_JP", ServerLanguage::ja}, {"JA-jp", ServerLanguage::ja}, {" en-US\n", ServerLanguage::en},
        {"-en", ServerLanguage::en}, {"auto", std::nullopt},       {"de", std::nullopt},          {"", std::nullopt}};
    for (const auto& [setting, expected] : cases) EXPECT_EQ(ServerRouting::spokenLanguage(languages(setting)), expected) << setting;
}

TEST(ServerRouting, PlanTable) {
    // The four flags and two languages are the inputs from the settings, stages is what the
    // dictation wants done, and plan is the part of it the service is expected to take.
    struct Case {
        const char* name;
        bool usable, recognition, formatting, translation;
        const char *spoken, *output;
        TranscriptPostProcessPlan stages;
        ServerRoutingPlan plan;
    };
    // Only the first two flags matter here: whether the text is formatted and whether it is
    // translated.
    const TranscriptPostProcessPlan plain{}, format{true, false, {}, {}, false}, translate{false, true, {}, {}, false},
        both{true, true, {}, {}, false};
    // The service takes a stage when it is usable, the setting for that stage is on and the
    // dictation wants the stage. With all settings on and plain stages, only recognition goes
    // there. German has no service language, so nothing goes and the plan's last flag is set.
    // Translating ja into "ja-JP" is no translation once both are cut to their first subtag, and
    // as nothing else was asked the plan stays empty, without even a language.
    const Case cases[] = {
        {"not usable", false, true, true, true, "en", "", both, {}},
        {"every server setting off", true, false, false, false, "en", "", both, {}},
        {"German", true, true, true, true, "de", "", both, {false, false, false, std::nullopt, true}},
        {"recognition only", true, true, true, true, "ja", "", plain, {true, false, false, ServerLanguage::ja, false}},
        {"formatting on the service", true, true, true, true, "en", "", format, {true, true, false, ServerLanguage::en, false}},
        {"formatting kept here", true, true, false, true, "ja", "", format, {true, false, false, ServerLanguage::ja, false}},
        {"translation into English", true, false, false, true, "ja", "en", translate, {false, false, true, ServerLanguage::ja, false}},
        {"translation into its own language", true, false, false, true, "ja", "ja-JP", translate, {}},
        {"translation with recognition", true, true, true, true, "ja", "en_US", both, {true, true, true, ServerLanguage::ja, false}},
        {"translation setting off", true, true, true, false, "ja", "en", both, {true, true, false, ServerLanguage::ja, false}},
    };
    for (const Case& c : cases) {
        Config config = languages(c.spoken, c.output);
        // All three switches are set in every row, so the table does not depend on the defaults of
        // Config.
        config.serverRecognition = c.recognition;
        config.serverFormatting = c.formatting;
        config.serverTranslation = c.translation;
        EXPECT_EQ(ServerRouting::plan(config, c.usable, c.stages), c.plan) << c.name;
    }
}

TEST(ServerRouting, StepsAndWhatTheRecordingsRequestDoesItself) {
    // The four flags say which stages the dictation has and which of them the service does; steps
    // is the resulting order of work, and audio is the part the request carrying the recording can
    // do, followed by the steps left over.
    struct Case {
        bool formats, formatsOnServer, translates, translatesOnServer;
        std::vector<ServerStep> steps;
        ServerRouting::AudioRequest audio;
    };
    const ServerStep localFormat{K::localFormat}, localTranslate{K::localTranslate};
    // Formatting comes before translation, and two neighbouring stages on the service become one
    // step. The recording's request can absorb a server step only when it comes first: with
    // formatting kept here and translation on the service, the request does neither and both steps
    // stay in the rest, because the translation needs the locally formatted text.
    const Case cases[] = {
        {false, false, false, false, {}, {false, false, {}}},
        {true, true, false, false, {ServerStep::server(true, false)}, {true, false, {}}},
        {false, false, true, true, {ServerStep::server(false, true)}, {false, true, {}}},
        {true, true, true, true, {ServerStep::server(true, true)}, {true, true, {}}},
        {true, false, false, false, {localFormat}, {false, false, {localFormat}}},
        {false, false, true, false, {localTranslate}, {false, false, {localTranslate}}},
        {true, false, true, false, {localFormat, localTranslate}, {false, false, {localFormat, localTranslate}}},
        {true, true, true, false, {ServerStep::server(true, false), localTranslate}, {true, false, {localTranslate}}},
        {true, false, true, true, {localFormat, ServerStep::server(false, true)}, {false, false, {localFormat, ServerStep::server(false, true)}}},
    };
    for (const Case& c : cases) {
        // Recognition is on the service in every row, as a request with the recording implies.
        ServerRoutingPlan plan{true, c.formatsOnServer, c.translatesOnServer, ServerLanguage::ja, false};
        const auto steps = ServerRouting::steps(plan, c.formats, c.translates);
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(ServerRouting::audioRequest(steps), c.audio);
    }
}

TEST(ServerRouting, TermsComeFromEnabledEntriesWithAWrittenForm) {
    DictionaryDocument dictionary;
    // An entry is written form, spoken form, enabled, the reverse of a term's order. An entry
    // without a spoken form uses its written form for both, as Tebrin does. The disabled entry,
    // the one with no written form and the one whose written form has 101 characters are dropped.
    dictionary.entries = {{"Varnoli", "vernolly", true}, {"Tebrin", "", true}, {"Off", "of", false}, {"", "nothing", true},
                          {std::string(101, 'x'), "long", true}};
    const std::vector<Request::Term> expected{{"vernolly", "Varnoli"}, {"Tebrin", "Tebrin"}};
    EXPECT_EQ(ServerRouting::terms(dictionary), expected);
}

TEST(ServerStep, JSONFormHasExactlyOneCaseMember) {
    for (const ServerStep& step : {ServerStep::server(true, false), ServerStep{K::localFormat}, ServerStep{K::localTranslate}})
        EXPECT_EQ(ServerStep::from(step.json()), step);
    // Both flags are written even when false, and reading requires both: the first bad input below
    // lacks one of them.
    EXPECT_EQ(ServerStep::server(false, true).json().dump(), R"({"server":{"formatting":false,"translation":true}})");
    // Members with unknown names are ignored, so "exactly one" counts only the known cases.
    EXPECT_EQ(ServerStep::from(nlohmann::json::parse(R"({"localFormat":{},"note":1})")), ServerStep{K::localFormat});
    for (const char* bad : {R"({"server":{"formatting":true}})", R"({"localFormat":{},"localTranslate":{}})", "{}", "[]",
                            R"({"server":{"formatting":1,"translation":true}})"})
        EXPECT_THROW(ServerStep::from(nlohmann::json::parse(bad)), std::runtime_error) << bad;
    // The loop above already shows that an empty object throws; this block checks only the wording
    // of the message.
    try {
        ServerStep::from(nlohmann::json::parse("{}"));
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.");
    }
}

// Little-endian WAV pieces for the damaged files.
std::string le32(uint32_t value) {
    // The lowest byte comes first: 16000 is 0x3e80 and becomes 80 3e 00 00.
    return {char(value & 0xff), char(value >> 8 & 0xff), char(value >> 16 & 0xff), char(value >> 24 & 0xff)};
}
// A claimed size replaces the true one in the header only, which is how the damaged files lie
// about their length. An odd body is followed by a zero byte that the size does not count, as RIFF
// requires.
std::string chunk(const std::string& id, const std::string& body, std::optional<uint32_t> claimed = std::nullopt) {
    return id + le32(claimed.value_or(uint32_t(body.size()))) + body + (body.size() % 2 ? std::string(1, '\0') : "");
}
// The 16 bytes of a PCM format chunk: format 1, one channel, 16000 samples a second, the byte
// rate, then block align and sample width left at zero. The explicit length 4 is needed because a
// string made from the literal alone would end at its first zero byte.
std::string fmtBody(uint32_t byteRate) { return std::string("\x01\x00\x01\x00", 4) + le32(16000) + le32(byteRate) + std::string(4, '\0'); }
// The RIFF size covers the four letters of "WAVE" as well as the chunks, hence the 4.
std::string riff(const std::string& chunks) { return "RIFF" + le32(uint32_t(chunks.size() + 4)) + "WAVE" + chunks; }

TEST(WAVDuration, AgreesWithSoxOnItsFilesAndSurvivesDamagedOnes) {
    test::TempDir dir;
    // Files made by sox: the recorder's format and two others.
    const std::vector<std::vector<std::string>> made{{"-r", "16000", "-c", "1", "-b", "16"},
                                                     {"-r", "44100", "-c", "2", "-b", "16"},
                                                     {"-r", "8000", "-c", "1", "-b", "8"}};
    for (size_t i = 0; i < made.size(); ++i) {
        const auto file = dir / ("made" + std::to_string(i) + ".wav");
        // With -n sox reads no input file; the synth effect added below generates 1.337 seconds of
        // tone in each format.
        std::vector<std::string> argv{"/usr/bin/sox", "-n"};
        argv.insert(argv.end(), made[i].begin(), made[i].end());
        argv.insert(argv.end(), {file.string(), "synth", "1.337", "sine", "440"});
        // Stops the test if sox fails, since the file compared below would then be missing or
        // incomplete.
        ASSERT_EQ(test::runProgram(argv).exitCode, 0);
        const auto soxi = test::runProgram({"/usr/bin/soxi", "-D", file.string()});
        const int64_t expected = int64_t(std::strtod(soxi.out.c_str(), nullptr) * 1000);
        // One millisecond of difference is allowed because the conversion above cuts off the
        // fraction, and 1.337 times 1000 may land just under 1337. A file without a readable
        // duration becomes -1 and fails.
        EXPECT_NEAR(double(WAVDuration::milliseconds(test::readFile(file)).value_or(-1)), double(expected), 1) << i;
    }
    // At 32000 bytes a second, 48000 bytes last 1500 ms.
    const std::string data48k(48000, '\x11');
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<int64_t> ms;
    };
    // A data size beyond the file is cut to what is there: 16000 bytes at 32000 a second give 500
    // ms. The three-byte LIST body checks that the reader steps over the padding byte; otherwise
    // it would look for "fmt " one byte early. The format must precede the data, a zero byte rate
    // must not be divided by, and a size of 0xffffffff must not wrap the position round to an
    // earlier chunk.
    const Case cases[] = {
        {"plain", riff(chunk("fmt ", fmtBody(32000)) + chunk("data", data48k)), 1500},
        {"data beyond the file", riff(chunk("fmt ", fmtBody(32000)) + chunk("data", std::string(16000, 'a'), 1u << 30)), 500},
        {"odd chunk before fmt", riff(chunk("LIST", "abc") + chunk("fmt ", fmtBody(32000)) + chunk("data", data48k)), 1500},
        {"no fmt chunk", riff(chunk("data", data48k)), std::nullopt},
        {"fmt after data", riff(chunk("data", data48k) + chunk("fmt ", fmtBody(32000))), std::nullopt},
        {"short fmt", riff(chunk("fmt ", "abc") + chunk("data", data48k)), std::nullopt},
        {"zero byte rate", riff(chunk("fmt ", fmtBody(0)) + chunk("data", data48k)), std::nullopt},
        {"no data chunk", riff(chunk("fmt ", fmtBody(32000))), std::nullopt},
        {"chunk size past the end", riff(chunk("fmt ", fmtBody(32000)) + chunk("junk", "", 0xffffffffu)), std::nullopt},
        {"not RIFF", "RIFX" + riff("").substr(4), std::nullopt},
        {"too short", "RIFF", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(WAVDuration::milliseconds(c.bytes), c.ms) << c.name;
    // The request carries at least 1 ms, the whole file in base64 and its SHA-256.
    const auto input = ServerDictationRun::audioInput("RIFF", 0);
    // The duration handed in was 0 and is raised to 1.
    EXPECT_EQ(input.durationMs, 1);
    EXPECT_EQ(input.wav, "RIFF");
    Request request;
    request.input = input;
    EXPECT_THAT(request.encoded(), HasSubstr(R"("audio":"UklGRg==",)"));
    // The digest is checked against a separate program fed the same four bytes; its output starts
    // with 64 hex digits, and the file name after them is cut off.
    EXPECT_EQ(input.sha256, test::runProgram({"/usr/bin/sha256sum"}, {}, "RIFF").out.substr(0, 64));
}

// A kept recording with every option filled in, formatting asked of the service and a local
// translation still to do. The tests below rely on its attempts being left at the starting value
// of 1.
DictationRetryItem keptItem() {
    DictationRetryItem item;
    item.id = item.idempotencyKey = "0190c3a5-7b1e-7c3d-8f00-123456789abc";
    item.createdAt = 1765700000;
    item.kind = {1500};
    item.lastFailure = "unreachable: HTTP 503";
    item.spokenLanguage = ServerLanguage::en;
    item.language = "en";
    item.formattingPreset = Request::FormattingPreset::polite;
    item.translationTarget = "ja";
    item.terms = {{"vernolly", "Varnoli"}};
    item.formatting = true;
    item.rest = {ServerStep{K::localTranslate}};
    return item;
}

TEST(DictationRetryItem, FileFormatReadsBackAndRefusesWhatItCannotTrust) {
    const DictationRetryItem item = keptItem();
    const std::string text = item.encoded();
    EXPECT_EQ(DictationRetryItem::decoded(text), item);
    const nlohmann::json json = nlohmann::json::parse(text);
    // The 1765700000 seconds set in the item, written as a UTC date.
    EXPECT_EQ(json["createdAt"], "2025-12-14T08:13:20Z");
    EXPECT_EQ(json["kind"], nlohmann::json::parse(R"({"audio":{"durationMs":1500}})"));
    // Absent options leave no member behind, not even a null.
    EXPECT_FALSE(json.contains("text"));
    EXPECT_FALSE(json.contains("terminalFailure"));
    EXPECT_THAT(text, HasSubstr("\n  \"attempts\": 1,\n"));  // pretty-printed, keys sorted
    EXPECT_LT(text.find("\"attempts\""), text.find("\"createdAt\""));
    // An offset date and unknown members read too.
    nlohmann::json other = json;
    // The same moment on a clock nine hours ahead: 17:13:20 less nine hours is 08:13:20 UTC.
    other["createdAt"] = "2025-12-14T17:13:20+09:00";
    other["note"] = "ignored";
    EXPECT_EQ(DictationRetryItem::decoded(other.dump()).createdAt, item.createdAt);
    // Each change works on its own copy of a readable item, so a refusal can only come from that
    // one change.
    auto broken = [&](const std::function<void(nlohmann::json&)>& change) {
        nlohmann::json copy = json;
        change(copy);
        return copy.dump();
    };
    // The kind must have exactly one case, and lastFailure and rest are required. The 5000 nested
    // arrays must end in an exception and not exhaust the stack.
    const std::pair<const char*, std::string> unreadable[] = {
        {"not JSON", "{\"id\":"},
        {"both kinds", broken([](nlohmann::json& j) { j["kind"]["text"] = nlohmann::json::object(); })},
        {"no kind", broken([](nlohmann::json& j) { j["kind"] = nlohmann::json::object(); })},
        {"no lastFailure", broken([](nlohmann::json& j) { j.erase("lastFailure"); })},
        {"no rest", broken([](nlohmann::json& j) { j.erase("rest"); })},
        {"bad date", broken([](nlohmann::json& j) { j["createdAt"] = "yesterday"; })},
        {"bad step", broken([](nlohmann::json& j) { j["rest"] = nlohmann::json::parse(R"([{"server":{}}])"); })},
        {"unknown language", broken([](nlohmann::json& j) { j["spokenLanguage"] = "de"; })},
        {"deep nesting", std::string(5000, '[') + std::string(5000, ']')},
    };
    // The common base class is expected because the JSON library's exceptions do not derive from
    // std::runtime_error.
    for (const auto& [name, bytes] : unreadable) EXPECT_THROW(DictationRetryItem::decoded(bytes), std::exception) << name;
}

TEST(DictationRetryItem, RecordingAFailureCountsItAndMarksOnlyTheTerminalOnes) {
    DictationRetryItem item = keptItem();
    // This failure may be sent again, so it raises the count from 1 to 2 and leaves the item open
    // for another attempt.
    item.recordFailure(Failure::unreachable("HTTP 503"));
    EXPECT_EQ(item.attempts, 2);
    EXPECT_EQ(item.terminalFailure, std::nullopt);
    item.recordFailure(Failure::rejected(422, "too_long"));
    EXPECT_EQ(item.attempts, 3);
    EXPECT_EQ(item.lastFailure, "rejected (HTTP 422, too_long)");
    // The terminal mark holds the same text as the last failure, so the reason stays readable in
    // the file.
    EXPECT_EQ(item.terminalFailure, item.lastFailure);
}

// The service's formatting is judged as a local one: a sentence it turned negative goes back to
// what was said, the sentences it only punctuated or rid of fillers stay; a blank formatting leaves
// the text with a warning.
TEST(ServerDictationRun, TheServicesFormattingKeepsItsPassingSentences) {
    Config config;
    struct Case {
        std::string said, formatted, typed;
    };
    // In both rows the service turned "the meeting is from three" into "there is no meeting", and
    // only that sentence goes back. The added comma in the first row and the removed filler in the
    // second stay. The restored last sentence also loses the full stop the service gave it, as
    // none was said.
    for (const Case& c : std::vector<Case>{
             {"今日は資料を全部送ります。明日の会議は三時からです", "今日は、資料を全部送ります。明日の会議はありません。",
              "今日は、資料を全部送ります。明日の会議は三時からです"},
             {"えーと今日は資料を全部送ります。明日の会議は三時からです", "今日は資料を全部送ります。明日の会議はありません。",
              "今日は資料を全部送ります。明日の会議は三時からです"},
         }) {
        // The text starts as what was said and is rewritten in place.
        std::string text = c.said;
        ServerNotes notes;
        ServerDictationRun::applyServerTexts(text, notes, Outcome::completed(c.said, c.formatted, std::nullopt), true,
                                             false, config, "ja", nullptr);
        EXPECT_EQ(text, c.typed);
        // Putting one sentence back is not reported to the user; only the blank formatting below
        // sets a warning.
        EXPECT_EQ(notes.warning, std::nullopt);
    }
    std::string text = "明日の会議は三時からです";
    ServerNotes notes;
    ServerDictationRun::applyServerTexts(text, notes, Outcome::completed(text, " \n", std::nullopt), true, false, config,
                                         "ja", nullptr);
    // A formatting of white space alone counts as none, so the text must survive instead of being
    // replaced by a blank.
    EXPECT_EQ(text, "明日の会議は三時からです");
    EXPECT_EQ(notes.warning, "Varnoli Server returned no formatted text");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
