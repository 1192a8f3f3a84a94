// The index of recent copies that Quick Register builds in the background when it opens: 300 copied
// texts of 2,000 characters of Japanese, each read by MeCab in one pass, every word of one to three
// morphemes keyed by its reading. Goal: under 300 ms.
#include "Platform/Readings.h"
#include "tebrin/Dictation/Dictionary/QuickRegisterCandidates.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace varnoli {
namespace {

// 300 different texts: a sentence mix shifted by the text's number, cut at 2,000 characters.
std::vector<std::string> copiedTexts() {
    const std::vector<std::string> sentences = {
        "資料の構成を校正してから会議で共有します。", "データベースの設定を確認してください。",
        "来週の打ち合わせは午後三時からです。",       "新しいプロジェクトの予算案を作成中です。",
        "サーバーの再起動は明日の朝に行います。",     "議事録を送りますので内容をご確認ください。",
    };
    std::vector<std::string> texts;
    for (int n = 0; n < 300; ++n) {
        std::u32string text;
        for (int i = n; text.size() < 2000; ++i) {
            const std::string& sentence = sentences[size_t(i) % sentences.size()];
            for (size_t at = 0; at < sentence.size();) {  // sentences are three-byte characters
                const auto lead = static_cast<unsigned char>(sentence[at]);
                const char32_t c = (char32_t(lead & 0x0F) << 12) | (char32_t(sentence[at + 1] & 0x3F) << 6) |
                                   char32_t(sentence[at + 2] & 0x3F);
                text += c;
                at += 3;
            }
            text += U'0' + char32_t(n % 10);
        }
        text.resize(2000);
        std::string utf8;
        for (char32_t c : text) {
            if (c < 0x80) {
                utf8 += char(c);
            } else {
                utf8 += char(0xE0 | (c >> 12));
                utf8 += char(0x80 | ((c >> 6) & 0x3F));
                utf8 += char(0x80 | (c & 0x3F));
            }
        }
        texts.push_back(std::move(utf8));
    }
    return texts;
}

void BM_CopyIndex300Texts(benchmark::State& state) {
    const std::vector<std::string> texts = copiedTexts();
    const std::unique_ptr<Readings> readings = makeMecabReadings();
    for (auto _ : state) {
        QuickRegister::CopyIndex index = QuickRegister::copyIndex(texts, *readings);
        benchmark::DoNotOptimize(index);
        state.counters["keys"] = double(index.size());
    }
}
BENCHMARK(BM_CopyIndex300Texts)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
}  // namespace varnoli
