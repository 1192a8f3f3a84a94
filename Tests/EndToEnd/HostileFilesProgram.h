#pragma once
// Starting the real program for the hostile-file tables: as the test's user, or, for a file of
// mode 0000, as a user who is not root (root reads a file of any mode, and CI runs as root).
#include "EndToEnd/VarnoliProcess.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace varnoli::test {

// How to start the program: the program, the words before its own, and the environment.
struct HostileFilesStart {
    std::string program = (binDir() / "varnoli").string();
    std::vector<std::string> words;
    std::map<std::string, std::string> environment;

    // The words that run `argv` (another program, such as a client of the instance) as the same user.
    std::vector<std::string> sameUser(const std::vector<std::string>& argv) const {
        if (words.empty()) return argv;
        std::vector<std::string> as = {program};
        as.insert(as.end(), words.begin(), words.end() - 1);
        as.insert(as.end(), argv.begin(), argv.end());
        return as;
    }
};

// As nobody when the test runs as root: the whole temporary folder is given to nobody first.
inline HostileFilesStart startAsUserWhoIsNotRoot(const VarnoliHome& varnoli) {
    HostileFilesStart start;
    if (::geteuid() != 0) return start;
    constexpr uid_t nobody = 65534;
    EXPECT_EQ(runProgram({"/usr/bin/chown", "-R", std::to_string(nobody), varnoli.dir.path().string()}).exitCode, 0);
    start.words = {"--reuid=" + std::to_string(nobody), "--regid=" + std::to_string(nobody), "--clear-groups", start.program};
    start.program = "/usr/bin/setpriv";
    start.environment["HOME"] = (varnoli.dir / "home").string();
    return start;
}

}  // namespace varnoli::test
