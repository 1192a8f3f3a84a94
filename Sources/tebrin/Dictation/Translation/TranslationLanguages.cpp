#include "tebrin/Dictation/Translation/TranslationLanguages.h"

#include "Platform/MainQueue.h"
#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Dictation/Formatting/AppleModelClient.h"
#include "tebrin/Dictation/Translation/SystemTranslationClient.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Settings/Readback.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

namespace varnoli::TranslationLanguages {
namespace {

// The languages the bundled model writes well, by primary subtag. Kept short on purpose: a small
// model translates these reliably and others poorly, so the others are refused up front.
struct ModelLanguage {
    std::string_view code;
    std::string_view name;
};
constexpr ModelLanguage modelLanguages[] = {
    {"ja", "Japanese"}, {"en", "English"},    {"zh", "Simplified Chinese"}, {"ko", "Korean"},
    {"fr", "French"},   {"de", "German"},     {"es", "Spanish"},            {"it", "Italian"},
    {"pt", "Portuguese"}, {"ru", "Russian"},  {"vi", "Vietnamese"},         {"th", "Thai"},
    {"id", "Indonesian"}, {"ar", "Arabic"},
};

// The setting's tag in lower case with "-" between its pieces, and its pieces.
std::vector<std::string> tagPieces(const std::string& setting) {
    std::string tag = lowercasedASCII(Readback::languageTag(setting));
    std::replace(tag.begin(), tag.end(), '_', '-');
    std::vector<std::string> pieces;
    for (size_t start = 0; start <= tag.size();) {
        const size_t end = std::min(tag.find('-', start), tag.size());
        if (end > start) pieces.push_back(tag.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

std::string pairKey(const std::string& source, const std::string& target) {
    return Readback::languageTag(source) + ">" + Readback::languageTag(target);
}

std::mutex& cacheLock() {
    static std::mutex lock;
    return lock;
}
std::map<std::string, Status>& cache() {
    static std::map<std::string, Status> entries;
    return entries;
}

const char* statusName(std::optional<Status> status) {
    if (!status) return "unknown";
    switch (*status) {
    case Status::installed: return "installed";
    case Status::needsDownload: return "needsDownload";
    case Status::unsupported: break;
    }
    return "unsupported";
}

}  // namespace

std::optional<std::string> modelLanguageName(const std::string& setting) {
    const std::vector<std::string> pieces = tagPieces(setting);
    if (pieces.empty()) return std::nullopt;
    if (pieces[0] == "zh") {
        for (size_t i = 1; i < pieces.size(); ++i)
            if (pieces[i] == "hant" || pieces[i] == "tw" || pieces[i] == "hk" || pieces[i] == "mo") return "Traditional Chinese";
        return "Simplified Chinese";
    }
    for (const ModelLanguage& language : modelLanguages)
        if (language.code == pieces[0]) return std::string(language.name);
    return std::nullopt;
}

bool modelTranslates(const std::string& source, const std::string& target) {
    return modelLanguageName(source) && modelLanguageName(target);
}

std::optional<Status> status(const std::string& source, const std::string& target, LanguageModelAvailability model) {
    if (!modelTranslates(source, target)) return Status::unsupported;
    switch (model) {
    case LanguageModelAvailability::available: return Status::installed;
    case LanguageModelAvailability::notDownloaded:
    case LanguageModelAvailability::downloading: return Status::needsDownload;
    case LanguageModelAvailability::unsupported: return Status::unsupported;
    case LanguageModelAvailability::failedToLoad:
    case LanguageModelAvailability::other: break;
    }
    return std::nullopt;
}

void check(const std::string& source, const std::string& target, MainQueue& main,
           std::function<void(std::optional<Status>)> completion) {
    if (SystemTranslationClient::isSameLanguage(source, target)) {
        if (completion) main.post([completion = std::move(completion)] { completion(std::nullopt); });
        return;
    }
    // The model's state is a look at its file and its runtime's last word: quick enough to take here.
    const std::optional<Status> answer = status(source, target, AppleModelClient::model()->availability());
    {
        std::lock_guard guard(cacheLock());
        if (answer) cache()[pairKey(source, target)] = *answer;
        else cache().erase(pairKey(source, target));
    }
    appLog().log(LogLevel::info, "translation languages: " + Readback::languageTag(source) + " \u2192 " +
                                     Readback::languageTag(target) + " is " + statusName(answer));
    if (completion) main.post([completion = std::move(completion), answer] { completion(answer); });
}

std::optional<Status> cached(const std::string& source, const std::string& target) {
    std::lock_guard guard(cacheLock());
    auto found = cache().find(pairKey(source, target));
    if (found == cache().end()) return std::nullopt;
    return found->second;
}

}  // namespace varnoli::TranslationLanguages
