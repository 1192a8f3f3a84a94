#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace varnoli {

// The assistant's steps, in the order it shows them. The text of a step is its case name; it is
// what the resume marker stores.
enum class SetupStepID { welcome, clipboardHistory, microphoneAccess, accessibility, models, practiceHold, practiceHandsFree, finish };

inline constexpr std::array<SetupStepID, 8> allSetupSteps{
    SetupStepID::welcome,      SetupStepID::clipboardHistory, SetupStepID::microphoneAccess,
    SetupStepID::accessibility, SetupStepID::models,           SetupStepID::practiceHold,
    SetupStepID::practiceHandsFree, SetupStepID::finish};

std::string toString(SetupStepID step);
// Exactly one of the eight texts (case-sensitive); none for any other text.
std::optional<SetupStepID> setupStepFromString(std::string_view text);

enum class SetupStepStatus { satisfied, needsAttention, pending };

// What dictation cannot work without, in the order a warning names them.
enum class SetupRequirement { microphone, accessibility, model };
inline constexpr std::array<SetupRequirement, 3> allSetupRequirements{
    SetupRequirement::microphone, SetupRequirement::accessibility, SetupRequirement::model};

}  // namespace varnoli
