#pragma once
#include "tebrin/Dictation/Setup/SetupFacts.h"
#include "tebrin/Dictation/Setup/SetupStep.h"

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace varnoli {

// The button row of the assistant for the selected step.
struct SetupFooter {
    enum class Primary { hidden, start, continueStep, later, finish };
    Primary primary = Primary::start;
    bool isEnabled = true;
    bool showsBack = false;
    bool showsHelp = false;
    std::optional<int> index;  // 1-based among the counted steps
    std::optional<int> total;
    friend bool operator==(const SetupFooter&, const SetupFooter&) = default;

    // The localisation key of the main button's title.
    static const char* titleKey(Primary primary);
};

// The assistant's step rules: pure functions of the facts.
namespace SetupWizard {

struct Step {
    SetupStepID id = SetupStepID::welcome;
    SetupStepStatus status = SetupStepStatus::pending;
    bool isRequired = false;
    friend bool operator==(const Step&, const Step&) = default;
};

inline constexpr std::array<SetupStepID, 2> practices{SetupStepID::practiceHold, SetupStepID::practiceHandsFree};

std::vector<Step> steps(const SetupFacts& facts);
std::vector<SetupStepID> stepIDs(const SetupFacts& facts);
// The first required step that is not satisfied; none when every required step is.
std::optional<SetupStepID> firstUnfinishedStep(const SetupFacts& facts);
// (1-based position, count) among the steps other than welcome and finish; none for those two
// and for a step not in the list.
std::optional<std::pair<int, int>> position(SetupStepID step, const std::vector<SetupStepID>& ids);
bool isOptionalPractice(SetupStepID step, const std::vector<SetupStepID>& ids);
bool canAdvance(SetupStepID from, const SetupFacts& facts);
SetupFooter footer(SetupStepID step, const SetupFacts& facts, bool granted, bool practiceDone);
std::vector<SetupRequirement> missingRequirements(const SetupFacts& facts);

// The settings window's warning while dictation lacks something; `missing` is never empty.
struct SettingsWarning {
    std::vector<SetupRequirement> missing;
    std::string message() const;
    std::string detail() const;
};

}  // namespace SetupWizard
}  // namespace varnoli
