#pragma once
#include <atomic>
#include <string>
#include <string_view>
#include <utility>

namespace varnoli {

// An immutable text that copies share: a value that most rows of the history hold alike (the
// machine that copied, the application it was copied in) costs a row one pointer when the rows
// are given the same SharedText. It reads like a const std::string.
class SharedText {
public:
    SharedText() = default;
    SharedText(std::string text)  // NOLINT: converts like a string
        : node_(text.empty() ? nullptr : new Node{std::move(text)}) {}
    SharedText(const char* text) : SharedText(std::string(text)) {}  // NOLINT: converts like a string
    explicit SharedText(std::string_view text) : SharedText(std::string(text)) {}
    SharedText(const SharedText& other) noexcept : node_(other.node_) {
        if (node_) node_->holders.fetch_add(1, std::memory_order_relaxed);
    }
    SharedText(SharedText&& other) noexcept : node_(std::exchange(other.node_, nullptr)) {}
    SharedText& operator=(SharedText other) noexcept {
        std::swap(node_, other.node_);
        return *this;
    }
    ~SharedText() {
        if (node_ && node_->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete node_;
    }

    const std::string& str() const { return node_ ? node_->text : noText(); }
    operator const std::string&() const { return str(); }  // NOLINT: reads like a string
    operator std::string_view() const { return str(); }    // NOLINT: reads like a string
    bool empty() const { return !node_; }

    friend bool operator==(const SharedText& a, const SharedText& b) { return a.node_ == b.node_ || a.str() == b.str(); }
    friend bool operator==(const SharedText& a, std::string_view b) { return a.str() == b; }
    friend bool operator==(const SharedText& a, const std::string& b) { return a.str() == b; }
    friend bool operator==(const SharedText& a, const char* b) { return a.str() == b; }

private:
    // The text with the count of its holders beside it: a row pays one pointer, not the two of a
    // shared pointer, for each of its shared texts.
    struct Node {
        const std::string text;
        std::atomic<size_t> holders{1};
    };

    static const std::string& noText() {
        static const std::string none;
        return none;
    }

    Node* node_ = nullptr;  // none: the empty text
};

}  // namespace varnoli
