// The on-device language model of the other desktop has no Linux counterpart: this one reports
// itself unavailable, exactly as a system too old for the model would.
#include "Platform/LanguageModel.h"

namespace varnoli {
namespace {

class UnavailableLanguageModel final : public LanguageModel {
public:
    LanguageModelAvailability availability() override { return LanguageModelAvailability::needsNewerSystem; }
    std::shared_ptr<LanguageModelSession> makeSession(const std::string&) override { return nullptr; }
};

}  // namespace

std::shared_ptr<LanguageModel> makeSystemLanguageModel() { return std::make_shared<UnavailableLanguageModel>(); }

}  // namespace varnoli
