// Which program opens the sound settings: the desktop's own where it names one that is installed,
// else a mixer that runs anywhere, found on PATH as an executable file.
#include "tebrin/Desktop/SoundSettings.h"

#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

void installProgram(const std::filesystem::path& folder, const std::string& name, mode_t mode = 0755) {
    std::filesystem::create_directories(folder);
    test::writeFile(folder / name, "#!/bin/sh\n");
    ::chmod((folder / name).c_str(), mode);
}

TEST(SoundSettings, TheDesktopsOwnPageFirstThenAMixerThatRunsAnywhere) {
    test::TempDir root;
    const std::filesystem::path first = root / "first", second = root / "second";
    installProgram(first, "gnome-control-center");
    installProgram(first, "mate-volume-control");
    installProgram(second, "pavucontrol-qt");
    installProgram(second, "pavucontrol");
    installProgram(root / "kde", "systemsettings");
    installProgram(root / "qt", "pavucontrol-qt");
    const std::string path = first.string() + ":" + second.string();

    struct Case {
        std::string desktops;
        std::string searchPath;
        std::vector<std::string> expected;  // empty: none
    } const cases[] = {
        {"ubuntu:GNOME", path, {(first / "gnome-control-center").string(), "sound"}},
        {"MATE", path, {(first / "mate-volume-control").string(), "--page=input"}},
        // GNOME's refuses to run under another desktop; MATE's is MATE's: a mixer for any desktop,
        // the first in the list, wherever it stands on PATH.
        {"", path, {(second / "pavucontrol").string(), "--tab=4"}},
        {"XFCE", path, {(second / "pavucontrol").string(), "--tab=4"}},
        {"GNOMEISH", path, {(second / "pavucontrol").string(), "--tab=4"}},
        {"KDE", (root / "kde").string() + ":" + second.string(), {(root / "kde/systemsettings").string(), "kcm_pulseaudio"}},
        {"LXQt", (root / "qt").string(), {(root / "qt/pavucontrol-qt").string(), "--tab=4"}},
        {"KDE", first.string(), {}},
        {"", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.desktops + " | " + c.searchPath);
        const auto command = SoundSettings::command(c.searchPath, c.desktops);
        EXPECT_EQ(command.value_or(std::vector<std::string>{}), c.expected);
    }

    // Only an executable file counts: not a folder of the name, nor a file that cannot run, nor
    // one in a relative folder of PATH (the current folder is no place to find programs in).
    const std::filesystem::path odd = root / "odd";
    std::filesystem::create_directories(odd / "pavucontrol");
    installProgram(odd, "pavucontrol-qt", 0644);
    EXPECT_FALSE(SoundSettings::command(odd.string(), ""));
    installProgram(root / "here", "pavucontrol");
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(root / "here");
    EXPECT_FALSE(SoundSettings::command(":.:../here", ""));
    std::filesystem::current_path(before);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
