#include "Platform/linux/X11OwnKeys.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>

namespace varnoli::X11OwnKeys {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto noteLifetime = std::chrono::seconds(2);

// Held by a posting for its whole life, and by the holders' registration: a holder is never
// removed while a posting has its grabs lifted.
std::mutex& postingMutex() {
    static std::mutex mutex;
    return mutex;
}
std::vector<GrabHolder*>& holders() {
    static std::vector<GrabHolder*> list;
    return list;
}

struct Note {
    Event event;
    Clock::time_point noted;
};
std::mutex& notesMutex() {
    static std::mutex mutex;
    return mutex;
}
std::deque<Note>& notes() {
    static std::deque<Note> list;
    return list;
}

}  // namespace

void addHolder(GrabHolder* holder) {
    std::lock_guard lock(postingMutex());
    holders().push_back(holder);
}

void removeHolder(GrabHolder* holder) {
    std::lock_guard lock(postingMutex());
    std::erase(holders(), holder);
}

namespace {
void forgetOldNotes(Clock::time_point now) {
    while (!notes().empty() && now - notes().front().noted > noteLifetime) notes().pop_front();
}
}  // namespace

Posting::Posting(const std::vector<Event>& events) {
    postingMutex().lock();
    // Only a tap reads the notes back: without one there is nothing to note.
    if (!holders().empty()) {
        std::lock_guard lock(notesMutex());
        Clock::time_point now = Clock::now();
        forgetOldNotes(now);
        for (const Event& event : events) notes().push_back({event, now});
    }
    for (GrabHolder* holder : holders()) holder->liftGrabs();
}

Posting::~Posting() {
    for (GrabHolder* holder : holders()) holder->restoreGrabs();
    postingMutex().unlock();
}

bool takeIfOwn(uint8_t keycode, bool down) {
    std::lock_guard lock(notesMutex());
    forgetOldNotes(Clock::now());
    auto found = std::ranges::find_if(notes(), [&](const Note& note) { return note.event == Event{keycode, down}; });
    if (found == notes().end()) return false;
    notes().erase(found);
    return true;
}

}  // namespace varnoli::X11OwnKeys
