#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// A test that forgets to point the system at a temporary folder must still never touch the user's
// real data, settings or log: every test program starts with a home and XDG folders of the build's
// own. Child processes of a test inherit whatever the test chose, so this happens once, at the top.
void isolateHome() {
    if (std::getenv("VARNOLI_TEST_ISOLATED")) return;
    namespace fs = std::filesystem;
    fs::path home = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "test-home";
    std::error_code error;
    fs::create_directories(home, error);
    const std::pair<const char*, const char*> folders[] = {
        {"HOME", ""}, {"XDG_DATA_HOME", ".local/share"}, {"XDG_CONFIG_HOME", ".config"},
        {"XDG_STATE_HOME", ".local/state"}, {"XDG_CACHE_HOME", ".cache"}};
    for (const auto& [variable, below] : folders) ::setenv(variable, (home / below).c_str(), 1);
    ::setenv("VARNOLI_TEST_ISOLATED", "1", 1);
}

}  // namespace

int main(int argc, char** argv) {
    isolateHome();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
