#pragma once
// A language model of the test's in place of the process's on-device model, for one scope.
#include "tebrin/Dictation/Formatting/AppleModelClient.h"

#include <memory>
#include <utility>

namespace varnoli::test {

// The process's on-device model is `model` until this ends; then the program's own again.
struct OnDeviceModelInUse {
    explicit OnDeviceModelInUse(std::shared_ptr<LanguageModel> model) { AppleModelClient::useModel(std::move(model)); }
    ~OnDeviceModelInUse() { AppleModelClient::useModel(nullptr); }
    OnDeviceModelInUse(const OnDeviceModelInUse&) = delete;
    OnDeviceModelInUse& operator=(const OnDeviceModelInUse&) = delete;
};

}  // namespace varnoli::test
