#pragma once
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace varnoli {

// A text kept inside its owner up to `Capacity` bytes and on the heap beyond: for the fields of a
// row whose texts have one usual length (the content identifier, the UUID), so that a row read
// from history.jsonl or copied makes no heap block for them. It reads like a const std::string:
// it converts to a string_view, and to a std::string as a copy.
template <size_t Capacity>
class InlineText {
    static_assert(Capacity >= sizeof(char*) + sizeof(size_t) && Capacity < 255);

public:
    InlineText() { inline_[0] = '\0'; }
    InlineText(std::string_view text) { assign(text); }  // NOLINT: converts like a string
    // Explicit, so that a choice between a std::string and this text is a std::string.
    explicit InlineText(const std::string& text) : InlineText(std::string_view(text)) {}
    InlineText(const char* text) : InlineText(std::string_view(text)) {}  // NOLINT: converts like a string
    InlineText(const InlineText& other) : InlineText(other.view()) {}
    InlineText(InlineText&& other) noexcept { take(other); }
    ~InlineText() { release(); }

    InlineText& operator=(const InlineText& other) {
        if (this != &other) *this = other.view();
        return *this;
    }
    InlineText& operator=(InlineText&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    InlineText& operator=(std::string_view text) {
        InlineText copy(text);  // first, since `text` may be this text's own bytes
        return *this = std::move(copy);
    }
    InlineText& operator=(const std::string& text) { return *this = std::string_view(text); }
    InlineText& operator=(const char* text) { return *this = std::string_view(text); }

    void clear() {
        release();
        inlineSize_ = 0;
        inline_[0] = '\0';
    }

    const char* data() const { return onHeap() ? heap().data : inline_; }
    const char* c_str() const { return data(); }
    size_t size() const { return onHeap() ? heap().size : inlineSize_; }
    bool empty() const { return size() == 0; }
    const char* begin() const { return data(); }
    const char* end() const { return data() + size(); }
    std::string_view view() const { return {data(), size()}; }
    std::string str() const { return std::string(view()); }
    operator std::string_view() const { return view(); }  // NOLINT: reads like a string
    operator std::string() const { return str(); }  // NOLINT: reads like a string

    friend bool operator==(const InlineText& a, const InlineText& b) { return a.view() == b.view(); }
    friend bool operator==(const InlineText& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const InlineText& a, const std::string& b) { return a.view() == b; }
    friend bool operator==(const InlineText& a, const char* b) { return a.view() == b; }
    friend std::strong_ordering operator<=>(const InlineText& a, const InlineText& b) { return a.view() <=> b.view(); }
    friend std::strong_ordering operator<=>(const InlineText& a, std::string_view b) { return a.view() <=> b; }
    friend std::string operator+(const InlineText& a, std::string_view b) { return a.str().append(b); }
    friend std::string operator+(std::string_view a, const InlineText& b) { return std::string(a).append(b.view()); }
    friend std::string operator+(const InlineText& a, const char* b) { return a + std::string_view(b); }
    friend std::string operator+(const char* a, const InlineText& b) { return std::string_view(a) + b; }
    friend std::ostream& operator<<(std::ostream& out, const InlineText& text) { return out << text.view(); }

private:
    static constexpr uint8_t heapMark = 0xFF;
    struct Heap {
        char* data;
        size_t size;
    };

    bool onHeap() const { return inlineSize_ == heapMark; }
    Heap heap() const {
        Heap block;
        std::memcpy(&block, inline_, sizeof block);
        return block;
    }
    void assign(std::string_view text) {
        char* into = inline_;
        if (text.size() <= Capacity) {
            inlineSize_ = uint8_t(text.size());
        } else {
            into = new char[text.size() + 1];
            const Heap block{into, text.size()};
            std::memcpy(inline_, &block, sizeof block);
            inlineSize_ = heapMark;
        }
        if (!text.empty()) std::memcpy(into, text.data(), text.size());
        into[text.size()] = '\0';
    }
    // The other's bytes, or its heap block; the other is left empty.
    void take(InlineText& other) {
        inlineSize_ = other.inlineSize_;
        std::memcpy(inline_, other.inline_, onHeap() ? sizeof(Heap) : size_t(inlineSize_) + 1);
        other.inlineSize_ = 0;
        other.inline_[0] = '\0';
    }
    void release() {
        if (onHeap()) delete[] heap().data;
    }

    uint8_t inlineSize_ = 0;  // heapMark: the text is on the heap
    char inline_[Capacity + 1];  // the text and a NUL, or where the heap block is
};

}  // namespace varnoli
