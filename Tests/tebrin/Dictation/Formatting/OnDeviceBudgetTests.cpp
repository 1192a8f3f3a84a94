// How long an on-device request may take, how long its answer may be, and what the runtime's
// stream says: the rules that keep a slow or busy processor from losing a dictation to a limit.
#include "tebrin/Dictation/Formatting/OnDeviceBudget.h"
#include "tebrin/Dictation/Formatting/OnDeviceSlotAnswer.h"
#include "tebrin/Dictation/Formatting/OnDeviceStream.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using OnDeviceBudget::Speeds;

TEST(OnDeviceBudget, TheDeadlineFollowsTheMeasuredSpeedsAboveTheCallersLimit) {
    struct Case {
        const char* name;
        Speeds speeds;
        size_t unread;
        int64_t answer;
        double floor;
        double seconds;
    };
    for (const Case& c : std::vector<Case>{
             // A fast machine with the instructions read ahead: the caller's limit stands.
             {"fast, read ahead", {400.0, 50.0}, 40, 120, 10, 10},
             // The issue's machine: voice edit's 2,606 unread tokens at 146 t/s and 200 answer tokens at 30 t/s.
             {"slow, nothing read ahead", {146.0, 30.0}, 2606, 200, 10, 4 * (2606 / 146.0 + 200 / 30.0)},
             // Under load the measured writing speed falls to 2 t/s: the time grows with it.
             {"busy", {40.0, 2.0}, 100, 100, 10, 4 * (100 / 40.0 + 100 / 2.0)},
             // Nothing measured yet: a busy laptop's speeds are assumed.
             {"unmeasured", {}, 200, 100, 10,
              4 * (200 / OnDeviceBudget::assumedReading + 100 / OnDeviceBudget::assumedWriting)},
         })
        EXPECT_DOUBLE_EQ(OnDeviceBudget::deadlineSeconds(c.speeds, c.unread, c.answer, c.floor), c.seconds) << c.name;
}

TEST(OnDeviceBudget, AMeasurementReplacesTheSpeedsOnlyWhenItCountedEnoughTokens) {
    Speeds speeds = OnDeviceBudget::measured({}, {729, 4200, 0, 1, 20});  // a read-ahead: one answer token
    EXPECT_DOUBLE_EQ(*speeds.reading, 729 / 4.2);
    EXPECT_FALSE(speeds.writing) << "one token says nothing of the writing speed";
    speeds = OnDeviceBudget::measured(speeds, {12, 100, 717, 40, 1000});  // a request that read only the user's text
    EXPECT_DOUBLE_EQ(*speeds.reading, 729 / 4.2) << "12 tokens say more of fixed costs than of speed";
    EXPECT_DOUBLE_EQ(*speeds.writing, 40.0);
}

TEST(OnDeviceBudget, TheAnswerLimitFitsThePrompt) {
    EXPECT_EQ(OnDeviceBudget::answerTokenLimit("short"), 5 + 64);
    EXPECT_EQ(OnDeviceBudget::answerTokenLimit("日本語の文"), 5 + 64) << "characters, not bytes";
    EXPECT_EQ(OnDeviceBudget::answerTokenLimit(std::string(10000, 'a')), OnDeviceBudget::maxAnswerTokens);
}

TEST(OnDeviceStream, TheStreamIsPutTogetherWithItsTimingsOrItsError) {
    const OnDeviceStream answer = OnDeviceStream::read(
        "data: {\"choices\":[],\"prompt_progress\":{\"total\":50,\"cache\":40,\"processed\":45,\"time_ms\":3}}\n\n"
        "data: {\"choices\":[{\"index\":0,\"delta\":{\"role\":\"assistant\",\"content\":null}}]}\r\n\r\n"
        "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"Hello \"}}]}\n\n"
        "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"wörld\"}}]}\n\n"
        "data: {\"choices\":[{\"index\":0,\"finish_reason\":\"stop\",\"delta\":{}}],"
        "\"timings\":{\"cache_n\":40,\"prompt_n\":10,\"prompt_ms\":12.5,\"predicted_n\":2,\"predicted_ms\":30}}\n\n"
        "data: [DONE]\n\n"
        "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"after the end\"}}]}\n\n");
    EXPECT_EQ(answer.text, "Hello wörld");
    EXPECT_EQ(answer.finishReason, "stop");
    ASSERT_TRUE(answer.timings);
    EXPECT_EQ(answer.timings->promptTokens, 10);
    EXPECT_EQ(answer.timings->cachedTokens, 40);
    EXPECT_DOUBLE_EQ(answer.timings->promptMs, 12.5);
    EXPECT_EQ(answer.timings->answerTokens, 2);
    EXPECT_FALSE(answer.error);
    EXPECT_NE(answer.asCompletionBody().find("\"content\":\"Hello wörld\""), std::string::npos);

    const OnDeviceStream failed = OnDeviceStream::read(
        "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"par\"}}]}\n\n"
        "data: {\"error\":{\"code\":400,\"message\":\"the request exceeds the available context size\"}}\n\n");
    EXPECT_EQ(failed.error, "the request exceeds the available context size");

    for (const char* hostile : {"", "data: ", "data: {", "data: [[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]",
                                "data: {\"choices\":[{\"delta\":{\"content\":7}}],\"timings\":[]}", "data: {\"error\":1}"}) {
        const OnDeviceStream read = OnDeviceStream::read(hostile);
        EXPECT_EQ(read.text, "") << hostile;
        EXPECT_FALSE(read.timings) << hostile;
    }
}

TEST(OnDeviceSlotAnswer, ASavingOrRestoringIsReadWithItsFiguresOrWhyItFailed) {
    struct Case {
        const char* action;
        int status;
        std::string body;
        int64_t tokens, bytes;
        double milliseconds;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {"save", 200, R"({"id_slot":0,"filename":"a.partial","n_saved":685,"n_written":19726336,"timings":{"save_ms":41.5}})",
         685, 19726336, 41.5, std::nullopt},
        {"restore", 200, R"({"id_slot":0,"filename":"a.state","n_restored":685,"n_read":19726336,"timings":{"restore_ms":4}})",
         685, 19726336, 4, std::nullopt},
        // Figures of the wrong type are not taken (the size check then fails the saving).
        {"save", 200, R"({"n_saved":"685","n_written":[1],"timings":[]})", 0, -1, 0, std::nullopt},
        {"restore", 400, R"({"error":{"code":400,"message":"Unable to restore slot: invalid slot save file"}})", 0, -1, 0,
         "Unable to restore slot: invalid slot save file"},
        {"save", 500, R"({"error":"no"})", 0, -1, 0, "the runtime answered 500"},
        {"save", 200, "[[[", 0, -1, 0, "the runtime's answer did not read"},
        {"restore", 200, std::string(200, '[') + std::string(200, ']'), 0, -1, 0, "the runtime's answer did not read"},
    };
    for (const Case& expected : cases) {
        const OnDeviceSlotAnswer read = OnDeviceSlotAnswer::read(expected.action, expected.status, expected.body);
        SCOPED_TRACE(expected.body);
        EXPECT_EQ(read.tokens, expected.tokens);
        EXPECT_EQ(read.bytes, expected.bytes);
        EXPECT_DOUBLE_EQ(read.milliseconds, expected.milliseconds);
        EXPECT_EQ(read.error, expected.error);
    }
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
