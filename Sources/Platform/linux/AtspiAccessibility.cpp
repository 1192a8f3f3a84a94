#include "Platform/Accessibility.h"

#include <atspi/atspi.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace varnoli {
namespace {

// Bounds on the walk through an application's tree.
constexpr int maxNodes = 5000, maxDepth = 64;

struct Unref {
    void operator()(void* object) const {
        if (object) g_object_unref(object);
    }
};

bool hasState(AtspiAccessible* node, AtspiStateType state) {
    AtspiStateSet* states = atspi_accessible_get_state_set(node);
    if (!states) return false;
    bool has = atspi_state_set_contains(states, state);
    g_object_unref(states);
    return has;
}

AtspiAccessible* findFocused(AtspiAccessible* node, int depth, int& visited) {
    if (++visited > maxNodes || depth > maxDepth) return nullptr;
    if (depth > 0 && hasState(node, ATSPI_STATE_FOCUSED)) return static_cast<AtspiAccessible*>(g_object_ref(node));
    GError* error = nullptr;
    int count = atspi_accessible_get_child_count(node, &error);
    if (error) {
        g_error_free(error);
        return nullptr;
    }
    for (int i = 0; i < count && visited <= maxNodes; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
        if (!child) continue;
        // Only showing windows are searched below the application.
        AtspiAccessible* found = (depth == 0 && !hasState(child, ATSPI_STATE_SHOWING)) ? nullptr : findFocused(child, depth + 1, visited);
        g_object_unref(child);
        if (found) return found;
    }
    return nullptr;
}

// The byte offset of the first `characters` code points of a UTF-8 text.
size_t byteOffset(const std::string& text, int64_t characters) {
    size_t i = 0;
    for (int64_t seen = 0; i < text.size() && seen < characters; ++seen) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        i += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    }
    return std::min(i, text.size());
}

// UTF-16 units of the first `characters` code points of a UTF-8 text.
int64_t utf16Offset(const std::string& text, int64_t characters) {
    int64_t units = 0, seen = 0;
    for (size_t i = 0; i < text.size() && seen < characters; ++seen) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        units += length == 4 ? 2 : 1;
        i += length;
    }
    return units;
}

// The code point offset at which `units` UTF-16 units of the text end; none when they end inside
// a character or beyond the text.
std::optional<int64_t> characterOffset(const std::string& text, int64_t units) {
    int64_t seenUnits = 0, characters = 0;
    for (size_t i = 0; i < text.size() && seenUnits < units; ++characters) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        seenUnits += length == 4 ? 2 : 1;
        i += length;
    }
    if (seenUnits != units) return std::nullopt;
    return characters;
}

// The longest text read in one piece: a field larger than this is read as far as this.
constexpr gint maxCharacters = 1 << 20;

std::optional<std::string> wholeText(AtspiText* text) {
    gint length = atspi_text_get_character_count(text, nullptr);
    if (length < 0) return std::nullopt;
    gchar* value = atspi_text_get_text(text, 0, std::min(length, maxCharacters), nullptr);
    if (!value) return std::nullopt;
    std::string result = value;
    g_free(value);
    return result;
}

class AtspiAccessibility final : public Accessibility {
public:
    bool available() override {
        std::lock_guard lock(mutex_);
        return open();
    }

    std::optional<AccessibleFocus> focusedElement(std::optional<int> pid, double timeoutSeconds, int& error) override {
        std::lock_guard lock(mutex_);
        if (!open()) {
            error = accessibility_error::notAvailable;
            return std::nullopt;
        }
        atspi_set_timeout(int(timeoutSeconds * 1000), -1);
        AtspiAccessible* desktop = atspi_get_desktop(0);
        if (!desktop) {
            error = accessibility_error::notAvailable;
            return std::nullopt;
        }
        int count = atspi_accessible_get_child_count(desktop, nullptr);
        AtspiAccessible* found = nullptr;
        for (int i = 0; i < count && !found; ++i) {
            AtspiAccessible* application = atspi_accessible_get_child_at_index(desktop, i, nullptr);
            if (!application) continue;
            if (!pid || int(atspi_accessible_get_process_id(application, nullptr)) == *pid) {
                int visited = 0;
                found = findFocused(application, 0, visited);
            }
            g_object_unref(application);
        }
        g_object_unref(desktop);
        if (!found) {
            error = accessibility_error::noValue;
            return std::nullopt;
        }
        AccessibleFocus focus;
        focus.element = std::shared_ptr<void>(found, Unref{});
        if (gchar* role = atspi_accessible_get_role_name(found, nullptr)) {
            focus.role = role;
            g_free(role);
        }
        focus.password = atspi_accessible_get_role(found, nullptr) == ATSPI_ROLE_PASSWORD_TEXT;
        focus.editable = hasState(found, ATSPI_STATE_EDITABLE);
        GError* pidError = nullptr;
        guint owner = atspi_accessible_get_process_id(found, &pidError);
        if (pidError) g_error_free(pidError);
        else focus.pid = int(owner);
        error = 0;
        return focus;
    }

