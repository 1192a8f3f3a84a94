/*
 * Follows a pasted dictation through the accessibility interface and reports when the user has
 * replaced one word of it. arm starts a watch, snapshot finds the pasted stretch on the queue, and
 * tick then reads it about once a second until the watch ends. Each step schedules the next one
 * and carries the generation number of its watch; finish raises that number, which makes older
 * steps stop. Results and endings go back to the main queue through onMain, where active_ and
 * request_ are checked and changed.
 */
#include "tebrin/Dictation/Dictionary/CorrectionWatch.h"

#include "Platform/AccessibleTextOffsets.h"
#include "Platform/Clock.h"
#include "Platform/MainQueue.h"
#include "Platform/SerialQueue.h"
#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Dictation/Insertion/InsertionText.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Settings/Config.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>
#include <variant>

namespace varnoli {
namespace {

void logLine(const std::string& text) { appLog().log(LogLevel::info, "correction watch: " + text); }

std::string appName(const std::optional<std::string>& bundleID) { return bundleID.value_or("unknown app"); }

// The number is used as an index without a check, so the texts must stand in the order of
// ArmFailure and cover each of its values.
const char* failureText(int failure) {
    static constexpr std::array<const char*, 9> texts{"no focused element", "focus in another app", "no character count",
                                                      "no caret", "text selected", "span out of range",
                                                      "span unreadable", "span does not read back", "password field"};
    return texts[size_t(failure)];
}

// The size of each list is written out by hand. If it were larger than the number of entries, the
// rest would be empty strings, and listed() would then match an empty identifier.
constexpr std::array<std::string_view, 9> terminalBundleIDs{
    "com.apple.Terminal", "com.googlecode.iterm2", "com.mitchellh.ghostty", "com.github.wez.wezterm",
    "net.kovidgoyal.kitty", "org.alacritty", "io.alacritty", "dev.warp.Warp-Stable", "co.zeit.hyper"};
constexpr std::array<std::string_view, 9> passwordManagerBundleIDs{
    "com.apple.Passwords", "com.1password.1password", "com.agilebits.onepassword7", "com.agilebits.onepassword-osx",
    "com.bitwarden.desktop", "com.lastpass.LastPass", "org.keepassxc.keepassxc", "com.dashlane.dashlanephonefinal",
    "in.sinew.Enpass-Desktop"};
constexpr std::array<std::string_view, 7> remoteDesktopBundleIDs{
    "com.microsoft.rdc.macos", "com.carriez.rustdesk", "com.apple.ScreenSharing", "com.p5sys.jump.mac.viewer",
    "com.philandro.anydesk", "com.teamviewer.TeamViewer", "com.parsec.www"};
// The same kinds of application on this desktop, by desktop-file id or window class (lower-cased).
constexpr std::array<std::string_view, 17> linuxTerminals{
    "org.gnome.terminal", "gnome-terminal", "gnome-terminal-server", "org.kde.konsole", "konsole", "xterm",
    "debian-xterm", "uxterm", "xfce4-terminal", "com.gexperts.tilix", "tilix", "kitty", "alacritty",
    "org.alacritty.alacritty", "org.wezfurlong.wezterm", "wezterm", "wezterm-gui"};
constexpr std::array<std::string_view, 6> linuxPasswordManagers{"org.keepassxc.keepassxc", "keepassxc", "bitwarden",
                                                                "com.bitwarden.desktop", "1password", "com.1password.1password"};
constexpr std::array<std::string_view, 13> linuxRemoteDesktops{
    "org.remmina.remmina", "remmina", "org.kde.krdc", "krdc", "xfreerdp", "wlfreerdp", "vncviewer", "tigervnc",
    "rustdesk", "anydesk", "com.anydesk.anydesk", "teamviewer", "com.teamviewer.teamviewer"};

template <size_t N, size_t M>
bool listed(const std::string& id, const std::array<std::string_view, N>& macOS, const std::array<std::string_view, M>& linux) {
    // Identifiers are compared exactly with the first list and in lower case with the second. An
    // entry with a capital letter in the second list would therefore never match.
    const std::string lower = lowercasedASCII(id);
    return std::find(macOS.begin(), macOS.end(), id) != macOS.end() ||
           std::find(linux.begin(), linux.end(), lower) != linux.end();
}

}  // namespace

// Either armed holds the stretch or failure tells why not. failure is read only when armed is
// empty, so the noFocus returned beside a success has no meaning.
struct CorrectionWatch::ArmState {
    std::optional<Armed> armed;
    ArmFailure failure = ArmFailure::noFocus;
};

CorrectionWatch::CorrectionWatch(Environment environment)
    : environment_(std::move(environment)), queue_(std::make_unique<SerialQueue>("jp.varnoli.correction-watch")) {}

CorrectionWatch::~CorrectionWatch() = default;

// The fixed lists are asked before the user's settings, so no setting can turn the watch on for an
// application in them.
std::optional<std::string> CorrectionWatch::skipReason(const std::optional<std::string>& bundleID, const Config& config) {
    if (bundleID) {
        if (*bundleID == ownApplicationIdentifier) return "own window";
        if (listed(*bundleID, terminalBundleIDs, linuxTerminals)) return "terminal";
        if (listed(*bundleID, passwordManagerBundleIDs, linuxPasswordManagers)) return "password manager";
        if (listed(*bundleID, remoteDesktopBundleIDs, linuxRemoteDesktops)) return "remote desktop";
    }
    const bool inList = bundleID && !bundleID->empty() &&
                        std::find(config.ignoredApps.begin(), config.ignoredApps.end(), *bundleID) != config.ignoredApps.end();
    // One comparison serves both modes. With ignoreAllAppsExceptListed off, a listed application
    // is excluded; with it on, an unlisted one is, and so is an application without an identifier.
    if (inList != config.ignoreAllAppsExceptListed) return "excluded app";
    return std::nullopt;
}

// The number is read on the queue and changed outside it, hence the lock.
uint64_t CorrectionWatch::generation() const {
    std::lock_guard guard(lock_);
    return generationStorage_;
}

void CorrectionWatch::arm(Request request) {
    // An earlier watch is ended first, which also cancels its activation observer before a new one
    // is set up.
    if (active_) {
        finish();
        logLine("stopped (replaced by a new dictation)");
    }
    uint64_t g = 0;
    {
        std::lock_guard guard(lock_);
        // The number is raised for a first watch as well, so steps carrying an older number can
        // never pass for this one.
        g = ++generationStorage_;
    }
    request_ = request;
    active_ = true;
    // The object must be owned by a shared_ptr. Otherwise this pointer is empty and every later
    // step is silently dropped.
    std::weak_ptr<CorrectionWatch> weak = weak_from_this();
    MainQueue& main = environment_.main;
    activationObserver_ = environment_.frontmost.observeActivations([weak, &main](const FrontApplication& app) {
        // The test is posted because it reads active_ and request_, which belong to the main
        // queue, whichever thread reports the activation.
        main.post([weak, app] {
            std::shared_ptr<CorrectionWatch> watch = weak.lock();
            if (!watch || !watch->active_ || !watch->request_ || !app.pid) return;
            // The application that received the dictation may come to the front again without
            // ending the watch.
            if (*app.pid == watch->request_->pid) return;
            watch->finish();
            logLine("stopped (app changed)");
        });
    });
    // Taken before the first delay, so the time limit in tick also covers the attempts to find the
    // stretch.
    const double startedAt = environment_.clock.now();
    // request can be moved from here because request_ already holds its own copy. The attempts
    // count from 1.
    after(0.3, [request = std::move(request), g, startedAt](CorrectionWatch& watch) {
        watch.snapshot(request, g, 1, startedAt);
    });
}

void CorrectionWatch::finish() {
    // Makes a second call harmless, so shutdown and a late activation can call this without
    // knowing whether a watch is running.
    if (!active_) return;
    {
        std::lock_guard guard(lock_);
        // Steps already queued still run, but they find a different number and return without
        // scheduling another.
        ++generationStorage_;
    }
    active_ = false;
    request_.reset();
    activationObserver_.cancel();
}

void CorrectionWatch::shutdown() {
    finish();
    // Waits for a step that is already running on the queue. finish has to come first, so that
    // this step cannot go on with a new one.
    queue_->sync([] {});
}

// Queued work holds only a weak pointer and so does not keep the watch alive. pace stretches or
// shrinks all delays alike: at 0.1, one second becomes 100 milliseconds.
void CorrectionWatch::after(double seconds, std::function<void(CorrectionWatch&)> work) {
    std::weak_ptr<CorrectionWatch> weak = weak_from_this();
    queue_->asyncAfter(std::chrono::milliseconds(int64_t(seconds * environment_.pace * 1000)), [weak, work = std::move(work)] {
        if (std::shared_ptr<CorrectionWatch> watch = weak.lock()) work(*watch);
    });
}

void CorrectionWatch::onMain(uint64_t g, std::function<void(CorrectionWatch&)> step) {
    std::weak_ptr<CorrectionWatch> weak = weak_from_this();
    environment_.main.post([weak, g, step = std::move(step)] {
        std::shared_ptr<CorrectionWatch> watch = weak.lock();
        // Tested when the step runs, not when it is posted: the watch may have ended or been
        // replaced while the step was waiting in the main queue.
        if (watch && watch->active_ && watch->generation() == g) step(*watch);
    });
}

// Only posts the ending. The caller must return at once, as tick does, so that no further step is
// scheduled.
void CorrectionWatch::end(uint64_t g, const std::string& reason) {
    onMain(g, [reason](CorrectionWatch& watch) {
        watch.finish();
        logLine("stopped (" + reason + ")");
    });
}

// Takes the caret to stand right behind the pasted text and counts back from it. With the caret at
// 120 and a text of 20 units, the stretch starts at 100. The result is then read back and
// compared, since a caret moved in the meantime would point to other text.
CorrectionWatch::ArmState CorrectionWatch::readArmState(const Request& request) {
    Accessibility& ax = environment_.accessibility;
    int error = 0;
    std::optional<AccessibleFocus> focus = ax.focusedElement(request.pid, timeoutSeconds, error);
    if (!focus) return {std::nullopt, ArmFailure::noFocus};
    if (!focus->pid || *focus->pid != request.pid) return {std::nullopt, ArmFailure::otherApp};
    // What the user types into a password field is never read.
    if (focus->password) return {std::nullopt, ArmFailure::password};
    // Every offset is in the element's own unit, so that no read needs the text before the stretch.
    std::optional<int64_t> count = ax.characterCount(*focus, timeoutSeconds);
    if (!count) return {std::nullopt, ArmFailure::noCount};
    std::optional<AccessibleRange> caret = ax.ownSelectedRange(*focus);
    if (!caret) return {std::nullopt, ArmFailure::noCaret};
    if (caret->length != 0) return {std::nullopt, ArmFailure::selection};
    // The length is measured in the unit of the accessibility interface, because it is subtracted
    // from a caret position in that unit.
    const int64_t length = AccessibleTextOffsets::lengthIn(request.final, ax.textUnit());
    const int64_t start = caret->location - length;
    // A negative start means that the caret stands too early for the whole text to lie before it.
    // A caret beyond the character count shows that the two answers do not fit together.
    if (start < 0 || *count < caret->location) return {std::nullopt, ArmFailure::outOfRange};
    std::optional<std::string> read = ax.ownTextInRange(*focus, {start, length});
    if (!read) return {std::nullopt, ArmFailure::noRead};
    // White space is ignored in the comparison, so a field that wraps or changes line breaks can
    // still be watched.
    if (!CorrectionDiff::matchesPasted(*read, request.final)) return {std::nullopt, ArmFailure::mismatch};
    return {Armed{std::move(*focus), start, length, *count}, ArmFailure::noFocus};
}

void CorrectionWatch::snapshot(const Request& request, uint64_t g, int attempt, double startedAt) {
    // Checked before any accessibility call, so a replaced watch reads nothing more from the
    // field.
    if (generation() != g) return;
    ArmState state = readArmState(request);
    if (!state.armed) {
        // The other failures may pass once the application has caught up, so they are tried again
        // after half a second; the third attempt is the last. At normal pace the attempts start
        // about 0.3, 0.8 and 1.3 seconds after arming, plus the time the reads take.
        const ArmFailure failure = state.failure;
        // No focused element is looked for again too: the bus names the focus only once the
        // application has taken the typed keys, which a busy desktop may not have done yet.
        const bool giveUp = failure == ArmFailure::otherApp || failure == ArmFailure::noCount ||
                            failure == ArmFailure::password || attempt > 2;
        if (giveUp) {
            onMain(g, [failure, bundleID = request.bundleID](CorrectionWatch& watch) {
                watch.finish();
                logLine("not armed (" + std::string(failureText(int(failure))) + ", " + appName(bundleID) + ")");
            });
        } else {
            after(0.5, [request, g, attempt, startedAt](CorrectionWatch& watch) {
                watch.snapshot(request, g, attempt + 1, startedAt);
            });
        }
        return;
    }
    // The logged length is in UTF-16 units, which may differ from the unit used for the stretch
    // itself.
    onMain(g, [length = InsertionText::utf16(request.final).size(), bundleID = request.bundleID](CorrectionWatch&) {
        logLine("armed (" + std::to_string(length) + " units pasted, " + appName(bundleID) + ")");
    });
    after(1.0, [request, armed = std::move(*state.armed), g, startedAt](CorrectionWatch& watch) {
        watch.tick(request, armed, Ticks{}, g, startedAt);
    });
}

// ticks is a copy that each call changes and passes on to the next, so the settling state and the
// error count live in the chain of steps and end with it.
void CorrectionWatch::tick(const Request& request, const Armed& armed, Ticks ticks, uint64_t g, double startedAt) {
    if (generation() != g) return;
    if (environment_.clock.now() - startedAt >= watchSeconds) return end(g, "timed out");
    // When no function is set, learning counts as turned on. Asking at each tick lets a changed
    // setting end a running watch.
    if (environment_.learnFromCorrections && !environment_.learnFromCorrections()) return end(g, "turned off");
    Accessibility& ax = environment_.accessibility;
    // Cleared only once the window has been read, so a missing focus, count or text all count as
    // one failed tick.
    bool failed = true;
    int error = 0;
    if (std::optional<AccessibleFocus> focus = ax.focusedElement(request.pid, timeoutSeconds, error)) {
        // Focus on another element of the same application ends the watch, even if the pasted text
        // is still there.
        if (!ax.sameElement(*focus, armed.element)) return end(g, "focus changed");
        if (std::optional<int64_t> count = ax.characterCount(armed.element, timeoutSeconds)) {
            // Measured against the count at arming, not against the previous tick, just as the
            // stretch below is always the one first found.
            const int64_t delta = *count - armed.characterCount;
            if (armed.spanStart < 0 || armed.spanLength < 1 || *count < 1) return end(g, "span lost");
            // Only the stretch and what the field grew by around it, at most 64 units a side.
            const int64_t margin = std::min<int64_t>(std::llabs(delta), 64);
            // For a stretch at 100 of length 20 in a field that grew by 3, the window runs from 97
            // to 123. With no growth it is exactly the stretch. Both ends are held within the
            // field.
            const int64_t lo = std::max<int64_t>(0, armed.spanStart - margin);
            const int64_t hi = std::min<int64_t>(armed.spanStart + armed.spanLength + margin, *count);
            if (hi <= lo) return end(g, "span lost");
            if (std::optional<std::string> window = ax.ownTextInRange(armed.element, {lo, hi - lo})) {
                failed = false;
                // Only failures in a row add up; one good reading starts the count again.
                ticks.errors = 0;
                // The window begins at lo, so the old start is given relative to it, converted to
                // the UTF-16 units in which locate counts.
                const int64_t originalStart = AccessibleTextOffsets::utf16Units(*window, armed.spanStart - lo, ax.textUnit());
                std::optional<CorrectionDiff::Range> found = CorrectionDiff::locate(request.final, *window, originalStart, delta);
                if (!found) return end(g, "span lost");
                const std::string current = InsertionText::utf8(
                    InsertionText::utf16(*window).substr(size_t(found->location), size_t(found->length)));
                // An edit is judged only when two ticks in a row read the same text, so a
                // half-typed word gives no result while the user keeps typing.
                if (std::optional<std::string> settled = ticks.settle.observe(current, request.final)) {
                    CorrectionDiff::Result result = CorrectionDiff::change(request.final, *settled);
                    // A rejection is logged but does not end the watch: the user may go on
                    // editing, and the next text that settles is judged anew against the original
                    // dictation.
                    if (auto* rejection = std::get_if<CorrectionDiff::Rejection>(&result)) {
                        onMain(g, [word = CorrectionDiff::logWord(*rejection)](CorrectionWatch&) {
                            logLine("no offer (" + std::string(word) + ")");
                        });
                    } else {
                        // Run through onMain, so a watch that was stopped or replaced in the
                        // meantime reports nothing. The watch stays active afterwards and can
                        // report a later correction too.
                        onMain(g, [detected = Detected{std::get<CorrectionDiff::Change>(result), request}](CorrectionWatch& watch) {
                            if (watch.onChange) watch.onChange(detected);
                        });
                    }
                }
            }
        }
    }
    // A single failed reading is tolerated; the second in a row ends the watch.
    if (failed && ++ticks.errors >= 2) return end(g, "accessibility errors");
    // Scheduled only after the work of this tick is done, so ticks never overlap, and slow reads
    // lengthen the interval.
    after(1.0, [request, armed, ticks, g, startedAt](CorrectionWatch& watch) { watch.tick(request, armed, ticks, g, startedAt); });
}

}  // namespace varnoli
