// What people and searches see of a history row: labels, summaries, the search haystack and
// the search terms of a query.
#include "tebrin/History/ClipEntry.h"

#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Characters.h"

#include <unicode/datefmt.h>
#include <unicode/normalizer2.h>

#include <charconv>
#include <memory>

namespace varnoli {
namespace {

using Characters::collapsedWhiteSpace;
using Characters::whiteSpacePieces;

// One digit after the point; std::to_chars takes no notice of the locale, so the separator is a
// point everywhere.
std::string decimal(double value) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    // std::to_chars writes no terminating zero; the returned pointer marks the end of the digits.
    return std::string(buffer, result.ptr);
}

// Short date and short time in the interface's formatting locale and the local time zone.
std::string formattedDate(int64_t milliseconds) {
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(
        icu::DateFormat::kShort, icu::DateFormat::kShort, icu::Locale(L10n::currentLocale().identifier.c_str())));
    // Without a formatter the date is shown as whole seconds since 1970.
    if (!format) return std::to_string(milliseconds / 1000);
    icu::UnicodeString text;
    // ICU counts dates in milliseconds as a double; the integer division drops the part below a
    // second, so 1999 becomes 1000.0.
    format->format(UDate(double(milliseconds / 1000) * 1000.0), text);
    std::string result;
    return text.toUTF8String(result);
}

// Line feeds stand only between lines, and empty lines are kept: "a", "" and "b" give "a\n\nb".
std::string joinedLines(const std::vector<std::string>& lines) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += '\n';
        text += lines[i];
    }
    return text;
}

}  // namespace

std::string ClipEntry::oneLine(std::string_view text, int chars) {
    // A line feed right after a carriage return is part of one CR LF character, which does not
    // end the line.
    size_t end = 0;
    // The search passes over CR LF, which then collapses to a blank like other white space:
    // "a\r\nb\nc" gives "a b".
    for (; end < text.size(); ++end)
        if (text[end] == '\n' && (end == 0 || text[end - 1] != '\r')) break;
    std::string line = collapsedWhiteSpace(text.substr(0, end));
    // The mark comes on top of the cut text, so a shortened line has `chars` + 1 characters.
    if (auto cut = Characters::cut(line, chars)) return line.substr(0, *cut) + "\u2026";
    // A text that starts with an empty line gets this label too, even if later lines hold
    // something.
    if (line.empty()) return L10n::localized("entry.blank");
    return line;
}

std::string ClipEntry::contentLabel(int chars) const {
    if (kind == "file") {
        // This label goes before the paths and names the row may also carry.
        if (ephemeral.value_or(false)) return L10n::localized("entry.remote.ephemeral");
        std::vector<std::string> paths = filePaths();
        if (paths.size() == 1) return paths.front();
        if (paths.size() >= 2) return L10n::localized("entry.files.lead", {int64_t(paths.size()), paths.front()});
        // Elements can have a name and no path; the name then serves as the label.
        if (auto name = fileName()) return *name;
        return L10n::localized("entry.unnamed");
    }
    if (kind == "image") {
        std::string label = L10n::localized("entry.image");
        // The dimensions appear only when both are known, as in " 640×480" before the size in
        // brackets.
        if (width && height) label += " " + std::to_string(*width) + "\u00D7" + std::to_string(*height);
        return label + " (" + formatSize(size.value_or(0)) + ")";
    }
    // Any other kind is shown by its text; a row without one gets the label of a blank line.
    return oneLine(text.value_or(""), chars);
}

std::string ClipEntry::fileSummary() const {
    std::vector<std::string> paths = filePaths();
    std::vector<std::string> lines;
    // An ephemeral row lists its paths under the label, with no size line.
    if (ephemeral.value_or(false)) {
        lines.push_back(L10n::localized("entry.remote.ephemeral"));
        lines.insert(lines.end(), paths.begin(), paths.end());
    } else if (paths.size() < 2) {
        lines.push_back(fileName().value_or(L10n::localized("entry.unnamed")));
        lines.push_back(formatSize(size.value_or(0)));
        // The third line stays even without a path, so this form has three lines, the last one
        // perhaps empty.
        lines.push_back(paths.empty() ? std::string() : paths.front());
    } else {
        lines.push_back(L10n::localized("entry.files.count", {int64_t(paths.size())}));
        lines.push_back(formatSize(size.value_or(0)));
        lines.insert(lines.end(), paths.begin(), paths.end());
    }
    return joinedLines(lines);
}

