/*
 * Writes a moment as text by handing it to ICU, which takes its own locale and style types. Each
 * call builds its formatter afresh, so no state is shared between calls. The skeleton path drops
 * back to the medium date and short time style when ICU reports an error at any step, and the
 * style path drops back to bare seconds when ICU yields no formatter.
 */
#include "tebrin/Foundations/DateText.h"

#include "tebrin/Foundations/ICULocale.h"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>

#include <memory>

namespace varnoli {
namespace {

icu::DateFormat::EStyle icuStyle(DateText::Style style) {
    switch (style) {
    case DateText::Style::none: return icu::DateFormat::kNone;
    case DateText::Style::shortStyle: return icu::DateFormat::kShort;
    case DateText::Style::mediumStyle: return icu::DateFormat::kMedium;
    case DateText::Style::longStyle: return icu::DateFormat::kLong;
    }
    return icu::DateFormat::kNone;
}

// ICU counts milliseconds, hence the factor of 1000. Without a formatter the seconds are cut to a
// whole number, so 1.9 gives "1".
std::string written(const icu::DateFormat* format, double seconds) {
    if (!format) return std::to_string(int64_t(seconds));
    icu::UnicodeString text;
    format->format(UDate(seconds * 1000.0), text);
    std::string result;
    return text.toUTF8String(result);
}

}  // namespace

std::string DateText::styled(double seconds, Style date, Style time, const Locale& locale) {
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(icuStyle(date), icuStyle(time), icuLocale(locale)));
    return written(format.get(), seconds);
}

std::string DateText::fromSkeleton(double seconds, std::string_view skeleton, const Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale where = icuLocale(locale);
    std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(where, status));
    if (U_FAILURE(status) || !generator) return styled(seconds, Style::mediumStyle, Style::shortStyle, locale);
    // The skeleton only names the wanted fields; ICU picks their order and punctuation for the
    // locale.
    const icu::UnicodeString pattern =
        generator->getBestPattern(icu::UnicodeString::fromUTF8(icu::StringPiece(skeleton.data(), int32_t(skeleton.size()))), status);
    if (U_FAILURE(status)) return styled(seconds, Style::mediumStyle, Style::shortStyle, locale);
    icu::SimpleDateFormat format(pattern, where, status);
    return U_SUCCESS(status) ? written(&format, seconds) : styled(seconds, Style::mediumStyle, Style::shortStyle, locale);
}

}  // namespace varnoli
