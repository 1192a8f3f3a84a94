/*
 * Compares a formatted dictation with the spoken text sentence by sentence and puts the spoken
 * final particle back. Both texts are cut into sentences and paired by position, then each body is
 * split into leading white space, stem and particle. If the stems agree, or the formatting merely
 * made the ending polite, the formatted stem is joined to the spoken particle. The formatted
 * punctuation stays in every case.
 */
#include "tebrin/Dictation/Rules/FinalParticleKeep.h"

#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Dictation/Common/SplitText.h"
#include "tebrin/Settings/FormatPromptPreset.h"

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace varnoli::FinalParticleKeep {
namespace {

using RuleText::oneOf;
using List = CharacterList;

// Longer particles first.
constexpr std::array<std::string_view, 13> particles = {"よね", "よな", "わよ", "わね", "かな", "かね", "よ",
                                                        "ね",   "な",   "わ",   "ぞ",   "ぜ",   "さ"};
constexpr std::array<std::string_view, 7> politeEndings = {"です",   "ます",     "ました",  "でした",
                                                           "ません", "ましょう", "でしょう"};

bool isHiragana(std::string_view c) { return RuleText::singleIn(c, 0x3041, 0x3096); }
bool isStemEnding(std::string_view c) {
    return oneOf(c, {"る", "た", "だ", "い", "う", "く", "す", "つ", "ぬ", "ぶ", "む", "ぐ", "て", "で", "ん", "ろ", "れ"});
}
bool isBreak(std::string_view c) { return oneOf(c, {"。", "！", "!", "？", "?", "\n", "．"}); }
bool isPoliteParticle(std::string_view p) { return p == "よ" || p == "ね" || p == "よね"; }

struct Sentence {
    List body;
    std::string end;  // the break marks that close it, with the white space after them
};

std::vector<Sentence> sentences(const SplitText& text) {
    std::vector<Sentence> result;
    Sentence current;
    for (size_t i = 0; i < text.size(); ++i) {
        std::string_view c = text[i];
        // White space belongs to the closing marks only once a mark has been seen; before that it
        // is part of the body.
        if (isBreak(c) || (!current.end.empty() && RuleText::isWhiteSpace(c))) {
            current.end += text.written(i);
            continue;
        }
        // The first other character after the closing marks starts a new sentence, so a run such
        // as "！？" closes one sentence, not two.
        if (!current.end.empty()) result.push_back(std::exchange(current, {}));
        current.body.push_back(c);
    }
    if (!current.body.empty() || !current.end.empty()) result.push_back(std::move(current));
    return result;
}

struct Split {
    std::string lead;
    List stem;
    std::string particle;
};

std::optional<Split> split(const List& body) {
    size_t start = 0;
    while (start < body.size() && RuleText::isWhiteSpace(body[start])) ++start;
    Split result;
    for (size_t k = 0; k < start; ++k) result.lead += body[k];
    const List core(body.begin() + ptrdiff_t(start), body.end());
    if (core.empty() || !isHiragana(core.back())) return std::nullopt;
    for (std::string_view particle : particles) {
        const size_t length = RuleText::spellsBefore(core, core.size(), particle);
        if (!length) continue;
        const List stem(core.begin(), core.end() - ptrdiff_t(length));
        // Words such as "みんな" end in な without a particle; taking it off would leave the stem
        // "みん", which would otherwise be accepted.
        if (particle == "な" && !stem.empty() && stem.back() == "ん") continue;
        // Two characters are the least a stem may have, since the comparison later reads its last
        // two. For "食べるよね" the stem is "食べる" and the particle "よね".
        if (stem.size() >= 2 && isStemEnding(stem.back())) return Split{result.lead, stem, std::string(particle)};
    }
    // No particle is a valid result too, and the empty string stands for it, so a dropped or added
    // particle can be noticed.
    if (core.size() >= 2 && isStemEnding(core.back())) return Split{result.lead, core, ""};
    return std::nullopt;
}

bool holdsQuestionMark(const List& body, const std::string& end) {
    for (std::string_view c : body)
        if (c == "？" || c == "?") return true;
    return end.find("？") != std::string::npos || end.find('?') != std::string::npos;
}

bool endsPolitely(const List& stem) {
    for (std::string_view ending : politeEndings)
        if (RuleText::spellsBefore(stem, stem.size(), ending)) return true;
    return false;
}

std::optional<std::string> restoredBody(const Sentence& said, const Sentence& wrote) {
    // A question mark on either side leaves the sentence as formatted.
    if (holdsQuestionMark(said.body, said.end) || holdsQuestionMark(wrote.body, wrote.end)) return std::nullopt;
    auto spoken = split(said.body), written = split(wrote.body);
    if (!spoken || !written || spoken->particle == written->particle) return std::nullopt;
    const List& a = spoken->stem;
    const List& b = written->stem;
    // Comparing just the last two characters lets the formatting change words earlier on: "明日行くよ"
    // against "あした行く" gives "あした行くよ".
    const bool agree = a[a.size() - 1] == b[b.size() - 1] && a[a.size() - 2] == b[b.size() - 2];
    // "行くよ" formatted as "行きます" becomes "行きますよ", but a spoken ぞ is not attached. With no spoken
    // particle, "行きますね" loses its ね.
    const bool madePolite = endsPolitely(b) && !endsPolitely(a) &&
                            (spoken->particle.empty() || isPoliteParticle(spoken->particle));
    if (!agree && !madePolite) return std::nullopt;
    std::string body = written->lead;
    for (std::string_view c : b) body += c;
    return body + spoken->particle;
}

std::string joined(const List& characters) { return RuleText::joined(characters, 0, characters.size()); }

}  // namespace

bool applies(const std::string& systemPrompt, const std::string& language) {
    if (trimmed(systemPrompt).empty()) return true;
    const std::string preset = FormatPromptPreset::resolve(systemPrompt, language);
    return preset == "standard" || preset == "filler_only";
}

Restored restored(const std::string& formatted, const std::string& beforeFormatting) {
    // These stay as named objects because the sentence bodies hold string views taken from them.
    const SplitText saidText(beforeFormatting), wroteText(formatted);
    const std::vector<Sentence> said = sentences(saidText);
    const std::vector<Sentence> wrote = sentences(wroteText);
    // Sentences are paired by index, so with differing numbers a particle could land on the wrong
    // sentence; the formatted text is then returned as it is.
    if (said.size() != wrote.size() || said.empty()) return {formatted, 0};
    std::string text;
    int count = 0;
    for (size_t k = 0; k < said.size(); ++k) {
        if (auto body = restoredBody(said[k], wrote[k])) {
            text += *body + wrote[k].end;
            ++count;
        } else {
            text += joined(wrote[k].body) + wrote[k].end;
        }
    }
    return count == 0 ? Restored{formatted, 0} : Restored{text, count};
}

}  // namespace varnoli::FinalParticleKeep
