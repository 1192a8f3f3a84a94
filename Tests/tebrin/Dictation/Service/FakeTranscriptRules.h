/*
 * Lets a test check both which answers were used and the order in which they were asked for. Each
 * override first adds a line to calls, built from a short word and its arguments, and then
 * answers, in most cases through a function or flag the test can replace. Tests compare these
 * lines word for word, so a changed space or separator breaks them.
 */
#pragma once
// Transcript rules whose every answer the test sets, and which note each call.
#include "tebrin/Dictation/Rules/TranscriptRules.h"

#include <string>
#include <vector>

namespace varnoli::test {

class FakeTranscriptRules final : public TranscriptRules {
public:
    // Grows over the life of the object; a test that runs the layer more than once clears it in
    // between.
    std::vector<std::string> calls;
    std::function<std::string(const std::string&)> punctuation = [](const std::string& text) { return text; };
    std::function<CircledMend(const std::string&, const ContextProvider&)> circled =
        [](const std::string& text, const ContextProvider&) { return CircledMend{text, 0, {}}; };
    // By default a lone word is mended only in Japanese that is not translated, whatever the text
    // is.
    std::function<bool(const std::string&, bool, const std::string&)> loneWord =
        [](const std::string& language, bool translates, const std::string&) { return language == "ja" && !translates; };
    std::function<std::string(const std::string&, const std::string&)> mend =
        [](const std::string& text, const std::string&) { return text; };
    std::function<AfterFormatting(const std::string&, const std::string&, bool)> after =
        [](const std::string& text, const std::string&, bool) { return AfterFormatting{text, false}; };
    bool particlesApply = false;
    std::function<Restored(const std::string&, const std::string&)> restore =
        [](const std::string& text, const std::string&) { return Restored{text, 0}; };

    std::string spokenPunctuation(const std::string& text) override {
        calls.push_back("punctuation " + text);
        return punctuation(text);
    }
    CircledMend circledNumbers(const std::string& text, const ContextProvider& context) override {
        calls.push_back("circled " + text);
        return circled(text, context);
    }
    bool loneWordApplies(const std::string& language, bool translates, const std::string& text) override {
        // An example is "applies ja translated はい。"; without translation a single space stands in
        // place of " translated ".
        calls.push_back("applies " + language + (translates ? " translated " : " ") + text);
        return loneWord(language, translates, text);
    }
    std::string loneWordMend(const std::string& text, const std::string& spoken) override {
        calls.push_back("mend " + text + " / " + spoken);
        return mend(text, spoken);
    }
    AfterFormatting loneWordAfterFormatting(const std::string& text, const std::string& before, bool strips) override {
        calls.push_back("after " + text + " / " + before + (strips ? " stripped" : ""));
        return after(text, before, strips);
    }
    bool finalParticleApplies(const std::string& prompt, const std::string& language) override {
        calls.push_back("particles? " + prompt + " " + language);
        return particlesApply;
    }
    Restored finalParticleRestored(const std::string& text, const std::string& before) override {
        calls.push_back("restore " + text + " / " + before);
        return restore(text, before);
    }
    std::string fillersStripped(const std::string& text) override {
        calls.push_back("fillers " + text);
        std::string stripped = text;
        // Fixed code, not a replaceable function. Offset and length are both in bytes, so whole
        // characters go, and only the first filler is removed: "えーと行きますよね" becomes "行きますよね".
        if (auto at = stripped.find("えーと"); at != std::string::npos) stripped.erase(at, std::string("えーと").size());
        return stripped;
    }
};

}  // namespace varnoli::test
