#include "tebrin/Dictation/Insertion/LeadingSpace.h"

#include "Platform/Clock.h"
#include "Platform/FrontmostApplication.h"
#include "tebrin/Dictation/Common/SplitText.h"
#include "tebrin/Foundations/Logger.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <array>
#include <cstdio>
#include <memory>
#include <optional>

namespace varnoli::LeadingSpace {
namespace {

struct Range {
    char32_t first, last;
};

bool within(char32_t scalar, std::initializer_list<Range> ranges) {
    for (const Range& r : ranges)
        if (scalar >= r.first && scalar <= r.last) return true;
    return false;
}

// Characters that attach to the word before them: a text that begins with one gets no space.
constexpr std::array<char32_t, 13> attachesToPrevious = {U'.', U',', U';', U':', U'!', U'?', U')',
                                                         U']', U'}', U'%', U'…', U'’', U'”'};
// Characters that open something: no space after them.
constexpr std::array<char32_t, 19> opensSomething = {U'(', U'[', U'{', U'<', U'«', U'‹', U'“', U'‘', U'"', U'\'',
                                                     U'¿', U'¡', U'/', U'-', U'–', U'—', U'@', U'#', U'$'};

template <size_t N>
bool listed(const std::array<char32_t, N>& set, char32_t scalar) {
    for (char32_t c : set)
        if (c == scalar) return true;
    return false;
}

bool isWhiteOrBreak(char32_t s) {
    return (U_GET_GC_MASK(UChar32(s)) & U_GC_Z_MASK) || (s >= 0x0A && s <= 0x0D) || s == 0x85;
}

bool isLetterOrMark(char32_t s) { return U_GET_GC_MASK(UChar32(s)) & (U_GC_L_MASK | U_GC_M_MASK); }

// The last grapheme cluster of the text; empty for an empty text.
std::string lastCharacter(const std::string& text) {
    icu::UnicodeString units = icu::UnicodeString::fromUTF8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || units.isEmpty()) return "";
    breaks->setText(units);
    int32_t end = breaks->last();
    int32_t start = breaks->previous();
    if (start == icu::BreakIterator::DONE) start = 0;
    std::string out;
    units.tempSubStringBetween(start, end).toUTF8String(out);
    return out;
}

}  // namespace

bool spaceSeparatedScript(char32_t s) {
    return within(s, {{0x0041, 0x02AF},
                      {0x0370, 0x05FF},
                      {0x0600, 0x06FF},
                      {0x0900, 0x0DFF},
                      {0x10A0, 0x10FF},
                      {0x1100, 0x11FF},
                      {0x1E00, 0x1FFF},
                      {0xAC00, 0xD7AF}});
}

bool unspacedPunctuation(char32_t s) {
    return within(s, {{0x0E00, 0x0EFF},
                      {0x2E80, 0x2FFF},
                      {0x3000, 0x303F},
                      {0x3040, 0x30FF},
                      {0x3400, 0x9FFF},
                      {0xFF00, 0xFFEF}});
}

bool wantsSpaceAfter(const std::string& character) {
    std::optional<char32_t> first = RuleText::firstScalar(character);
    if (!first) return false;
    const char32_t s = *first;
    if (isWhiteOrBreak(s) || listed(opensSomething, s)) return false;
    if (isLetterOrMark(s)) return spaceSeparatedScript(s);
    if (u_charType(UChar32(s)) == U_DECIMAL_DIGIT_NUMBER) return s < 0x2000;
    return !unspacedPunctuation(s);
}

bool isSpaceSeparated(const std::string& text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    for (int32_t offset = 0; offset < int32_t(text.size());) {
        UChar32 c;
        U8_NEXT(bytes, offset, int32_t(text.size()), c);
        if (c >= 0 && isLetterOrMark(char32_t(c))) return spaceSeparatedScript(char32_t(c));
    }
    return false;
}

std::string applied(const std::string& text, const Before& before) {
    if (before.kind != Before::Kind::character) return text;
    std::optional<char32_t> first = RuleText::firstScalar(text);
    if (!first || isWhiteOrBreak(*first) || listed(attachesToPrevious, *first)) return text;
    if (!isSpaceSeparated(text)) return text;
    return wantsSpaceAfter(before.character) ? " " + text : text;
}

std::string prepared(const std::string& text, const CaretReader& read, const Clock& clock) {
    if (!isSpaceSeparated(text)) return text;
    const double start = clock.uptime();
    const CaretText::Result result = read(2, 0.05);
    const double elapsed = clock.uptime() - start;
    Before before;
    std::string reason;
    switch (result.reading.kind) {
    case CaretText::Reading::Kind::text:
        before.character = lastCharacter(result.reading.text);
        if (before.character.empty()) reason = "no text before the caret";
        else before.kind = Before::Kind::character;
        break;
    case CaretText::Reading::Kind::startOfField: before.kind = Before::Kind::startOfField; break;
    case CaretText::Reading::Kind::unavailable: reason = result.trace; break;
    }
    const std::string out = applied(text, before);
    std::string status;
    switch (before.kind) {
    case Before::Kind::unread: status = "not read (" + reason + ")"; break;
    case Before::Kind::startOfField: status = "not added (start of field)"; break;
    case Before::Kind::character: status = out != text ? "added" : "not added"; break;
    }
    char ms[32];
    std::snprintf(ms, sizeof ms, "%.1f", elapsed * 1000);
    appLog().log(LogLevel::info, "leading space: " + status + " in " + ms + " ms");
    return out;
}

std::function<std::string(const std::string&)> step(Accessibility& accessibility, FrontmostApplication& frontmost,
                                                     const Clock& clock) {
    return [&accessibility, &frontmost, &clock](const std::string& text) {
        std::optional<FrontApplication> front = frontmost.current();
        std::optional<int> pid = front ? front->pid : std::nullopt;
        return prepared(
            text, [&](int64_t units, double budget) { return CaretText::read(accessibility, clock, pid, units, budget); },
            clock);
    };
}

}  // namespace varnoli::LeadingSpace