    AccessibleText readText(const AccessibleFocus& focus) override {
        std::lock_guard lock(mutex_);
        AccessibleText result;
        if (focus.password) return result;
        auto* node = static_cast<AtspiAccessible*>(focus.element.get());
        AtspiText* text = atspi_accessible_get_text_iface(node);
        if (!text) return result;
        gint length = atspi_text_get_character_count(text, nullptr);
        gchar* value = atspi_text_get_text(text, 0, length, nullptr);
        if (value) {
            result.value = value;
            g_free(value);
            int64_t start = 0, end = 0;
            if (atspi_text_get_n_selections(text, nullptr) > 0) {
                AtspiRange* range = atspi_text_get_selection(text, 0, nullptr);
                if (range) {
                    start = range->start_offset;
                    end = range->end_offset;
                    g_free(range);
                }
            } else {
                start = end = atspi_text_get_caret_offset(text, nullptr);
            }
            if (start >= 0 && end >= start) {
                int64_t from = utf16Offset(*result.value, start), to = utf16Offset(*result.value, end);
                result.selectionLocation = from;
                result.selectionLength = to - from;
                if (gchar* selected = atspi_text_get_text(text, gint(start), gint(end), nullptr)) {
                    result.selected = selected;
                    g_free(selected);
                }
            }
        }
        g_object_unref(text);
        return result;
    }

    std::optional<AccessibleRange> selectedRange(const AccessibleFocus& focus) override {
        AccessibleText text = readText(focus);
        if (!text.selectionLocation || !text.selectionLength) return std::nullopt;
        return AccessibleRange{*text.selectionLocation, *text.selectionLength};
    }

    std::optional<std::string> textInRange(const AccessibleFocus& focus, AccessibleRange range) override {
        if (focus.password || range.location < 0 || range.length < 0) return std::nullopt;
        std::lock_guard lock(mutex_);
        AtspiText* text = atspi_accessible_get_text_iface(static_cast<AtspiAccessible*>(focus.element.get()));
        if (!text) return std::nullopt;
        std::optional<std::string> value = wholeText(text);
        g_object_unref(text);
        if (!value) return std::nullopt;
        auto from = characterOffset(*value, range.location), to = characterOffset(*value, range.location + range.length);
        if (!from || !to) return std::nullopt;
        size_t begin = byteOffset(*value, *from), end = byteOffset(*value, *to);
        return value->substr(begin, end - begin);
    }

    std::optional<Rect> boundsForRange(const AccessibleFocus& focus, AccessibleRange range) override {
        if (range.location < 0 || range.length < 0) return std::nullopt;
        std::lock_guard lock(mutex_);
        AtspiText* text = atspi_accessible_get_text_iface(static_cast<AtspiAccessible*>(focus.element.get()));
        if (!text) return std::nullopt;
        std::optional<Rect> result;
        std::optional<std::string> value = wholeText(text);
        std::optional<int64_t> from = value ? characterOffset(*value, range.location) : std::nullopt;
        std::optional<int64_t> to = value ? characterOffset(*value, range.location + range.length) : std::nullopt;
        if (from && to) {
            GError* error = nullptr;
            // A range of no characters has no extents of its own: ask for the character at it.
            AtspiRect* box = *to > *from ? atspi_text_get_range_extents(text, gint(*from), gint(*to), ATSPI_COORD_TYPE_SCREEN, &error)
                                         : atspi_text_get_character_extents(text, gint(*from), ATSPI_COORD_TYPE_SCREEN, &error);
            if (error) g_error_free(error);
            else if (box) result = Rect{double(box->x), double(box->y), double(box->width), double(box->height)};
            if (box) g_free(box);
        }
        g_object_unref(text);
        return result;
    }

    int readApplicationRoles(int pid, double timeoutSeconds) override {
        std::lock_guard lock(mutex_);
        if (!open()) return accessibility_error::notAvailable;
        atspi_set_timeout(int(timeoutSeconds * 1000), -1);
        AtspiAccessible* application = applicationOf(pid);
        if (!application) return accessibility_error::noValue;
        GError* error = nullptr;
        atspi_accessible_get_role(application, &error);
        int result = 0;
        if (error) {
            result = accessibility_error::cannotComplete;
            g_error_free(error);
        } else {
            int visited = 0;
            if (AtspiAccessible* focused = findFocused(application, 0, visited)) {
                atspi_accessible_get_role(focused, nullptr);
                g_object_unref(focused);
            }
        }
        g_object_unref(application);
        return result;
    }

private:
    AtspiAccessible* applicationOf(int pid) {
        AtspiAccessible* desktop = atspi_get_desktop(0);
        if (!desktop) return nullptr;
        AtspiAccessible* found = nullptr;
        int count = atspi_accessible_get_child_count(desktop, nullptr);
        for (int i = 0; i < count && !found; ++i) {
            AtspiAccessible* application = atspi_accessible_get_child_at_index(desktop, i, nullptr);
            if (!application) continue;
            if (int(atspi_accessible_get_process_id(application, nullptr)) == pid) found = application;
            else g_object_unref(application);
        }
        g_object_unref(desktop);
        return found;
    }

    bool open() {
        if (!opened_) {
            opened_ = true;
            initialised_ = atspi_init() >= 0;
        }
        if (!initialised_) return false;
        // Without a reachable bus every later call would end the process (the library's fatal
        // error); asking for the bus first only warns.
        if (!atspi_get_a11y_bus()) return false;
        AtspiAccessible* desktop = atspi_get_desktop(0);
        if (!desktop) return false;
        GError* error = nullptr;
        atspi_accessible_get_child_count(desktop, &error);
        g_object_unref(desktop);
        if (error) {
            g_error_free(error);
            return false;
        }
        return true;
    }

    std::mutex mutex_;
    bool opened_ = false, initialised_ = false;
};

}  // namespace

std::unique_ptr<Accessibility> makeAtspiAccessibility() { return std::make_unique<AtspiAccessibility>(); }

}  // namespace varnoli
