#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace varnoli {


// The texts compiled into the program, each built on first use and never changed: the system
// prompts of the formatting presets, the translation prompt and the shipped word dictionary.
namespace DefaultResources {

using PromptMap = std::map<std::string, std::string, std::less<>>;

// "ja", "en" and "" (the language-neutral texts), in this order.
const std::vector<std::string>& promptLanguages();
// The standard, written and filler-only presets by language key, and their language-neutral texts.
const PromptMap& promptTexts();
const PromptMap& promptWrittenTexts();
const PromptMap& promptFillerOnlyTexts();
const std::string& promptGeneric();
const std::string& promptWrittenGeneric();
const std::string& promptFillerOnlyGeneric();
// The Japanese standard prompt of earlier versions, still recognised in a stored prompt file.
const std::string& retiredPromptJA();
// The text of a fresh "translate-prompt.txt"; "{{output_language}}" stands for the target.
const std::string& translatePromptTemplate();

// The shipped dictionary's text (the document read from it: Dictation/Dictionary/DefaultDictionaryDocument.h).
const std::string& dictionaryText();

// One preset's text for a language: the map's text for the language's first subtag, else the
// language-neutral text.
std::string shippedText(const PromptMap& texts, const std::string& generic, const std::string& language);

}  // namespace DefaultResources
}  // namespace varnoli
