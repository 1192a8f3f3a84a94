#include "tebrin/API/HaystackCache.h"

#include "TebrinAPI/API/SecretPatterns.h"
#include "tebrin/API/APIText.h"

#include <unordered_map>

namespace varnoli {

std::optional<std::string> SearchRow::secretKindOf(const ClipEntry& row) {
    for (const std::optional<std::string>* text : {&row.text, &row.ocrText})
        if (*text && !(*text)->empty())
            if (auto kind = SecretPatterns::kind(**text)) return kind;
    return std::nullopt;
}

SearchRow SearchRow::make(std::shared_ptr<const ClipEntry> row) {
    SearchRow made;
    made.secretKind = secretKindOf(*row);
    made.folded = APIText::folded(row->haystack());
    if (made.secretKind) {
        ClipEntry masked = *row;
        if (masked.text) masked.text = SecretPatterns::redact(*masked.text).text;
        if (masked.ocrText) masked.ocrText = SecretPatterns::redact(*masked.ocrText).text;
        made.foldedMasked = APIText::folded(masked.haystack());
    }
    if (row->app) made.foldedApp = APIText::folded(*row->app);
    if (row->bundleId) made.foldedBundleId = APIText::folded(*row->bundleId);
    made.row = std::move(row);
    return made;
}

// Rows of the history never change, so a row met in the last listing is the same row by address.
std::shared_ptr<const SearchRows> HaystackCache::rows(const std::shared_ptr<const History::Listing>& listing) {
    std::lock_guard guard(lock_);
    if (listing == listing_ && rows_) return rows_;
    std::unordered_map<const ClipEntry*, std::shared_ptr<const SearchRow>> known;
    if (rows_) {
        known.reserve(rows_->size());
        for (const auto& made : *rows_) known.emplace(made->row.get(), made);
    }
    auto rows = std::make_shared<SearchRows>();
    rows->reserve(listing->size());
    for (const auto& row : *listing) {
        auto found = known.find(row.get());
        rows->push_back(found != known.end() ? found->second : std::make_shared<const SearchRow>(SearchRow::make(row)));
    }
    listing_ = listing;
    rows_ = std::move(rows);
    return rows_;
}

}  // namespace varnoli