std::string ClipEntry::metadataSummary() const {
    std::vector<std::string> lines;
    if (app && !app->empty()) lines.push_back(L10n::localized("entry.meta.app", {app->str()}));
    // A row copied once would show the same date twice, so the first copy is named only when its
    // time differs from the latest.
    if (firstTsms && *firstTsms != tsms) lines.push_back(L10n::localized("entry.meta.first", {formattedDate(*firstTsms)}));
    lines.push_back(L10n::localized("entry.meta.last", {formattedDate(tsms)}));
    if (copyCount && *copyCount >= 2) lines.push_back(L10n::localized("entry.meta.count", {*copyCount}));
    return joinedLines(lines);
}

// The labels come from the interface's language, so what a search finds through them changes with
// it.
std::string ClipEntry::haystack() const {
    std::vector<std::string> lines;
    if (pin && pin->displayName) lines.push_back(*pin->displayName);
    if (kind == "file") {
        if (ephemeral.value_or(false)) lines.push_back(L10n::localized("entry.remote.ephemeral"));
        if (files)
            for (const FileElement& element : *files) lines.push_back(element.name);
        std::vector<std::string> paths = filePaths();
        lines.insert(lines.end(), paths.begin(), paths.end());
        // Several paths also add the last component of each one after the first, as lines of their
        // own beside the element names.
        if (paths.size() >= 2)
            for (size_t i = 1; i < paths.size(); ++i) lines.push_back(Characters::lastPathComponent(paths[i]));
    } else if (kind == "image") {
        // The label of an image ignores the character count, so the word for an image, its
        // dimensions and its size are all searched uncut.
        lines.push_back(contentLabel(400));
        if (ocrText) lines.push_back(*ocrText);
    } else if (text) {
        lines.push_back(*text);
    }
    return joinedLines(lines);
}

std::vector<std::string> ClipEntry::searchTerms(std::string_view query) {
    std::vector<std::string> terms;
    UErrorCode status = U_ZERO_ERROR;
    // ICU owns this shared instance, which must not be deleted.
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    for (std::string_view piece : whiteSpacePieces(query)) {
        // Normalisation leaves ASCII as it is, so such pieces skip the conversion; the rest do too
        // when ICU has no normaliser to offer.
        if (Characters::isASCII(piece) || !nfkc || U_FAILURE(status)) {
            terms.emplace_back(piece);
            continue;
        }
        // A status of its own for each piece, so that one failure does not carry over to the
        // pieces after it.
        UErrorCode normalising = U_ZERO_ERROR;
        icu::UnicodeString normalised =
            nfkc->normalize(icu::UnicodeString::fromUTF8(icu::StringPiece(piece.data(), int32_t(piece.size()))), normalising);
        std::string term;
        // A piece that cannot be normalised is searched for as typed; a full-width "ＡＢＣ" otherwise
        // becomes "ABC".
        terms.push_back(U_SUCCESS(normalising) ? normalised.toUTF8String(term) : std::string(piece));
    }
    return terms;
}

// Units step by 1024 and end at MB: 1023 gives "1023 B", 1536 gives "1.5 KB" and 5 GiB gives
// "5120.0 MB".
std::string ClipEntry::formatSize(int64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " B";
    if (bytes < 1024 * 1024) return decimal(double(bytes) / 1024.0) + " KB";
    return decimal(double(bytes) / (1024.0 * 1024.0)) + " MB";
}

std::optional<std::string> ClipEntry::normalizedDisplayName(const std::optional<std::string>& name) {
    if (!name) return std::nullopt;
    std::string collapsed = collapsedWhiteSpace(*name);
    // Tested after collapsing, so that a name of nothing but white space counts as no name. The
    // limit below likewise counts only the characters that remain.
    if (collapsed.empty()) return std::nullopt;
    return Characters::prefix(collapsed, 200);
}

}  // namespace varnoli
