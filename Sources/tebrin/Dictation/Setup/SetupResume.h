#pragma once
#include "tebrin/Dictation/Setup/SetupFacts.h"
#include "tebrin/Dictation/Setup/SetupStep.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace varnoli {

// Whether this launch is a new installation's first, and the launch's line about it.
namespace FirstRunAutoShow {
struct Evidence {
    bool dataDirectoryIsNew = false;
    std::optional<int64_t> setupMarker;  // the stored "setup_assistant_seen_revision"
    int settingsKeyCount = 0;  // the user's own settings stored
    bool enabled = true;  // opening by itself is always on
};
// No setting of the user's stored and no seen revision. Whether this launch made the data folder
// is logged but does not decide: the commands a user may run before the first launch (a self-test,
// the languages, a file dictated) make it too, and must not keep the assistant away.
bool isFirstLaunch(const Evidence& evidence);
std::string describe(const Evidence& evidence, bool opened);
}  // namespace FirstRunAutoShow

namespace SetupState {
inline constexpr const char* seenRevisionKey = "setup_assistant_seen_revision";
inline constexpr const char* finishedKey = "setup_assistant_finished";
// Records once that the assistant was shown (revision 1).
void markSetupSeen();
// Records for good that the user finished the assistant with its Finish button. Opened again
// after that, the assistant is a tool the user reaches for, not setup left half done: a quit with
// it open does not bring it back at the next launch.
void markSetupFinished();
bool setupFinished();
}  // namespace SetupState

// The step the open assistant shows, kept across a quit so that the next launch reopens it there.
namespace SetupResume {
inline constexpr const char* stepKey = "setup_assistant_resume_step";
inline constexpr const char* atKey = "setup_assistant_resume_at";
inline constexpr double staleAfter = 1800;     // seconds
inline constexpr double futureAllowed = 60;    // a clock set back a little still counts

struct Marker {
    std::string step;
    double at = 0;  // seconds since 1970
    friend bool operator==(const Marker&, const Marker&) = default;
};
// Present only when both keys can be read.
std::optional<Marker> marker();
void note(SetupStepID step, double at);
void clear();
// The step to open for a remembered one: it, unless a required step before it is unfinished.
SetupStepID step(std::optional<SetupStepID> resuming, const SetupFacts& facts);
// The step to reopen at launch; a stale marker, or any marker once setup was finished, is logged and
// removed. `facts` is asked only when a marker is fresh.
std::optional<SetupStepID> stepToResume(double now, const std::function<SetupFacts()>& facts);
}  // namespace SetupResume

}  // namespace varnoli
