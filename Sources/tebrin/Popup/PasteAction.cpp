#include "tebrin/Popup/PasteAction.h"

#include "Platform/BoundedFile.h"
#include "Platform/FrontmostApplication.h"
#include "Platform/KeyEvents.h"
#include "Platform/MainQueue.h"
#include "Platform/Pasteboard.h"
#include "TebrinAPI/History/BlobName.h"
#include "TebrinAPI/History/ContentID.h"
#include "tebrin/Foundations/KeyNames.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/History/ClipEntry.h"
#include "tebrin/History/ImageCapture.h"
#include "tebrin/History/PasteboardWatcher.h"
#include "tebrin/Input/PasteStrategy.h"

#include <atomic>
#include <chrono>
#include <signal.h>
#include <sstream>
#include <vector>

namespace varnoli::PasteAction {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uint32_t keyV = 9, commandKey = 55, commandFlag = 0x100, shiftFlag = 0x200;

std::atomic<bool> didShowAccessibilityHint{false};

// An image representation of the row's blob folder, never through a link.
std::optional<std::string> readRegularFile(const fs::path& path) {
    BoundedFile::Contents contents = BoundedFile::read(path, ImageCapture::maximumBytes, BoundedFile::Links::refuse);
    if (!contents.ok()) return std::nullopt;
    return std::move(contents.bytes);
}


// The keys that paste, as the log names them: Ctrl+V, in a terminal Ctrl+Shift+V.
std::string pasteKeys(bool terminal = false) {
    return KeyNames::combination(keyV, KeyNames::command | (terminal ? KeyNames::shift : 0));
}

std::string identifierOf(const std::optional<FrontApplication>& app) {
    return app && app->identifier ? *app->identifier : "?";
}

// The stored representations that can still be read, in the row's order. Only a content id of
// the stored form and plain type names ever name a file.
std::optional<PasteboardItem> imageItem(const ClipEntry& row, const fs::path& blobsDir) {
    PasteboardItem item;
    if (ContentID::isCID(row.cid)) {
        const fs::path folder = blobsDir / ContentID::shortId(row.cid);
        for (const std::string& type : row.types.value_or(std::vector<std::string>{})) {
            if (!BlobName::isPlain(type)) continue;
            if (auto bytes = readRegularFile(folder / type)) item.dataByType[type] = std::move(*bytes);
        }
    }
    if (item.dataByType.empty()) return std::nullopt;
    return item;
}

std::vector<PasteboardItem> fileItems(const ClipEntry& row) {
    std::vector<PasteboardItem> items;
    std::error_code error;
    for (const std::string& path : row.filePaths())
        if (fs::exists(path, error)) items.push_back({{{pasteboard_type::fileURL, fileURLOfPath(path)}}});
    return items;
}

void writeAndAnnounce(Pasteboard& pasteboard, const std::vector<PasteboardItem>& items) {
    pasteboard.write(items);
    PasteboardWatcher::noteOwnWrite(pasteboard, PasteboardWatcher::OwnWrite::copy);
}

void alert(Services& services, const Failure& failure) {
    if (services.showAlert) services.showAlert("Varnoli", failure.alertBody());
}

PasteStrategy strategyFor(const std::optional<FrontApplication>& front, Services& services) {
    auto table = services.pasteStrategies ? services.pasteStrategies() : std::map<std::string, std::string>{};
    return PasteStrategies::resolve(front ? front->identifier : std::nullopt, table);
}

bool isGone(const FrontApplication& app) { return app.pid && ::kill(*app.pid, 0) != 0 && errno == ESRCH; }

}  // namespace

std::string Failure::alertBody() const {
    switch (kind) {
    case Kind::filesMissing: return L10n::localized("alert.fileMissing.body", {name});
    case Kind::imageDataMissing: return L10n::localized("alert.imageMissing.body");
    case Kind::ephemeralRemote: return L10n::localized("alert.ephemeralRemote.body");
    }
    return "";
}

std::optional<Failure> writeLocalOnly(const ClipEntry& row, Pasteboard& pasteboard, const fs::path& blobsDir) {
    if (row.kind == "image") {
        auto item = imageItem(row, blobsDir);
        if (!item) return Failure{Failure::Kind::imageDataMissing, {}};
        writeAndAnnounce(pasteboard, {std::move(*item)});
    } else if (row.kind == "file") {
        auto items = fileItems(row);
        if (items.empty()) return Failure{Failure::Kind::filesMissing, row.fileName().value_or("")};
        writeAndAnnounce(pasteboard, items);
    } else {
        writeAndAnnounce(pasteboard, {{{{pasteboard_type::utf8PlainText, row.text.value_or("")}}}});
    }
    return std::nullopt;
}

std::optional<Failure> copyOnlyWithoutAlert(const ClipEntry& row, Pasteboard& pasteboard, const fs::path& blobsDir) {
    if (row.ephemeral.value_or(false)) return Failure{Failure::Kind::ephemeralRemote, {}};
    return writeLocalOnly(row, pasteboard, blobsDir);
}

void copyOnly(const ClipEntry& row, Services& services) {
    if (auto failure = copyOnlyWithoutAlert(row, services.pasteboard, services.blobsDir)) alert(services, *failure);
}

std::optional<Failure> selectFile(const ClipEntry& row, bool autoPaste, Services& services) {
    auto items = fileItems(row);
    if (items.empty()) return Failure{Failure::Kind::filesMissing, row.fileName().value_or("")};
    writeAndAnnounce(services.pasteboard, items);
    if (autoPaste) scheduleAutoPaste(services);
    return std::nullopt;
}

