#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace varnoli {

// Per row uid, the folded search text of the row as agents see it, so that a search folds only
// rows that changed. Bounded like the credential memo: a full cache is emptied whole.
class HaystackCache {
public:
    explicit HaystackCache(size_t capacity) : capacity_(capacity) {}

    // The kept text while the key is unchanged; otherwise `make`'s text, folded and kept.
    std::shared_ptr<const std::string> folded(const std::string& uid, uint64_t key,
                                              const std::function<std::string()>& make);

private:
    struct Entry {
        uint64_t key = 0;
        std::shared_ptr<const std::string> text;
    };
    const size_t capacity_;
    std::mutex lock_;
    std::unordered_map<std::string, Entry> entries_;
};

}  // namespace varnoli
