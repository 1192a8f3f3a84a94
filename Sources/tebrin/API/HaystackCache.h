#pragma once
#include "tebrin/History/History.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace varnoli {

// One history row as the API's searches see it, made once for each version of the row: the
// credential kind found in its texts and its folded search texts, plain and masked. One is kept
// for every row, by value, so it is small: a row whose text is its own search text (lower-case
// text, as most are) and that holds no credential has nothing beside the row, and what the others
// have is shared by the copies that every new listing makes.
struct SearchRow {
    struct Extra {
        std::optional<std::string> folded;        // the search text as shown unmasked; none: the row's text
        std::optional<std::string> secretKind;    // none: the row is clean
        std::string foldedMasked;                 // the search text of the masked row; only with a kind
    };

    std::shared_ptr<const ClipEntry> row;
    std::shared_ptr<const Extra> extra;

    // What a search looks in: a masked row is searched in its masked form only, so a query cannot
    // probe the hidden part of a credential.
    const std::string& haystack(bool detection) const {
        if (extra && detection && extra->secretKind) return extra->foldedMasked;
        return extra && extra->folded ? *extra->folded : *row->text;
    }
    std::optional<std::string> secretKind() const { return extra ? extra->secretKind : std::nullopt; }
    static SearchRow make(std::shared_ptr<const ClipEntry> row);
    // The credential kind of the first of the row's texts (its text, then its recognised text)
    // that holds one.
    static std::optional<std::string> secretKindOf(const ClipEntry& row);
};

using SearchRows = std::vector<SearchRow>;

// The search rows of the history's current listing, shared by every request until the history
// changes; then the rows the last listing had keep what was made for them, and only new or
// changed rows are made. It holds no row the history no longer lists.
class HaystackCache {
public:
    // The search rows of this listing, in its order.
    std::shared_ptr<const SearchRows> rows(const std::shared_ptr<const History::Listing>& listing);

private:
    std::mutex lock_;
    std::shared_ptr<const History::Listing> listing_;
    std::shared_ptr<const SearchRows> rows_;
};

}  // namespace varnoli
