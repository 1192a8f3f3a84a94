#pragma once
// The history rows the benchmarks measure with: texts of about 72 bytes of mixed English and
// Japanese words, one second apart, each copied twice.
#include "TebrinAPI/History/ContentID.h"
#include "TebrinAPI/History/RandomUUID.h"
#include "tebrin/History/ClipEntry.h"

#include <iterator>
#include <random>
#include <string>

namespace bench {

inline varnoli::ClipEntry textRow(std::mt19937& random, int i, bool credentialEveryHundred = false) {
    static const char* const words[] = {"clipboard", "history", "quick", "brown", "fox", "jumps",
                                        "over", "lazy", "dog", "日本語", "テキスト", "copy",
                                        "paste", "meeting", "notes", "release", "build", "varnoli"};
    std::string text;
    while (text.size() < 72) {
        text += words[random() % std::size(words)];
        text += ' ';
    }
    if (credentialEveryHundred && i % 100 == 0) text += "token ghp_R2d9Kq7Lx4Vm8Tz1Nb6Wc3Hj5Ys0Pf2Ga7Eu ";
    text += std::to_string(i);
    varnoli::ClipEntry row;
    row.kind = "text";
    row.tsms = 1'760'000'000'000 + i * 1000LL;
    row.cid = varnoli::ContentID::text(text);
    row.owner = "5f0c6a52-1f0b-4b8a-9d53-0e6f3c2a7d11";
    row.text = text;
    row.app = "Terminal";
    row.bundleId = "org.gnome.Terminal";
    row.firstTsms = row.tsms - 60'000;
    row.copyCount = 2;
    row.uid = varnoli::newUUID();
    return row;
}

}  // namespace bench
