/*
 * Checks the bounded queue that hands audio buffers to a reader, including the two ways a read
 * ends without a buffer, and that the system recogniser here reports itself unavailable through
 * empty, null or failure results.
 */
#include "Platform/SpeechRecognizer.h"

#include <gtest/gtest.h>

#include <thread>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

SpeechAudioBuffer bufferOf(float value) { return {{16000, 1}, {value}}; }

TEST(SpeechInputQueue, KeepsTheNewestBuffersAndEndsWhenFinished) {
    // Holds three buffers: of 0 to 4, appending 3 and 4 pushes out 0 and 1.
    SpeechInputQueue queue(3);
    for (int i = 0; i < 5; ++i) queue.append(bufferOf(float(i)));
    EXPECT_EQ(queue.count(), 3u);
    queue.finish();
    queue.append(bufferOf(9));  // after the end: dropped
    std::vector<float> taken;
    while (auto buffer = queue.next({})) taken.push_back(buffer->samples[0]);
    EXPECT_EQ(taken, (std::vector<float>{2, 3, 4}));
}

TEST(SpeechInputQueue, AWaitingReaderEndsOnAStop) {
    SpeechInputQueue queue(64);
    std::stop_source stop;
    // The stop may come before or during the wait; next has to return empty either way.
    std::thread stopper([&] { stop.request_stop(); });
    EXPECT_FALSE(queue.next(stop.get_token()).has_value());
    stopper.join();
}

TEST(SpeechRecognizer, TheDesktopOffersNoRecogniser) {
    auto recognizer = makeSystemSpeechRecognizer();
    EXPECT_FALSE(recognizer->isAvailable());
    EXPECT_TRUE(recognizer->supportedLocales({}).empty());
    EXPECT_EQ(recognizer->makeAnalyzer({SpeechModuleKind::finalResults, {"en-US", "en"}}), nullptr);
    EXPECT_TRUE(std::holds_alternative<SpeechFailure>(recognizer->openAudioFile("/tmp/x.wav")));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
