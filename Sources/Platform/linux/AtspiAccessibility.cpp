#include "Platform/Accessibility.h"

#include "Platform/AccessibleTextOffsets.h"

#include "Platform/linux/AtspiLibrary.h"
#include "Platform/linux/AtspiThread.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <string_view>
#include <memory>
#include <utility>

namespace varnoli {
namespace {

// Bounds on the walk through an application's tree.
constexpr int maxNodes = 5000, maxDepth = 64;

bool hasState(AtspiAccessible* node, AtspiStateType state) {
    AtspiStateSet* states = atspi::library().atspi_accessible_get_state_set(node);
    if (!states) return false;
    bool has = atspi::library().atspi_state_set_contains(states, state);
    atspi::library().g_object_unref(states);
    return has;
}

AtspiAccessible* findFocused(AtspiAccessible* node, int depth, int& visited) {
    if (++visited > maxNodes || depth > maxDepth) return nullptr;
    // In parentheses: GLib also defines g_object_ref as a macro.
    if (depth > 0 && hasState(node, ATSPI_STATE_FOCUSED))
        return static_cast<AtspiAccessible*>((atspi::library().g_object_ref)(node));
    GError* error = nullptr;
    int count = atspi::library().atspi_accessible_get_child_count(node, &error);
    if (error) {
        g_error_free(error);
        return nullptr;
    }
    for (int i = 0; i < count && visited <= maxNodes; ++i) {
        AtspiAccessible* child = atspi::library().atspi_accessible_get_child_at_index(node, i, nullptr);
        if (!child) continue;
        // Only showing windows are searched below the application.
        AtspiAccessible* found = (depth == 0 && !hasState(child, ATSPI_STATE_SHOWING)) ? nullptr : findFocused(child, depth + 1, visited);
        atspi::library().g_object_unref(child);
        if (found) return found;
    }
    return nullptr;
}

// Read in one piece: a longer text or selection is read as far as this.
using AccessibleTextOffsets::maxCharacters;
using AccessibleTextOffsets::byteOffset;
using AccessibleTextOffsets::characterOffset;

std::optional<std::string> wholeText(AtspiText* text) {
    gint length = atspi::library().atspi_text_get_character_count(text, nullptr);
    if (length < 0) return std::nullopt;
    gchar* value = atspi::library().atspi_text_get_text(text, 0, gint(std::min<int64_t>(length, maxCharacters)), nullptr);
    if (!value) return std::nullopt;
    std::string result = value;
    g_free(value);
    return result;
}

// How long a caller waits beyond an answer's own time-out, and for calls that have none.
constexpr double answerMargin = 1.0, readWait = 2.0;

AtspiAccessible* node(const AccessibleFocus& focus) { return static_cast<AtspiAccessible*>(focus.element.get()); }

// An element handle that lets go of the object on the AT-SPI thread, wherever it is dropped.
std::shared_ptr<void> handle(AtspiAccessible* found) {
    return std::shared_ptr<void>(found, [](void* object) {
        if (object) AtspiThread::shared().post([object] { atspi::library().g_object_unref(object); });
    });
}

// The application with that process id, met through the desktop; none when it is not on the bus.
AtspiAccessible* applicationOf(std::optional<int> pid, const std::function<bool(AtspiAccessible*)>& take) {
    AtspiAccessible* desktop = atspi::library().atspi_get_desktop(0);
    if (!desktop) return nullptr;
    AtspiAccessible* found = nullptr;
    int count = atspi::library().atspi_accessible_get_child_count(desktop, nullptr);
    for (int i = 0; i < count && !found; ++i) {
        AtspiAccessible* application = atspi::library().atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (!application) continue;
        const bool match = !pid || int(atspi::library().atspi_accessible_get_process_id(application, nullptr)) == *pid;
        if (match && take(application)) found = application;
        else atspi::library().g_object_unref(application);
    }
    atspi::library().g_object_unref(desktop);
    return found;
}

std::optional<AccessibleFocus> readFocus(std::optional<int> pid, double timeoutSeconds, int& error) {
    atspi::library().atspi_set_timeout(int(timeoutSeconds * 1000), -1);
    AtspiAccessible* found = nullptr;
    AtspiAccessible* application = applicationOf(pid, [&](AtspiAccessible* candidate) {
        int visited = 0;
        found = findFocused(candidate, 0, visited);
        return found != nullptr;
    });
    if (application) atspi::library().g_object_unref(application);
    if (!found) {
        error = accessibility_error::noValue;
        return std::nullopt;
    }
    AccessibleFocus focus;
    focus.element = handle(found);
    if (gchar* role = atspi::library().atspi_accessible_get_role_name(found, nullptr)) {
        focus.role = role;
        g_free(role);
    }
    focus.password = atspi::library().atspi_accessible_get_role(found, nullptr) == ATSPI_ROLE_PASSWORD_TEXT;
    focus.editable = hasState(found, ATSPI_STATE_EDITABLE);
    GError* pidError = nullptr;
    guint owner = atspi::library().atspi_accessible_get_process_id(found, &pidError);
    if (pidError) g_error_free(pidError);
    else focus.pid = int(owner);
    error = 0;
    return focus;
}

AccessibleText readWholeText(AtspiAccessible* element) {
    AtspiText* text = atspi::library().atspi_accessible_get_text_iface(element);
    if (!text) return {};
    AccessibleText result;
    if (std::optional<std::string> value = wholeText(text)) {
        int64_t start = 0, end = 0;
        if (atspi::library().atspi_text_get_n_selections(text, nullptr) > 0) {
            AtspiRange* range = atspi::library().atspi_text_get_selection(text, 0, nullptr);
            if (range) {
                start = range->start_offset;
                end = range->end_offset;
                g_free(range);
            }
        } else {
            start = end = atspi::library().atspi_text_get_caret_offset(text, nullptr);
        }
        result = AccessibleTextOffsets::withSelection(std::move(*value), start, end, [text](int64_t from, int64_t to) {
            std::optional<std::string> selected;
            if (gchar* read = atspi::library().atspi_text_get_text(text, gint(from), gint(to), nullptr)) {
                selected = read;
                g_free(read);
            }
            return selected;
        });
    }
    atspi::library().g_object_unref(text);
    return result;
}

std::optional<std::string> readRange(AtspiAccessible* element, AccessibleRange range) {
    AtspiText* text = atspi::library().atspi_accessible_get_text_iface(element);
    if (!text) return std::nullopt;
    std::optional<std::string> value = wholeText(text);
    atspi::library().g_object_unref(text);
    if (!value) return std::nullopt;
    auto from = characterOffset(*value, range.location), to = characterOffset(*value, range.location + range.length);
    if (!from || !to) return std::nullopt;
    size_t begin = byteOffset(*value, *from), end = byteOffset(*value, *to);
    return value->substr(begin, end - begin);
}

// The text's length in characters, the bus's own unit: no text is read for it.
std::optional<int64_t> readCharacterCount(AtspiAccessible* element, double timeoutSeconds) {
    atspi::library().atspi_set_timeout(int(timeoutSeconds * 1000), -1);
    AtspiText* text = atspi::library().atspi_accessible_get_text_iface(element);
    if (!text) return std::nullopt;
    GError* error = nullptr;
    gint length = atspi::library().atspi_text_get_character_count(text, &error);
    std::optional<int64_t> count;
    if (error) g_error_free(error);
    else if (length >= 0) count = length;
    atspi::library().g_object_unref(text);
    return count;
}

// The selection, or the caret, in characters: no text is read for it.
std::optional<AccessibleRange> readOwnSelection(AtspiAccessible* element) {
    AtspiText* text = atspi::library().atspi_accessible_get_text_iface(element);
    if (!text) return std::nullopt;
    std::optional<AccessibleRange> result;
    GError* error = nullptr;
    if (atspi::library().atspi_text_get_n_selections(text, &error) > 0) {
        if (AtspiRange* range = atspi::library().atspi_text_get_selection(text, 0, nullptr)) {
            if (range->start_offset >= 0 && range->end_offset >= range->start_offset)
                result = AccessibleRange{range->start_offset, range->end_offset - range->start_offset};
            g_free(range);
        }
    } else if (!error) {
        gint caret = atspi::library().atspi_text_get_caret_offset(text, &error);
        if (!error && caret >= 0) result = AccessibleRange{caret, 0};
    }
    if (error) g_error_free(error);
    atspi::library().g_object_unref(text);
    return result;
}

// The characters of the range and nothing else; none when the text ends before the range does.
std::optional<std::string> readOwnRange(AtspiAccessible* element, AccessibleRange range) {
    AtspiText* text = atspi::library().atspi_accessible_get_text_iface(element);
    if (!text) return std::nullopt;
    std::optional<std::string> result;
    GError* error = nullptr;
    gchar* value = atspi::library().atspi_text_get_text(text, gint(range.location), gint(range.location + range.length), &error);
    if (error) g_error_free(error);
    else if (value && AccessibleTextOffsets::lengthIn(value, AccessibleTextUnit::character) == range.length) result = value;
    if (value) g_free(value);
    atspi::library().g_object_unref(text);
    return result;
}

std::optional<Rect> readBounds(AtspiAccessible* element, AccessibleRange range) {
    AtspiText* text = atspi::library().atspi_accessible_get_text_iface(element);
    if (!text) return std::nullopt;
    std::optional<Rect> result;
    std::optional<std::string> value = wholeText(text);
    std::optional<int64_t> from = value ? characterOffset(*value, range.location) : std::nullopt;
    std::optional<int64_t> to = value ? characterOffset(*value, range.location + range.length) : std::nullopt;
    if (from && to) {
        GError* error = nullptr;
        // A range of no characters has no extents of its own: ask for the character at it.
        AtspiRect* box = *to > *from ? atspi::library().atspi_text_get_range_extents(text, gint(*from), gint(*to), ATSPI_COORD_TYPE_SCREEN, &error)
                                     : atspi::library().atspi_text_get_character_extents(text, gint(*from), ATSPI_COORD_TYPE_SCREEN, &error);
        if (error) g_error_free(error);
        else if (box) result = Rect{double(box->x), double(box->y), double(box->width), double(box->height)};
        if (box) g_free(box);
    }
    atspi::library().g_object_unref(text);
    return result;
}

int readRoles(int pid, double timeoutSeconds) {
    atspi::library().atspi_set_timeout(int(timeoutSeconds * 1000), -1);
    AtspiAccessible* application = applicationOf(pid, [](AtspiAccessible*) { return true; });
    if (!application) return accessibility_error::noValue;
    GError* error = nullptr;
    atspi::library().atspi_accessible_get_role(application, &error);
    int result = 0;
    if (error) {
        result = accessibility_error::cannotComplete;
        g_error_free(error);
    } else {
        int visited = 0;
        if (AtspiAccessible* focused = findFocused(application, 0, visited)) {
            atspi::library().atspi_accessible_get_role(focused, nullptr);
            atspi::library().g_object_unref(focused);
        }
    }
    atspi::library().g_object_unref(application);
    return result;
}

// Runs a read on the AT-SPI thread and waits for it at most `seconds`; none when it did not
// finish in time. The work owns what it captured, as it may outlive the wait.
template <class T>
std::optional<T> ask(double seconds, std::function<T()> work) {
    auto answer = std::make_shared<std::optional<T>>();
    if (!AtspiThread::shared().perform([answer, work = std::move(work)] { *answer = work(); }, seconds)) return std::nullopt;
    return std::move(*answer);
}

class AtspiAccessibility final : public Accessibility {
public:
    bool available() override { return AtspiThread::shared().connected(); }

