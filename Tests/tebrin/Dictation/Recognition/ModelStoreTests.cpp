#include "tebrin/Dictation/Recognition/ModelStore.h"

#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/SettingsTestDomain.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// A model file of the given size; sparse, so a file of gigabytes costs nothing.
void makeModel(const fs::path& path, int64_t size) {
    fs::create_directories(path.parent_path());
    test::writeFile(path, "");
    fs::resize_file(path, static_cast<uintmax_t>(size));
}

struct ModelsHome {
    test::SettingsTestDomain domain;
    test::ScopedEnv home{"HOME", (domain.dir() / "home").string()};
    fs::path models = domain.dir() / "home/.cache/varnoli/models";

    Config configFor(const std::string& whisperModel) const {
        Config config;
        config.whisperModel = whisperModel;
        return config;
    }
};

TEST(ModelStore, CompletenessIsTheSizeOfTheFileALinkPointsAt) {
    ModelsHome home;
    makeModel(home.models / "real.bin", 1000);
    fs::create_symlink(home.models / "real.bin", home.models / "link.bin");
    EXPECT_TRUE(ModelStore::isComplete(home.models / "real.bin", 1000));
    EXPECT_FALSE(ModelStore::isComplete(home.models / "real.bin", 1001));
    EXPECT_TRUE(ModelStore::isComplete(home.models / "link.bin", 1000));
    EXPECT_FALSE(ModelStore::isComplete(home.models / "missing.bin", 0));
    EXPECT_FALSE(ModelStore::isComplete(home.models, 0));  // a folder
}

TEST(ModelStore, TakesTheConfiguredModelWhenComplete) {
    ModelsHome home;
    fs::path turbo = home.domain.dir() / "elsewhere" / ModelStore::turbo().filename;
    makeModel(turbo, ModelStore::turbo().minimumBytes);
    EXPECT_EQ(ModelStore::usableWhisperModelPath(home.configFor(turbo.string()), home.models), turbo.string());
    // A file under a name of its own is taken at any size; "~" is the home folder.
    makeModel(home.domain.dir() / "home/custom.bin", 10);
    EXPECT_EQ(ModelStore::usableWhisperModelPath(home.configFor("~/custom.bin"), home.models),
              (home.domain.dir() / "home/custom.bin").string());
}

TEST(ModelStore, FallsBackToTheFirstCompleteModelAndLogsEachNewFallbackOnce) {
    ModelsHome home;
    home.domain.newLines();
    Config config = home.configFor((home.models / ModelStore::large().filename).string());  // missing
    EXPECT_EQ(ModelStore::usableWhisperModelPath(config, home.models), std::nullopt);

    makeModel(home.models / ModelStore::small().filename, ModelStore::small().minimumBytes - 1);  // truncated
    makeModel(home.models / ModelStore::medium().filename, ModelStore::medium().minimumBytes);
    std::string medium = (home.models / ModelStore::medium().filename).string();
    EXPECT_EQ(ModelStore::usableWhisperModelPath(config, home.models), medium);
    EXPECT_EQ(ModelStore::usableWhisperModelPath(config, home.models), medium);
    EXPECT_EQ(home.domain.newMessages("INFO"),
              Strings{"whisper: " + config.whisperModel + " is not there — using ggml-medium.bin instead"});

    makeModel(home.models / ModelStore::turbo().filename, ModelStore::turbo().minimumBytes);
    EXPECT_EQ(ModelStore::usableWhisperModelPath(config, home.models),
              (home.models / ModelStore::turbo().filename).string());
    EXPECT_EQ(home.domain.newMessages("INFO").size(), 1u);
}

TEST(ModelStore, AnIncompleteConfiguredModelIsNotItsOwnFallback) {
    ModelsHome home;
    fs::path turbo = home.models / ModelStore::turbo().filename;
    makeModel(turbo, ModelStore::turbo().minimumBytes - 1);
    EXPECT_EQ(ModelStore::usableWhisperModelPath(home.configFor(turbo.string()), home.models), std::nullopt);
}

TEST(ModelStore, UsableModelIsLookedForInTheHomeModelsFolder) {
    ModelsHome home;
    Config defaults;  // the turbo model in ~/.cache/varnoli/models
    EXPECT_FALSE(ModelStore::hasUsableWhisperModel(defaults));
    makeModel(home.models / ModelStore::small().filename, ModelStore::small().minimumBytes);
    EXPECT_TRUE(ModelStore::hasUsableWhisperModel(defaults));
}

}  // namespace
}  // namespace varnoli