void selectText(const std::string& text, bool autoPaste, Services& services) {
    writeAndAnnounce(services.pasteboard, {{{{pasteboard_type::utf8PlainText, text}}}});
    if (!autoPaste) return;
    bool automatic = services.autoPaste && services.autoPaste();
    if (automatic && services.sendToRemote) {
        ClipEntry derived;
        derived.kind = "text";
        derived.text = text;
        derived.cid = ContentID::text(text);
        if (services.sendToRemote(derived)) return;
    }
    scheduleAutoPaste(services);
}

std::optional<Failure> writeLocal(const ClipEntry& row, bool autoPaste, Services& services) {
    if (row.kind == "file") return selectFile(row, autoPaste, services);
    if (row.kind == "image") {
        auto item = imageItem(row, services.blobsDir);
        if (!item) return Failure{Failure::Kind::imageDataMissing, {}};
        writeAndAnnounce(services.pasteboard, {std::move(*item)});
        if (autoPaste) scheduleAutoPaste(services);
        return std::nullopt;
    }
    selectText(row.text.value_or(""), autoPaste, services);
    return std::nullopt;
}

void perform(const ClipEntry& row, Services& services) {
    std::optional<Failure> failure;
    if (row.ephemeral.value_or(false)) {
        failure = Failure{Failure::Kind::ephemeralRemote, {}};
    } else if (services.autoPaste && services.autoPaste() && services.sendToRemote && services.sendToRemote(row)) {
        // The peer pastes it; the local clipboard gets the row too, without a keystroke.
        failure = writeLocalOnly(row, services.pasteboard, services.blobsDir);
    } else {
        failure = writeLocal(row, true, services);
    }
    if (failure) alert(services, *failure);
}

void scheduleAutoPaste(Services& services) {
    if (!services.autoPaste || !services.autoPaste()) {
        logInfo("paste: auto paste off, clipboard only");
        return;
    }
    std::optional<FrontApplication> front = services.frontmost.current();
    std::string identifier = identifierOf(front);
    switch (strategyFor(front, services)) {
    case PasteStrategy::copyOnly:
        logInfo("paste: copyOnly strategy for " + identifier + ", skipping " + pasteKeys() + " synthesis");
        return;
    case PasteStrategy::copyResync:
        logInfo("paste: copyResync strategy for " + identifier + ", re-activating it instead of " + pasteKeys());
        if (front) bounceActivation(*front, services);
        return;
    case PasteStrategy::normal:
    case PasteStrategy::bracket: break;
    }
    if (!services.keys.available()) {
        logInfo("paste: skipped, Accessibility not granted");
        showAccessibilityHintOnce(services);
        return;
    }
    services.main.postAfter(150ms, [&services] { sendCmdV(services); });
}

void sendCmdV(Services& services, const std::optional<FrontApplication>& releasedFor) {
    std::optional<FrontApplication> front = services.frontmost.current();
    std::string identifier = identifierOf(front);
    PasteStrategy strategy = strategyFor(front, services);
    if (std::optional<OwnKeyWindow> keyWindow = services.ownKeyWindow ? services.ownKeyWindow() : std::nullopt) {
        if (keyWindow->identifier != stickyNoteWindowIdentifier) {
            logInfo("paste: skipped, we are frontmost with a key window " + keyWindow->className + " (no paste target)");
        } else if (releasedFor) {
            logInfo("paste: skipped, a sticky note still holds key after release");
        } else if (front && !isOwnApplication(*front)) {
            logInfo("paste: releasing key from a sticky note, back to " + identifier);
            services.frontmost.activate(*front);
            services.main.postAfter(100ms, [&services, target = *front] { sendCmdV(services, target); });
        } else {
            logInfo("paste: skipped, a sticky note holds key and no other app is in front");
        }
        return;
    }
    if (releasedFor && (!front || front->pid != releasedFor->pid)) {
        logInfo("paste: skipped, " + identifier + " came to the front instead of " + identifierOf(releasedFor));
        return;
    }
    if (strategy == PasteStrategy::copyOnly || strategy == PasteStrategy::copyResync) {
        logInfo(std::string("paste: ") + PasteStrategies::rawValue(strategy) + " strategy for " + identifier +
                ", skipping " + pasteKeys() + " synthesis");
        return;
    }
    // Terminal emulators paste with Ctrl+Shift+V.
    const bool terminal = front && PasteStrategies::isTerminal(front->windowClass);
    logInfo("paste: " + pasteKeys(terminal) + " → " + identifier + " (focused element: " +
            (front && front->window ? "yes" : "none") + ")");
    const uint32_t flags = commandFlag | (terminal ? shiftFlag : 0);
    std::vector<KeyStroke> strokes{{keyV, true, flags}, {keyV, false, flags}};
    if (strategy == PasteStrategy::bracket) {
        strokes.insert(strokes.begin(), KeyStroke{commandKey, true, commandFlag});
        strokes.push_back(KeyStroke{commandKey, false, 0});
    }
    services.keys.post(strokes);
}

void returnFocus(const std::optional<FrontApplication>& app, Services& services) {
    if (!app || isOwnApplication(*app) || isGone(*app)) return;
    bounceActivation(*app, services);
}

void bounceActivation(const FrontApplication& app, Services& services) {
    services.main.postAfter(50ms, [&services, app] { services.frontmost.activate(app); });
}

void showAccessibilityHintOnce(Services& services) {
    if (didShowAccessibilityHint.exchange(true)) return;
    if (services.showAccessibilityHint) services.showAccessibilityHint();
}

}  // namespace varnoli::PasteAction
