#include "tebrin/Dictation/Formatting/FormatBackend.h"

#include "Platform/fake/ScriptedLanguageModel.h"
#include "tebrin/Dictation/Formatting/AppleModelClient.h"
#include "tebrin/Dictation/Formatting/OnDeviceModelInUse.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Settings/SettingsTestDomain.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
using Strings = std::vector<std::string>;
using Availability = AppleModelClient::Availability;

TEST(ConfigBackends, AutoFormattingIsTheOnDeviceModelEvenWhenUnavailable) {
    test::SettingsTestDomain domain;
    auto model = std::make_shared<ScriptedLanguageModel>();
    model->script->availability = LanguageModelAvailability::unsupported;
    test::OnDeviceModelInUse inUse(model);
    appLog().setDebugEnabled(true);
    domain.newLines();
    EXPECT_EQ(resolveBackend("openai"), "openai");
    EXPECT_EQ(resolveBackend("Auto"), "Auto");
    EXPECT_EQ(domain.newLines(), Strings{});

    L10n::apply(AppLanguage::ja);  // the log line stays English
    EXPECT_EQ(resolveBackend("auto"), "apple");
    EXPECT_EQ(domain.newLines(), Strings{"[DEBUG] format_backend auto -> apple, unavailable (" +
                                         L10n::english("dictation.error.appleIntelligence.unsupportedMac") + ")"});

    appLog().setDebugEnabled(false);
    EXPECT_EQ(resolveBackend("auto"), "apple");
    EXPECT_EQ(domain.newLines(), Strings{});
}

TEST(AppleModelClient, GivesAReasonPerKind) {
    EXPECT_EQ(AppleModelClient::reason(Availability::available),
              (FormatReason{"the on-device model is available", "the on-device model is available", std::nullopt}));
    L10n::apply(AppLanguage::ja);
    const std::pair<Availability, std::string> cases[] = {
        {Availability::notDownloaded, "dictation.error.appleIntelligence.notDownloaded"},
        {Availability::unsupported, "dictation.error.appleIntelligence.unsupportedMac"},
        {Availability::downloading, "dictation.error.appleIntelligence.downloading"},
        {Availability::other, "dictation.error.appleIntelligence.unavailable"},
    };
    for (const auto& [availability, key] : cases) {
        FormatReason reason = AppleModelClient::reason(availability);
        EXPECT_EQ(reason.key, key);
        EXPECT_EQ(reason.logged, L10n::english(key));
        EXPECT_EQ(reason.shown, L10n::localized(key));
        EXPECT_NE(reason.logged, reason.shown) << key;  // English for the log, Japanese for the user
        EXPECT_NE(reason.logged, key) << "no English text for " << key;
    }
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
