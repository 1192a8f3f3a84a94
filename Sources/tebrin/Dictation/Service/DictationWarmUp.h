#pragma once
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the launch warm-up started, and its one-line summary for the log.
namespace varnoli::DictationWarmUp {

enum class Job { speechModel, voiceList };
inline constexpr std::array<Job, 2> allJobs = {Job::speechModel, Job::voiceList};
std::string_view rawValue(Job job);  // "speech-model", "voice-list"
std::optional<Job> parseJob(std::string_view raw);

struct Report {
    std::vector<Job> jobs;
    double seconds = 0;
    // "warm-up: started speech-model, voice-list in 12 ms"; "nothing" when no job started.
    std::string summary() const;
};

// The launch warm-up: the platform recogniser's assets (a job when the backend is the platform's)
// and the read-back voice list (a job when its load started). Logs the summary at debug level.
struct Steps {
    std::function<void()> warmUpRecogniser;
    std::function<bool()> recogniserIsPlatform;   // the resolved recognition backend is "apple"
    std::function<bool()> loadVoicesInBackground;  // true when loading started
    std::function<double()> now;                   // seconds of a monotonic clock
};
Report perform(const Steps& steps);

}  // namespace varnoli::DictationWarmUp
