#pragma once
#include <memory>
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
        : text_(text.empty() ? nullptr : std::make_shared<const std::string>(std::move(text))) {}
    SharedText(const char* text) : SharedText(std::string(text)) {}  // NOLINT: converts like a string
    explicit SharedText(std::string_view text) : SharedText(std::string(text)) {}

    const std::string& str() const { return text_ ? *text_ : noText(); }
    operator const std::string&() const { return str(); }  // NOLINT: reads like a string
    operator std::string_view() const { return str(); }    // NOLINT: reads like a string
    bool empty() const { return !text_; }

    friend bool operator==(const SharedText& a, const SharedText& b) { return a.text_ == b.text_ || a.str() == b.str(); }
    friend bool operator==(const SharedText& a, std::string_view b) { return a.str() == b; }
    friend bool operator==(const SharedText& a, const std::string& b) { return a.str() == b; }
    friend bool operator==(const SharedText& a, const char* b) { return a.str() == b; }

private:
    static const std::string& noText() {
        static const std::string none;
        return none;
    }

    std::shared_ptr<const std::string> text_;  // none: the empty text
};

}  // namespace varnoli
