// The drift guard's main check as the formatting judge asks it: a Japanese transcript of 40
// sentences (5 questions, 3 requests, one quotation, one restart) of 2,000 and of 20,000
// characters against a faithful formatting of it, and against a formatting refused late, after
// the harmless-difference retry; and a dictation of 40 characters. Goals: 20 ms, 40 ms, 15 times
// those at 20,000 characters, 0.5 ms.
#include "tebrin/Dictation/Common/SplitText.h"
#include "tebrin/Dictation/Formatting/DriftGuard.h"

#include <benchmark/benchmark.h>

#include <array>

namespace varnoli {
namespace {

constexpr std::array<const char*, 31> statements = {
    "今日は午前中に取引先との打ち合わせがあって新しい製品の説明をしました",
    "その後で社内の会議に出て来月の予算について担当者と細かく話し合いました",
    "昼食の時間には近くの店で同僚と一緒に新しく出たメニューを試してみました",
    "午後は資料の作成に時間をかけて図表を何度も直しながら仕上げていきました",
    "夕方になってから顧客からの問い合わせが増えて対応に追われることになりました",
    "新しいシステムの導入については現場の意見を聞きながら慎重に進める予定です",
    "先週の出張で訪れた工場では生産の流れが以前よりずっと良くなっていました",
    "来月の展示会に向けて準備を始めていますが人手が足りないのが悩みの種です",
    "今回の改善案は営業部の提案をもとにして開発部がまとめたものになっています",
    "去年の実績と比べると売り上げは少し伸びていますが利益はほぼ横ばいのままです",
    "駅から会社までの道が工事中なので最近は少し早めに家を出るようにしています",
    "週末には家族と一緒に郊外の公園へ出かけてゆっくりと過ごすことができました",
    "新人の研修では基本的な業務の流れを一つずつ丁寧に説明するようにしています",
    "会議室の予約が重なってしまったので別の部屋を探してもらうことになりました",
    "ウブントゥのサーバーで動いている古い仕組みを新しい環境に移す作業が続いています",
    "資料の数字に誤りが見つかったので関係者全員に訂正の連絡を入れておきました",
    "取引先の担当者が変わったので改めて挨拶に伺う日程を調整しているところです",
    "今年の目標は新しい市場を開拓することで海外の展示会にも出る計画があります",
    "午後の打ち合わせは先方の都合で来週に延期されることが決まったと聞きました",
    "社内の勉強会では新しい技術の紹介があり多くの社員が熱心に聞き入っていました",
    "倉庫の在庫を確認したところ予想よりも多く残っている商品がいくつかありました",
    "お客様からいただいた意見をもとにして次の製品の仕様を見直すことにしました",
    "今週は出張が二回あるので普段よりも早めに準備を進めておく必要があります",
    "新しい事務所への引っ越しは来月の半ばに予定されていて準備が始まっています",
    "昨日の夜は遅くまで報告書を書いていたので今朝は少し眠気が残っていました",
    "この件については上司の判断を仰いでから正式に返事をするつもりでいます",
    "先月から始めた新しい取り組みは少しずつ成果が見え始めているところです",
    "取引先から届いた見積もりを確認して社内の承認を得る手続きを進めています",
    "展示会の会場は去年よりも広くなり来場者の数も増えると予想されています",
    "朝の電車が遅れていたため会議の開始時間を少しだけ遅らせてもらいました",
    "資料の最終版は明日の朝までに全員に共有することになっていて急いでいます"};
constexpr std::array<const char*, 5> questions = {"明日の会議は何時から始まる予定ですか", "報告書の締め切りはいつでしたか",
                                                  "新しい担当者の名前は何でしたか", "会議室はどこを使いますか",
                                                  "来週の出張には誰が行きますか"};
constexpr std::array<const char*, 3> requests = {"資料を明日までに送ってください", "会議の議事録を確認してください",
                                                 "見積もりの金額を見直してください"};

// A spoken text of 40 sentences of about 50 characters for every 2,000 characters, as the
// recogniser writes it (full stops, no question marks), and its faithful formatting.
std::pair<std::string, std::string> dictation(size_t characters) {
    std::string spoken, formatted;
    for (size_t round = 0; round < (characters + 1999) / 2000; ++round) {
        for (size_t k = 0; k < 40; ++k) {
            std::string sentence, written;
            if (k % 8 == 1 && k / 8 < 5) {
                sentence = questions[k / 8];
                written = sentence + "？";
            } else if (k == 4 || k == 12 || k == 20) {
                sentence = requests[k / 8];
                written = sentence + "。";
            } else if (k == 30) {
                sentence = "彼は「明日行く」と言いました";
                written = sentence + "。";
            } else if (k == 35 && round == 0) {
                sentence = "午後に、いや、夕方に伺います";
                written = "夕方に伺います";
            } else {
                sentence = std::string(statements[(k + round) % statements.size()]) + "、詳しい内容は来週の定例会で改めて皆さんに報告します";
                written = sentence + "。";
            }
            spoken += sentence + "。";
            formatted += written + (written.ends_with("。") || written.ends_with("？") ? "" : "。");
        }
    }
    return {spoken, formatted};
}

void BM_FaithfulFormatting(benchmark::State& state) {
    const auto [spoken, formatted] = dictation(size_t(state.range(0)));
    const auto refusal = DriftGuard::rejectionOf(spoken, formatted, true, true, "ja");
    state.SetLabel(refusal ? *refusal->key : "accepted");
    for (auto _ : state) benchmark::DoNotOptimize(DriftGuard::rejectionOf(spoken, formatted, true, true, "ja"));
}
BENCHMARK(BM_FaithfulFormatting)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

// A formatting that put another word in one sentence: refused as late as a text of many clauses
// can be (the clause-by-clause comparison, the step before the short-source and overlap tests,
// which such a text never reaches), and once more after the harmless-difference chain.
void BM_RefusedAfterRetry(benchmark::State& state) {
    const auto [spoken, formatted] = dictation(size_t(state.range(0)));
    std::string refused = formatted;
    refused.replace(refused.find("打ち合わせ"), std::string("打ち合わせ").size(), "会食");
    const auto refusal = DriftGuard::rejectionAfterHarmlessDifferences(spoken, refused, true, true, "ja");
    state.SetLabel(refusal ? *refusal->key : "accepted");
    for (auto _ : state)
        benchmark::DoNotOptimize(DriftGuard::rejectionAfterHarmlessDifferences(spoken, refused, true, true, "ja"));
}
BENCHMARK(BM_RefusedAfterRetry)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_ShortDictation(benchmark::State& state) {
    const std::string spoken = "明日の会議の資料を午前中までに送ってもらえますか", formatted = "明日の会議の資料を午前中までに送ってもらえますか？";
    for (auto _ : state) benchmark::DoNotOptimize(DriftGuard::rejectionOf(spoken, formatted, true, true, "ja"));
}
BENCHMARK(BM_ShortDictation)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace varnoli
