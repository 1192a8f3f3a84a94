#include "tebrin/Pins/PinsTransfer.h"

#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Characters.h"

#include <ctime>

namespace varnoli::PinsTransfer {
namespace {

// The figure the size limit is written with: PinsDocument::maxBytes in megabytes.
const std::string maxMegabytes = std::to_string(PinsDocument::maxBytes / (1024 * 1024));

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The first line with something in it, without the blanks and tabs at its ends. Lines end at LF,
// VT, FF, CR, NEL, LS and PS.
std::string firstLine(std::string_view text) {
    static const std::string_view breaks[] = {"\n", "\v", "\f", "\r", "\u0085", "\u2028", "\u2029"};
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.size(), width = 0;
        for (std::string_view mark : breaks)
            if (size_t at = text.find(mark, start); at < end) end = at, width = mark.size();
        std::string_view line = text.substr(start, end - start);
        while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
        while (!line.empty() && isBlank(line.back())) line.remove_suffix(1);
        if (!line.empty()) return std::string(line);
        if (end == text.size()) break;
        start = end + width;
    }
    return {};
}

}  // namespace

std::string exportNotice(int count, int skippedFiles, int skippedImages) {
    std::string notice = L10n::localizedCount("settings.pins.export.done", "settings.pins.export.done.one", int64_t(count), {int64_t(count)});
    if (skippedFiles > 0) notice += " " + L10n::localizedCount("settings.pins.export.skippedFiles", "settings.pins.export.skippedFiles.one", int64_t(skippedFiles), {int64_t(skippedFiles)});
    if (skippedImages > 0) notice += " " + L10n::localizedCount("settings.pins.export.skippedImages", "settings.pins.export.skippedImages.one", int64_t(skippedImages), {int64_t(skippedImages)});
    return notice;
}

std::string defaultFileName() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char date[16] = {};
    std::strftime(date, sizeof date, "%Y-%m-%d", &local);
    return L10n::localized("settings.pins.export.fileName", {std::string(date)}) + "." +
           std::string(PinsDocument::fileExtension);
}

std::string readError(std::optional<PinsDocument::ReadError::Kind> kind) {
    if (kind == PinsDocument::ReadError::Kind::newerVersion) return L10n::localized("settings.pins.import.error.newer");
    if (kind == PinsDocument::ReadError::Kind::tooLarge)
        return L10n::localized("settings.pins.import.error.tooLarge", {maxMegabytes});
    return L10n::localized("settings.pins.import.error.notPins");
}

std::string label(const PortablePin& pin) {
    if (pin.name && !pin.name->empty()) return *pin.name;
    if (pin.kind == "text") {
        const std::string line = firstLine(pin.text.value_or(""));
        if (auto cut = Characters::cut(line, 80)) return line.substr(0, *cut) + "\u2026";
        return line;
    }
    if (pin.kind == "image") {
        if (pin.image && pin.image->width && pin.image->height)
            return L10n::localized("settings.pins.import.imageSized", {*pin.image->width, *pin.image->height});
        return L10n::localized("settings.pins.import.image");
    }
    return L10n::localized("settings.pins.import.unreadableItem");
}

}  // namespace varnoli::PinsTransfer
