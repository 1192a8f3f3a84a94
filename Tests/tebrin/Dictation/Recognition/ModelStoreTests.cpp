#include "tebrin/Dictation/Recognition/ModelStore.h"

#include "tebrin/Dictation/Recognition/QuestionRecheckRun.h"

#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/SettingsTestDomain.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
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

TEST(ModelStore, SetupInstallsTheAssetOfTheConfiguredModelWhereTheSettingPoints) {
    ModelsHome home;
    const std::string elsewhere = (home.domain.dir() / "elsewhere").string();
    makeModel(elsewhere + "/converted.bin", 10);
    struct Case {
        std::string setting;
        std::string filename;
        fs::path destination;
        int64_t minimumBytes;
    };
    const std::vector<Case> cases = {
        {"~/.cache/varnoli/models/ggml-small.bin", "ggml-small.bin", home.models / "ggml-small.bin", 460'000'000},
        {elsewhere + "/ggml-medium.bin", "ggml-medium.bin", elsewhere + "/ggml-medium.bin", 1'400'000'000},
        {elsewhere + "/ggml-large-v3.bin", "ggml-large-v3.bin", elsewhere + "/ggml-large-v3.bin", 2'900'000'000},
        // The user's own model: installed at any size while it is there.
        {elsewhere + "/converted.bin", "ggml-large-v3-turbo.bin", elsewhere + "/converted.bin", 0},
        // ... and while it is missing, the turbo model in the models folder, never a download there.
        {elsewhere + "/gone.bin", "ggml-large-v3-turbo.bin", home.models / "ggml-large-v3-turbo.bin", 1'500'000'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        ModelAsset asset = ModelStore::transcriptionModel(home.configFor(c.setting));
        EXPECT_EQ(asset.filename, c.filename);
        EXPECT_EQ(asset.destination(), c.destination);
        EXPECT_EQ(asset.minimumBytes, c.minimumBytes);
    }
}

TEST(ModelStore, AssetsAndTheirPlaces) {
    ModelsHome home;
    struct Case {
        ModelAsset asset;
        std::string filename;
        int64_t expectedBytes;
        bool required;
    };
    const std::vector<Case> cases = {
        {ModelStore::turbo(), "ggml-large-v3-turbo.bin", 1'624'555'275, true},
        {ModelStore::large(), "ggml-large-v3.bin", 3'095'033'483, true},
        {ModelStore::medium(), "ggml-medium.bin", 1'533'763'059, true},
        {ModelStore::small(), "ggml-small.bin", 487'601'967, false},
        {ModelStore::vad(), "ggml-silero-v5.1.2.bin", 885'098, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filename);
        EXPECT_EQ(c.asset.filename, c.filename);
        EXPECT_EQ(c.asset.expectedBytes, c.expectedBytes);
        EXPECT_EQ(c.asset.required, c.required);
        EXPECT_TRUE(c.asset.url.starts_with("https://") && c.asset.url.ends_with("/resolve/main/" + c.filename)) << c.asset.url;
        EXPECT_FALSE(c.asset.title.empty() || c.asset.title.starts_with("dictation."));
        EXPECT_EQ(c.asset.destination(), home.models / c.filename);
    }
    EXPECT_EQ(ModelStore::turbo().redirected(" \n\t").destination(), home.models / "ggml-large-v3-turbo.bin");
    EXPECT_EQ(ModelStore::turbo().redirected("  /data/m.bin\n").destination(), fs::path("/data/m.bin"));
}

TEST(ModelStore, EnsureDirectoryLogsWhatCannotBeMade) {
    ModelsHome home;
    home.domain.newLines();
    EXPECT_TRUE(ModelStore::ensureDirectory(home.models / "a/b"));
    EXPECT_TRUE(fs::is_directory(home.models / "a/b"));
    makeModel(home.models / "file", 1);
    EXPECT_FALSE(ModelStore::ensureDirectory(home.models / "file/sub"));
    Strings errors = home.domain.newErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].starts_with("cannot create " + (home.models / "file/sub").string() + ": ")) << errors[0];
}

// The recheck always runs the turbo model: the configured file when it is a complete turbo file,
// else the models folder's turbo when complete.
TEST(QuestionRecheckModel, IsACompleteTurboFileAndNothingElse) {
    ModelsHome home;
    const ModelAsset turbo = ModelStore::turbo();
    const fs::path elsewhere = home.domain.dir() / "elsewhere" / turbo.filename;
    const fs::path inFolder = home.models / turbo.filename;
    makeModel(home.models / ModelStore::large().filename, ModelStore::large().minimumBytes);
    EXPECT_EQ(QuestionRecheckRun::modelPath(home.configFor((home.models / ModelStore::large().filename).string())),
              std::nullopt);
    makeModel(elsewhere, turbo.minimumBytes - 1);
    EXPECT_EQ(QuestionRecheckRun::modelPath(home.configFor(elsewhere.string())), std::nullopt);
    makeModel(inFolder, turbo.minimumBytes);
    EXPECT_EQ(QuestionRecheckRun::modelPath(home.configFor(elsewhere.string())), inFolder.string());
    makeModel(elsewhere, turbo.minimumBytes);
    EXPECT_EQ(QuestionRecheckRun::modelPath(home.configFor(elsewhere.string())), elsewhere.string());
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
