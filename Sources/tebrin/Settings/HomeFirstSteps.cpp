/*
 * Keeps first-use marks and a start date in the preferences store. markUsed and used meet through
 * key, which names the stored mark, while rawValue supplies the name for the log and for step.
 * installDate prefers the folder's birth time and falls back on a stored time.
 */
#include "tebrin/Settings/HomeFirstSteps.h"

#include "Platform/PreferencesStore.h"
#include "tebrin/Foundations/Logger.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>

namespace varnoli::HomeFirstSteps {

std::string_view rawValue(Step step) {
    switch (step) {
    case Step::history: return "history";
    case Step::stickyNote: return "stickyNote";
    case Step::pasteLast: return "pasteLast";
    }
    return "";
}

std::optional<Step> step(std::string_view raw) {
    // Comparing with rawValue keeps parsing and naming in step; a new step must be added to this
    // list and to the one in used.
    for (Step candidate : {Step::history, Step::stickyNote, Step::pasteLast})
        if (rawValue(candidate) == raw) return candidate;
    return std::nullopt;
}

std::string_view key(Step step) {
    switch (step) {
    case Step::history: return "home_used_history";
    case Step::stickyNote: return "home_used_sticky_note";
    case Step::pasteLast: return "home_used_paste_last";
    }
    return "";
}

void markUsed(Step step, PreferencesStore& defaults) {
    const std::string name(key(step));
    // Only a JSON true counts, so a missing mark or a number 1 is overwritten with true.
    if (defaults.value(name) == true) return;
    defaults.set(name, true);
    defaults.synchronize();
    appLog().log(LogLevel::info, "home: first use of " + std::string(rawValue(step)));
}

std::set<Step> used(PreferencesStore& defaults) {
    std::set<Step> steps;
    for (Step candidate : {Step::history, Step::stickyNote, Step::pasteLast})
        if (defaults.value(std::string(key(candidate))) == true) steps.insert(candidate);
    return steps;
}

std::optional<double> birthTime(const std::filesystem::path& path) {
    struct statx info {};
    // statx can succeed without supplying a birth time, so the returned mask is checked as well.
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &info) != 0 || !(info.stx_mask & STATX_BTIME)) return std::nullopt;
    return double(info.stx_btime.tv_sec) + double(info.stx_btime.tv_nsec) / 1e9;
}

double installDate(PreferencesStore& defaults, const std::filesystem::path& dataDirectory, double now) {
    if (auto born = birthTime(dataDirectory)) return *born;
    const nlohmann::json stored = defaults.value(firstShownKey);
    if (stored.is_number() && stored.get<double>() > 0) return stored.get<double>();
    // Storing the time makes later calls return this same start instead of a date that moves with
    // each call.
    defaults.set(firstShownKey, now);
    defaults.synchronize();
    return now;
}

}  // namespace varnoli::HomeFirstSteps
