#pragma once
// A gnome-keyring of the test, unlocked with the password "test", on the test's own session bus
// (the dbus-run-session the test program runs in), so that the program's keys go to the Secret
// Service and never to the user's keyrings.
#include "EndToEnd/VarnoliProcess.h"
#include "Support/TestSupport.h"

#include <filesystem>
#include <memory>
#include <string>

namespace varnoli::test {

inline bool secretServiceOnTheBus() {
    const auto answer = runProgram({"/usr/bin/dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                    "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                    "string:org.freedesktop.secrets"});
    return answer.out.find("boolean true") != std::string::npos;
}

class PrivateKeyring {
public:
    static bool installed() { return programInstalled("gnome-keyring-daemon") && programInstalled("secret-tool"); }
    // Starts the daemon unless a Secret Service already answers on the bus (somebody's real one).
    PrivateKeyring() {
        if (secretServiceOnTheBus()) return;
        std::filesystem::create_directories(home_.path());
        daemon_ = std::make_unique<BackgroundProgram>(
            std::vector<std::string>{"/usr/bin/env", "HOME=" + home_.path().string(), "XDG_DATA_HOME=" + home_.path().string(),
                                     "gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
            "test");
        ready_ = VarnoliHome::waitFor(secretServiceOnTheBus);
    }
    bool ready() const { return ready_; }

private:
    TempDir home_;
    std::unique_ptr<BackgroundProgram> daemon_;
    bool ready_ = false;
};

}  // namespace varnoli::test
