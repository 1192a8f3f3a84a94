#include "tebrin/Dictation/Rules/ReplacerCache.h"

namespace varnoli {

Replacer ReplacerCache::replacer(const std::string& language, const std::vector<Replacer::Rule>& rules) {
    {
        std::lock_guard guard(lock_);
        auto found = built_.find(language);
        if (found != built_.end() && found->second.rules == rules) return found->second.replacer;
    }
    // Built outside the lock: a dictation in another language does not wait for it.
    Replacer built(rules);
    std::lock_guard guard(lock_);
    built_.insert_or_assign(language, Built{rules, built});
    return built;
}

}  // namespace varnoli
