// The reader of Japanese words, judged against MeCab's own command line with the same dictionary.
#include "Platform/Readings.h"
#include "Support/TestSupport.h"
#include "Support/Xvfb.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

TEST(MecabReadings, ReadsAsMecabReadsEveryWordOrNotAtAll) {
    const auto mecab = test::programPath("mecab");
    ASSERT_TRUE(mecab) << "mecab (mecab, mecab-ipadic-utf8) is needed; scripts/install-deps installs it";
    std::unique_ptr<Readings> readings = makeMecabReadings();
    for (const char* text : {"構成", "校正", "資料の構成をお願いします", "会議室", "約定", "回収", "今日は晴天です", "カイシュウ",
                             "ひらがな", "コーヒー"}) {
        const test::ProgramResult yomi = test::runProgram({*mecab, "-Oyomi"}, {}, std::string(text) + "\n");
        ASSERT_EQ(yomi.exitCode, 0) << yomi.err;
        EXPECT_EQ(readings->reading(text), yomi.out.substr(0, yomi.out.find('\n'))) << text;
    }
    // Latin letters and a name the dictionary lacks have no reading; kana alone reads as itself.
    EXPECT_EQ(readings->reading("Ubuntu"), std::nullopt);
    EXPECT_EQ(readings->reading("ヴァルノリ"), "ヴァルノリ");
    EXPECT_EQ(readings->reading(""), std::nullopt);
    EXPECT_EQ(readings->reading(std::string(5000, 'a')), std::nullopt);
}

TEST(MecabReadings, ManyThreadsReadAtOnce) {
    std::unique_ptr<Readings> readings = makeMecabReadings();
    std::vector<std::thread> threads;
    std::atomic<int> right = 0;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) right += readings->reading("校正") == std::optional<std::string>("コウセイ");
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(right, 200);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
