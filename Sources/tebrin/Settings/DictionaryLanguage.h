#pragma once
#include <string>

// The language codes of the word dictionaries. The settings take their language defaults in the
// same code, so it is kept with them, below the dictionary store.
namespace varnoli::DictionaryStore {

// The code a language's file is named by: trimmed, "_" read as "-", lower-cased, first subtag;
// "en" for an empty code or "auto".
std::string canonicalLanguage(const std::string& language);
// True when a language setting names a real language: its first subtag is neither empty nor
// "auto".
bool isConcreteRecognitionLanguage(const std::string& language);

}  // namespace varnoli::DictionaryStore