    std::optional<AccessibleFocus> focusedElement(std::optional<int> pid, double timeoutSeconds, int& error) override {
        if (!available()) {
            error = accessibility_error::notAvailable;
            return std::nullopt;
        }
        using Found = std::pair<std::optional<AccessibleFocus>, int>;
        std::optional<Found> found = ask<Found>(timeoutSeconds + answerMargin, [pid, timeoutSeconds] {
            int code = 0;
            std::optional<AccessibleFocus> focus = readFocus(pid, timeoutSeconds, code);
            return Found{std::move(focus), code};
        });
        if (!found) {
            error = accessibility_error::cannotComplete;
            return std::nullopt;
        }
        error = found->second;
        return std::move(found->first);
    }

    AccessibleText readText(const AccessibleFocus& focus) override {
        if (focus.password || !focus.element || !available()) return {};
        return ask<AccessibleText>(readWait, [focus] { return readWholeText(node(focus)); }).value_or(AccessibleText{});
    }

    std::optional<AccessibleRange> selectedRange(const AccessibleFocus& focus) override {
        AccessibleText text = readText(focus);
        if (!text.selectionLocation || !text.selectionLength) return std::nullopt;
        return AccessibleRange{*text.selectionLocation, *text.selectionLength};
    }

    std::optional<std::string> textInRange(const AccessibleFocus& focus, AccessibleRange range) override {
        if (focus.password || !focus.element || range.location < 0 || range.length < 0 || !available()) return std::nullopt;
        return ask<std::optional<std::string>>(readWait, [focus, range] { return readRange(node(focus), range); })
            .value_or(std::nullopt);
    }

