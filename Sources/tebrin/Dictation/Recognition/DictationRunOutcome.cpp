/*
 * Converts steps to and from their names through one shared table, and turns a run's error into
 * text.
 */
#include "tebrin/Dictation/Recognition/DictationRunOutcome.h"

#include <array>

namespace varnoli::DictationRun {
namespace {
// A new Step needs a row here: without one, rawValue would call it "recognition" and parseStep
// would not know its name.
constexpr std::array<std::pair<Step, std::string_view>, 6> stepNames{{
    {Step::recognition, "recognition"},
    {Step::recheck, "recheck"},
    {Step::formatting, "formatting"},
    {Step::translating, "translating"},
    {Step::server, "server"},
    {Step::finishing, "finishing"},
}};
}  // namespace

std::string_view rawValue(Step step) {
    for (const auto& [each, name] : stepNames)
        if (each == step) return name;
    return "recognition";
}

std::optional<Step> parseStep(std::string_view raw) {
    // The match is exact, so "Server" gives none.
    for (const auto& [each, name] : stepNames)
        if (name == raw) return each;
    return std::nullopt;
}

std::string describe(const Error& error) {
    if (const auto* failure = std::get_if<AppleFailure>(&error)) return varnoli::describe(*failure);
    if (const auto* failure = std::get_if<Transcriber::TranscriberError>(&error)) return failure->what();
    // The two checks above leave runtime_error as the remaining alternative.
    return std::get<std::runtime_error>(error).what();
}

}  // namespace varnoli::DictationRun
