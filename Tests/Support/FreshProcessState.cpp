// Every test starts with the process's log, data folder, settings and keyring, and with no account
// or application in front installed, as a new process has them.
// ctest runs each test in a process of its own, but a filter that picks several tests runs them in
// one, and each test points the environment at a home of its own: without this, the log, the data
// folder and the settings domain would stay where the first test had them, in a folder gone since.
#include "Platform/AppBundle.h"
#include "Platform/fake/FakeFrontmostApplication.h"
#include "tebrin/Desktop/ui/WindowLevels.h"
#include "tebrin/Dictation/Brindlex/BrindlexSession.h"
#include "tebrin/Foundations/Keychain.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/History/MachineIdentity.h"
#include "tebrin/Settings/Config.h"

#include <gtest/gtest.h>

namespace varnoli::test {
namespace {

class FreshProcessState final : public testing::EmptyTestEventListener {
    // Before the test's fixture is made: whatever the test sets up is read at the next use.
    void OnTestStart(const testing::TestInfo&) override {
        Paths::forgetResolvedHome();
        MachineIdentity::forgetOwner();
        Logger::reopenShared();
        Config::forgetDomain();
        Keychain::forgetRunState();
        // The shipped interface texts, whatever tables an earlier test pointed the texts at.
        L10n::setResourcesDir(app_bundle::resourcesDir());
        // A new process has no account until the application installs one; a session a test
        // installed went with that test's fixture.
        VarnoliServerAccountRegistry::setCurrent(nullptr);
        // Nor does it know an application in front; one a test handed the window levels went with
        // that test. This stand-in lives as long as the process and has nothing in front.
        static FakeFrontmostApplication nothingInFront;
        WindowLevels::useFrontmost(nothingInFront);
    }
};

[[maybe_unused]] const bool installed = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new FreshProcessState);
    return true;
}();

}  // namespace
}  // namespace varnoli::test
