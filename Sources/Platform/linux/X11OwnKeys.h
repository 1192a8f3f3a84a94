#pragma once
#include <cstdint>
#include <utility>
#include <vector>

// The keys this process posts through XTEST, as the keyboard tap of the same process must see
// them: never caught by its own key grabs, and known as our own when the tap reads them back.
namespace varnoli::X11OwnKeys {

// One posted key event: the X key code and whether it goes down.
using Event = std::pair<uint8_t, bool>;

// What holds key grabs in this process (the keyboard tap): lifted while we post, put back after.
// Both calls return once the X server has done it.
class GrabHolder {
public:
    virtual ~GrabHolder() = default;
    virtual void liftGrabs() = 0;
    virtual void restoreGrabs() = 0;
};
void addHolder(GrabHolder* holder);
void removeHolder(GrabHolder* holder);

// Lives around the posting of the events, which it notes as ours; the grabs are lifted while it
// lives. Postings of several threads take turns.
class Posting {
public:
    explicit Posting(const std::vector<Event>& events);
    ~Posting();
    Posting(const Posting&) = delete;
    Posting& operator=(const Posting&) = delete;
};

// True, once, for an event that a posting noted (in order, within two seconds of the note).
bool takeIfOwn(uint8_t keycode, bool down);

}  // namespace varnoli::X11OwnKeys
