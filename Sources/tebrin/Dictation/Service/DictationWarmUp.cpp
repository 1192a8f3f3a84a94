/*
 * Runs the launch steps handed in as callbacks, times them and records which jobs started. The
 * Report then builds its own log line with the names that parseJob() also accepts.
 */
#include "tebrin/Dictation/Service/DictationWarmUp.h"

#include "tebrin/Foundations/Logger.h"

#include <cmath>

namespace varnoli::DictationWarmUp {

std::string_view rawValue(Job job) { return job == Job::speechModel ? "speech-model" : "voice-list"; }

std::optional<Job> parseJob(std::string_view raw) {
    for (Job job : allJobs)
        if (rawValue(job) == raw) return job;
    return std::nullopt;
}

std::string Report::summary() const {
    std::string started;
    for (Job job : jobs) started += (started.empty() ? "" : ", ") + std::string(rawValue(job));
    // Rounded to the nearest millisecond, so 0.0124 s is shown as 12 ms.
    const long long ms = std::llround(seconds * 1000);
    return "warm-up: started " + (started.empty() ? std::string("nothing") : started) + " in " + std::to_string(ms) + " ms";
}

Report perform(const Steps& steps) {
    // `now` is called without a check and has to be set; each of the other three steps may be
    // empty and is then skipped.
    const double began = steps.now();
    Report report;
    if (steps.warmUpRecogniser) steps.warmUpRecogniser();
    if (steps.recogniserIsPlatform && steps.recogniserIsPlatform()) report.jobs.push_back(Job::speechModel);
    if (steps.loadVoicesInBackground && steps.loadVoicesInBackground()) report.jobs.push_back(Job::voiceList);
    report.seconds = steps.now() - began;
    if (appLog().debugEnabled()) appLog().log(LogLevel::debug, "dictation: " + report.summary());
    return report;
}

}  // namespace varnoli::DictationWarmUp
