#include "tebrin/Dictation/Translation/TranslationLanguages.h"

#include "Platform/MainQueue.h"

namespace varnoli::TranslationLanguages {

void check(const std::string&, const std::string&, MainQueue& main, std::function<void(std::optional<Status>)> completion) {
    if (completion) main.post([completion = std::move(completion)] { completion(std::nullopt); });
}

std::optional<Status> cached(const std::string&, const std::string&) { return std::nullopt; }

}  // namespace varnoli::TranslationLanguages
