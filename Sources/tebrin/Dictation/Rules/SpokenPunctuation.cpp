#include "tebrin/Dictation/Rules/SpokenPunctuation.h"

#include "tebrin/Dictation/Dictionary/DictionaryStore.h"
#include "tebrin/Settings/Config.h"

namespace varnoli::SpokenPunctuation {

std::vector<std::string> whisperTerms(const Config& config) {
    if (!config.spokenPunctuation) return {};
    if (DictionaryStore::canonicalLanguage(config.spokenLanguage) != "ja") return {};
    return {"ハテナマーク", "ビックリマーク"};
}

}  // namespace varnoli::SpokenPunctuation
