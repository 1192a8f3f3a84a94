#include "tebrin/API/HaystackCache.h"

#include "TebrinAPI/API/SecretPatterns.h"
#include "tebrin/API/APIText.h"

#include <algorithm>
#include <thread>
#include <unordered_map>

namespace varnoli {

std::optional<std::string> SearchRow::secretKindOf(const ClipEntry& row) {
    for (const std::string* text : {row.text ? &*row.text : nullptr, row.ocrText ? &*row.ocrText : nullptr})
        if (text && !text->empty())
            if (auto kind = SecretPatterns::kind(*text)) return kind;
    return std::nullopt;
}

SearchRow SearchRow::make(std::shared_ptr<const ClipEntry> row) {
    Extra extra;
    std::string folded = APIText::folded(row->haystack());
    if (!row->text || folded != *row->text) extra.folded = std::move(folded);
    extra.secretKind = secretKindOf(*row);
    if (extra.secretKind) {
        ClipEntry masked = *row;
        if (masked.text) masked.text = SecretPatterns::redact(*masked.text).text;
        if (masked.ocrText) masked.ocrText = SecretPatterns::redact(*masked.ocrText).text;
        extra.foldedMasked = APIText::folded(masked.haystack());
    }
    SearchRow made{std::move(row), nullptr};
    if (extra.folded || extra.secretKind) made.extra = std::make_shared<const Extra>(std::move(extra));
    return made;
}

namespace {

// The rows made for the last listing, found by row. Between two listings most rows keep their
// order, so each is first looked for a few places after the last one found; only when that fails
// for more than a few rows (a new sort order) is a table of them all built.
class Previous {
public:
    explicit Previous(const SearchRows* rows) : rows_(rows) {}

    const SearchRow* find(const ClipEntry* row) {
        if (!rows_) return nullptr;
        for (size_t k = next_; k < std::min(next_ + 4, rows_->size()); ++k) {
            if ((*rows_)[k].row.get() != row) continue;
            next_ = k + 1;
            return &(*rows_)[k];
        }
        if (++misses_ <= 16) return nullptr;  // a new, changed or moved row: made again
        if (table_.empty()) {
            table_.reserve(rows_->size());
            for (const SearchRow& made : *rows_) table_.emplace(made.row.get(), &made);
        }
        auto found = table_.find(row);
        return found == table_.end() ? nullptr : found->second;
    }

private:
    const SearchRows* rows_;
    size_t next_ = 0;
    size_t misses_ = 0;
    std::unordered_map<const ClipEntry*, const SearchRow*> table_;
};

}  // namespace

// Rows of the history never change, so a row met in the last listing is the same row by address.
std::shared_ptr<const SearchRows> HaystackCache::rows(const std::shared_ptr<const History::Listing>& listing) {
    std::lock_guard guard(lock_);
    if (listing == listing_ && rows_) return rows_;
    Previous previous(rows_.get());
    auto rows = std::make_shared<SearchRows>(listing->size());
    std::vector<size_t> missing;
    for (size_t i = 0; i < listing->size(); ++i) {
        if (const SearchRow* found = previous.find((*listing)[i].get())) (*rows)[i] = *found;
        else missing.push_back(i);
    }
    // A whole history at the start is shared out among a few threads; a change makes a row or two.
    auto make = [&](size_t from, size_t step) {
        for (size_t at = from; at < missing.size(); at += step)
            (*rows)[missing[at]] = SearchRow::make((*listing)[missing[at]]);
    };
    const size_t helpers = missing.size() < 1000 ? 0 : std::min<size_t>(3, std::thread::hardware_concurrency() / 2);
    std::vector<std::thread> threads;
    for (size_t i = 1; i <= helpers; ++i) threads.emplace_back(make, i, helpers + 1);
    make(0, helpers + 1);
    for (std::thread& thread : threads) thread.join();
    listing_ = listing;
    rows_ = std::move(rows);
    return rows_;
}

}  // namespace varnoli