    AccessibleTextUnit textUnit() const override { return AccessibleTextUnit::character; }

    std::optional<int64_t> characterCount(const AccessibleFocus& focus, double timeoutSeconds) override {
        if (focus.password || !focus.element || !available()) return std::nullopt;
        return ask<std::optional<int64_t>>(timeoutSeconds + answerMargin,
                                           [focus, timeoutSeconds] { return readCharacterCount(node(focus), timeoutSeconds); })
            .value_or(std::nullopt);
    }

    std::optional<AccessibleRange> ownSelectedRange(const AccessibleFocus& focus) override {
        if (focus.password || !focus.element || !available()) return std::nullopt;
        return ask<std::optional<AccessibleRange>>(readWait, [focus] { return readOwnSelection(node(focus)); })
            .value_or(std::nullopt);
    }

    std::optional<std::string> ownTextInRange(const AccessibleFocus& focus, AccessibleRange range) override {
        if (focus.password || !focus.element || range.location < 0 || range.length < 0 ||
            range.length > maxCharacters || range.location > std::numeric_limits<gint>::max() - range.length || !available())
            return std::nullopt;
        return ask<std::optional<std::string>>(readWait, [focus, range] { return readOwnRange(node(focus), range); })
            .value_or(std::nullopt);
    }

    // The library keeps one object per element it met, so the same element is the same object;
    // two objects of one application with one path are the same element too.
    bool sameElement(const AccessibleFocus& a, const AccessibleFocus& b) override {
        if (a.element == b.element) return true;
        if (!a.element || !b.element) return false;
        const AtspiObject& x = node(a)->parent;
        const AtspiObject& y = node(b)->parent;
        return x.app && y.app && x.app->bus_name && y.app->bus_name && x.path && y.path &&
               std::string_view(x.app->bus_name) == y.app->bus_name && std::string_view(x.path) == y.path;
    }

    std::optional<Rect> boundsForRange(const AccessibleFocus& focus, AccessibleRange range) override {
        if (!focus.element || range.location < 0 || range.length < 0 || !available()) return std::nullopt;
        return ask<std::optional<Rect>>(readWait, [focus, range] { return readBounds(node(focus), range); })
            .value_or(std::nullopt);
    }

    int readApplicationRoles(int pid, double timeoutSeconds) override {
        if (!available()) return accessibility_error::notAvailable;
        return ask<int>(timeoutSeconds + answerMargin, [pid, timeoutSeconds] { return readRoles(pid, timeoutSeconds); })
            .value_or(accessibility_error::cannotComplete);
    }
};

}  // namespace

std::unique_ptr<Accessibility> makeAtspiAccessibility() { return std::make_unique<AtspiAccessibility>(); }

}  // namespace varnoli
