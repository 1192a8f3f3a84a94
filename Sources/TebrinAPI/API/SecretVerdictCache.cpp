#include "TebrinAPI/API/SecretVerdictCache.h"

namespace varnoli {

std::optional<std::string> SecretVerdictCache::kind(const std::string& uid, uint64_t fingerprint, const Scan& scan) {
    {
        std::lock_guard guard(lock_);
        if (auto it = storage_.find(uid); it != storage_.end() && it->second.fingerprint == fingerprint)
            return it->second.kind;
    }
    std::optional<std::string> found = scan();
    std::lock_guard guard(lock_);
    if (storage_.size() >= capacity_) storage_.clear();
    storage_[uid] = Verdict{fingerprint, found};
    return found;
}

uint64_t SecretVerdictCache::fingerprint(const std::vector<std::string_view>& texts) {
    // Each text's hash mixed in turn (golden-ratio combine), after the count.
    std::hash<std::string_view> hash;
    uint64_t value = texts.size();
    for (std::string_view text : texts) value ^= hash(text) + 0x9E3779B97F4A7C15ULL + (value << 6) + (value >> 2);
    return value;
}

void SecretVerdictCache::removeAll() {
    std::lock_guard guard(lock_);
    storage_.clear();
}

size_t SecretVerdictCache::count() const {
    std::lock_guard guard(lock_);
    return storage_.size();
}

}  // namespace varnoli
