#include "tebrin/API/HaystackCache.h"

#include "tebrin/API/APIText.h"

namespace varnoli {

std::shared_ptr<const std::string> HaystackCache::folded(const std::string& uid, uint64_t key,
                                                         const std::function<std::string()>& make) {
    {
        std::lock_guard guard(lock_);
        if (auto it = entries_.find(uid); it != entries_.end() && it->second.key == key) return it->second.text;
    }
    auto text = std::make_shared<const std::string>(APIText::folded(make()));
    std::lock_guard guard(lock_);
    if (entries_.size() >= capacity_) entries_.clear();
    entries_[uid] = Entry{key, text};
    return text;
}

}  // namespace varnoli
