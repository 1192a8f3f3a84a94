#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace varnoli {

// Per row uid, the credential kind last found in the row's texts, so that a row is scanned again
// only when its texts change. Bounded: a full memo is emptied whole before the next store.
class SecretVerdictCache {
public:
    struct Verdict {
        uint64_t fingerprint = 0;
        std::optional<std::string> kind;  // none: the row was clean
    };
    using Scan = std::function<std::optional<std::string>()>;

    explicit SecretVerdictCache(size_t capacity) : capacity_(capacity) {}

    // The memo's kind while the fingerprint is unchanged; otherwise the scan's, stored. The scan
    // runs without the lock.
    std::optional<std::string> kind(const std::string& uid, uint64_t fingerprint, const Scan& scan);
    // A hash of the number of texts and each text in order; valid within one process only.
    static uint64_t fingerprint(const std::vector<std::string_view>& texts);

    void removeAll();
    size_t count() const;
    size_t capacity() const { return capacity_; }

private:
    const size_t capacity_;
    mutable std::mutex lock_;
    std::unordered_map<std::string, Verdict> storage_;
};

}  // namespace varnoli
