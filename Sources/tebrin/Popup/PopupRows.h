#pragma once
#include "tebrin/History/ClipEntry.h"

#include <cstddef>
#include <iterator>
#include <memory>
#include <vector>

namespace varnoli {

// The rows the popup lists, in their order. They are the history's own rows, shared and never
// changed, so that listing ten thousand rows copies none of them; a row the popup changes (its
// star) is replaced by a changed copy. Reads like a std::vector<ClipEntry>.
class PopupRows {
public:
    using Row = std::shared_ptr<const ClipEntry>;

    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = ClipEntry;
        using difference_type = std::ptrdiff_t;
        using pointer = const ClipEntry*;
        using reference = const ClipEntry&;

        iterator() = default;
        explicit iterator(std::vector<Row>::const_iterator at) : at_(at) {}
        reference operator*() const { return **at_; }
        pointer operator->() const { return at_->get(); }
        iterator& operator++() {
            ++at_;
            return *this;
        }
        iterator operator++(int) { return iterator(at_++); }
        difference_type operator-(const iterator& other) const { return at_ - other.at_; }
        bool operator==(const iterator&) const = default;

    private:
        std::vector<Row>::const_iterator at_;
    };

    PopupRows() = default;
    // Rows of the popup's own (the pins, which the history hands out as copies).
    PopupRows(std::vector<ClipEntry> rows) {  // NOLINT: converts like the vector it stands for
        rows_.reserve(rows.size());
        for (ClipEntry& row : rows) rows_.push_back(std::make_shared<const ClipEntry>(std::move(row)));
    }

    size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }
    const ClipEntry& operator[](size_t i) const { return *rows_[i]; }
    const Row& shared(size_t i) const { return rows_[i]; }
    iterator begin() const { return iterator(rows_.begin()); }
    iterator end() const { return iterator(rows_.end()); }

    void reserve(size_t count) { rows_.reserve(count); }
    void push_back(Row row) { rows_.push_back(std::move(row)); }
    void clear() { rows_.clear(); }
    // Puts a changed copy in the place of the row at `i`; the history's row stays as it was.
    void replace(size_t i, ClipEntry row) { rows_[i] = std::make_shared<const ClipEntry>(std::move(row)); }

private:
    std::vector<Row> rows_;
};

}  // namespace varnoli
