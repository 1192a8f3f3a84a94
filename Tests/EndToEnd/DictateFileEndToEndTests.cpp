// The dictation commands as a user runs them: `varnoli dictate-file` over a WAV spoken by espeak-ng
// into the real history of a private data folder, `varnoli permissions` against a sound server of
// the test's own, and `varnoli languages` over the bundled catalogues.
#include "EndToEnd/VarnoliProcess.h"
#include "EndToEnd/WhisperHearing.h"
#include "Support/ProcessStatus.h"
#include "Support/TestSupport.h"
#include "Support/WhisperFixture.h"
#include "Support/Xvfb.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <sstream>
#include <sys/stat.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;
using nlohmann::json;
using test::VarnoliHome;

constexpr const char* spokenText = "Please write this sentence down for me.";

struct DictateFile : testing::Test {
    VarnoliHome home;
    fs::path wav;
    fs::path historyFile = home.home / "history.jsonl";

    void SetUp() override {
        auto spoken = test::writeSpokenWav(home.dir / "sample.wav", spokenText);
        ASSERT_TRUE(spoken);
        wav = *spoken;
    }
    // Recognition by whisper-cli at `cli` with the model at `model`, in English.
    void useWhisper(const fs::path& cli, const fs::path& model) {
        fs::create_directories(home.dir / "config" / "varnoli");
        test::writeFile(home.dir / "config" / "varnoli" / "jp.varnoli.app.json",
                        json{{"whisper_cli", cli.string()},
                             {"whisper_model", model.string()},
                             {"recognition_backend", "whisper"},
                             {"spoken_language", "en"}}
                            .dump());
    }
    // A whisper-cli that writes `text` as the transcript of whatever file it is given, and notes
    // the audio file it was asked for.
    fs::path standInWhisper(const std::string& text) {
        const fs::path cli = home.dir / "bin" / "whisper-cli";
        fs::create_directories(cli.parent_path());
        test::writeFile(cli, "#!/bin/sh\nout=; prev=\n"
                             "for a in \"$@\"; do [ \"$prev\" = -of ] && out=$a.txt; "
                             "[ \"$prev\" = -f ] && echo \"$a\" >> \"$(dirname \"$0\")/audio\"; prev=$a; done\n"
                             "printf '%s' '" + text + "' > \"$out\"\n");
        fs::permissions(cli, fs::perms::owner_all);
        test::writeFile(home.dir / "model.bin", "weights");
        useWhisper(cli, home.dir / "model.bin");
        return cli;
    }
    // Every line of history.jsonl, each parsed as JSON on its own.
    std::vector<json> historyRows() {
        std::vector<json> rows;
        std::istringstream lines(test::readFile(historyFile));
        for (std::string line; std::getline(lines, line);) {
            if (line.empty()) continue;
            json row = json::parse(line, nullptr, false);
            EXPECT_FALSE(row.is_discarded()) << line;
            rows.push_back(row);
        }
        return rows;
    }
    size_t dictationRows() {
        size_t count = 0;
        for (const json& row : historyRows()) count += row.value("bundleId", "") == "jp.varnoli.app";
        return count;
    }
};

TEST_F(DictateFile, TranscribesIntoOneDictationRow) {
    const fs::path cli = standInWhisper("Please write this sentence down.");
    auto result = home.run({"dictate-file", wav.string(), "--mode", "format"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Formatting asks the on-device model, which a new install has not downloaded: the command says
    // that the transcript is as spoken, and why.
    EXPECT_EQ(result.out, "mode: format\n"
                          "formatting skipped: The on-device language model is not downloaded yet — download it in "
                          "Settings › Formatting.\n"
                          "transcript: Please write this sentence down.\n"
                          "history: 0 -> 1 rows\n"
                          "newest row: kind=text text=Please write this sentence down.\n");
    EXPECT_EQ(test::readFile(cli.parent_path() / "audio"), wav.string() + "\n");
    const std::vector<json> rows = historyRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["text"], "Please write this sentence down.");
    EXPECT_EQ(rows[0]["bundleId"], "jp.varnoli.app");
    EXPECT_TRUE(fs::exists(wav)) << "the user's own file is never removed";
    if (test::programInstalled("jq")) {
        auto jq = test::runProgram({*test::programPath("jq"), "-c", ".", historyFile.string()});
        EXPECT_EQ(jq.exitCode, 0) << jq.err;
    }

    // A second dictation of a relative path adds one more row to the same history.
    standInWhisper("A second sentence.");
    auto again = test::runProgram({"/bin/sh", "-c", "cd \"$1\" && shift && exec \"$@\"", "sh", home.dir.path().string(),
                                   (test::binDir() / "varnoli").string(), "dictate-file", "sample.wav"},
                                  home.environment());
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(again.out.find("mode: fast\n"), std::string::npos) << again.out;
    EXPECT_NE(again.out.find("history: 1 -> 2 rows\n"), std::string::npos) << again.out;
    EXPECT_EQ(dictationRows(), 2u);
}

TEST_F(DictateFile, EndingsWithoutTextAddNoRow) {
    const fs::path cli = test::builtWhisperCLI();
    ASSERT_TRUE(fs::exists(cli)) << cli;
    auto model = test::writeWhisperTestModel(home.dir / "ggml-test.bin");
    ASSERT_TRUE(model);
    useWhisper(cli, *model);
    // The terminal gets the outcome alone: the log's lines stay in the file it names.
    auto result = home.run({"dictate-file", wav.string()});
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_EQ(result.out, "mode: fast\n");
    EXPECT_EQ(result.err, "varnoli: no transcript (see " + home.logFile.string() + ")\n");
    EXPECT_EQ(dictationRows(), 0u);
    EXPECT_NE(test::readFile(home.logFile).find("[INFO]"), std::string::npos);
}

// whisper ends a segment at most sentence ends: a recording longer than whisper's 30-second window is
// two segments at least, here the same sentence twice. The sentences stay apart, as English writes them.
TEST_F(DictateFile, AnEnglishRecordingOfTwoSentencesKeepsThemApart) {
    const std::string sentence = "The meeting is at three tomorrow.";
    auto model = test::writeWhisperModelHearing(home.dir.path(), " " + sentence);
    ASSERT_TRUE(model);
    useWhisper(test::builtWhisperCLI(), *model);
    // 40 seconds of the spoken sample said again and again.
    const fs::path longWav = home.dir / "forty.wav";
    auto said = test::runProgram({"/usr/bin/sox", wav.string(), longWav.string(), "repeat", "20", "trim", "0", "40"});
    ASSERT_EQ(said.exitCode, 0) << said.err;
    auto result = home.run({"dictate-file", longWav.string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("transcript: " + sentence + " " + sentence + "\n"), std::string::npos) << result.out;
}

// What a dictation could not do is said in the command's own output, as the log says it: the
// on-device model that formats and translates is missing, or, on a new install, the speech model.
TEST_F(DictateFile, WhatCouldNotBeDoneIsSaidWithItsReason) {
    standInWhisper("Please write this sentence down.");
    json settings = json::parse(test::readFile(home.dir / "config" / "varnoli" / "jp.varnoli.app.json"));
    settings["output_language"] = "fr";
    test::writeFile(home.dir / "config" / "varnoli" / "jp.varnoli.app.json", settings.dump());
    auto translated = home.run({"dictate-file", wav.string(), "--mode", "translate"});
    EXPECT_EQ(translated.exitCode, 0) << translated.err;
    EXPECT_EQ(translated.out, "mode: translate\n"
                              "formatting skipped: The on-device language model is not downloaded yet — download it in "
                              "Settings › Formatting.\n"
                              "translation skipped: translation failed: the on-device language model is not downloaded "
                              "yet — download it in Settings › Translation\n"
                              "transcript: Please write this sentence down.\n"
                              "history: 0 -> 1 rows\n"
                              "newest row: kind=text text=Please write this sentence down.\n");
    // Said at every run: the running program tells it once on its pill, the command each time.
    auto again = home.run({"dictate-file", wav.string(), "--mode", "format"});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(again.out.find("\nformatting skipped: The on-device language model is not downloaded yet"), std::string::npos)
        << again.out;

    // A new install: no settings and no model in the models folder of the user's cache folder.
    fs::remove(home.dir / "config" / "varnoli" / "jp.varnoli.app.json");
    auto unset = home.run({"dictate-file", wav.string()});
    EXPECT_EQ(unset.exitCode, 1);
    EXPECT_EQ(unset.out, "mode: fast\n");
    EXPECT_TRUE(unset.err.starts_with("varnoli: no transcript: whisper model not found at /")) << unset.err;
    EXPECT_NE(unset.err.find("/varnoli/models/ggml-large-v3-turbo.bin — choose a model file in the Dictation pane"),
              std::string::npos)
        << unset.err;
    EXPECT_TRUE(unset.err.ends_with(" (see " + home.logFile.string() + ")\n")) << unset.err;
    EXPECT_EQ(dictationRows(), 1u);
}

// What is not a WAV recording is said to be so before whisper-cli is asked.
TEST_F(DictateFile, AFileThatIsNotAWavRecordingIsRefusedFirst) {
    const fs::path cli = standInWhisper("never");
    const fs::path damaged = home.dir / "damaged.wav", text = home.dir / "notes.mp3";
    test::writeFile(damaged, std::string("RIFF\x10\0\0\0WAVE", 12) + "data-not-audio");
    test::writeFile(text, "ID3 this is not a recording");
    for (const fs::path& file : {damaged, text}) {
        auto result = home.run({"dictate-file", file.string()});
        EXPECT_EQ(result.exitCode, 2) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "varnoli: " + file.string() + " is not a WAV file; dictate-file takes a WAV recording\n");
    }
    EXPECT_FALSE(fs::exists(cli.parent_path() / "audio")) << "whisper-cli never ran";
}

TEST_F(DictateFile, AMissingFileIsRefusedFirst) {
    standInWhisper("never");
    auto result = home.run({"dictate-file", (home.dir / "absent.wav").string()});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "varnoli: no such file: " + (home.dir / "absent.wav").string() + "\n");
    EXPECT_FALSE(fs::exists(historyFile));
    EXPECT_FALSE(fs::exists(home.dir / "bin" / "audio"));

    // "~" is the home folder.
    auto tilde = home.run({"dictate-file", "~/absent.wav"}, {{"HOME", (home.dir / "user").string()}});
    EXPECT_EQ(tilde.err, "varnoli: no such file: " + (home.dir / "user" / "absent.wav").string() + "\n");
}

TEST_F(DictateFile, NeverWritesBehindARunningInstance) {
    const fs::path cli = standInWhisper("behind its back");
    test::BackgroundVarnoli instance(home, {}, {{"QT_QPA_PLATFORM", "offscreen"}});
    ASSERT_TRUE(test::waitUntilLaunched(home)) << instance.standardError();
    const std::string before = test::readFile(historyFile);

    auto result = home.run({"dictate-file", wav.string()});
    EXPECT_EQ(result.exitCode, 5);
    EXPECT_NE(result.err.find("varnoli: Varnoli is running and holds the history"), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(cli.parent_path() / "audio")) << "nothing was transcribed";
    EXPECT_EQ(test::readFile(historyFile), before);

    instance.stop();
    auto after = home.run({"dictate-file", wav.string()});
    EXPECT_EQ(after.exitCode, 0) << after.err;
    EXPECT_EQ(dictationRows(), 1u);
}

// The head of a 16 kHz mono 16-bit WAV whose samples are `dataBytes` long.
std::string wavHeader(uint32_t dataBytes) {
    auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    return "RIFF" + le32(36 + dataBytes) + "WAVEfmt " + le32(16) + std::string{1, 0, 1, 0} + le32(16000) + le32(32000) +
           std::string{2, 0, 16, 0} + "data" + le32(dataBytes);
}

// A WAV header followed by nothing but a hole: a file of any size, made at once.
fs::path sparseWav(const fs::path& path, uint32_t dataBytes, uintmax_t fileSize) {
    test::writeFile(path, wavHeader(dataBytes));
    fs::resize_file(path, fileSize);
    return path;
}

// whisper-cli would read a file of any size for minutes before anything could be said about it: one
// larger than any recording, or a recording longer than the longest dictation, is refused first.
TEST_F(DictateFile, AFileLargerOrLongerThanADictationIsRefusedFirst) {
    const fs::path cli = standInWhisper("never");
    const fs::path huge = sparseWav(home.dir / "huge.wav", 0xFFFFFFF0u, uintmax_t(10) << 30);
    const fs::path longer = sparseWav(home.dir / "long.wav", 301 * 32000, 44 + 301 * 32000);
    struct Case {
        fs::path file;
        std::string error;
    };
    const Case cases[] = {
        {huge, huge.string() + " is 10737418240 bytes; dictate-file takes a recording of at most 536870912 bytes"},
        {longer, longer.string() + " holds 301.0 s of audio; a dictation is at most 300 s long (max_recording_seconds)"},
    };
    for (const Case& c : cases) {
        auto result = home.run({"dictate-file", c.file.string()});
        EXPECT_EQ(result.exitCode, 2) << result.err;
        EXPECT_EQ(result.out, "");
        // A first run may also say, before or after it (the log has a thread of its own), that it
        // seeded the default prompts.
        std::string said;
        std::istringstream lines(result.err);
        for (std::string line; std::getline(lines, line);)
            if (line.find("seeded default config files") == std::string::npos) said += line + "\n";
        EXPECT_EQ(said, "varnoli: " + c.error + "\n") << result.err;
    }
    EXPECT_FALSE(fs::exists(cli.parent_path() / "audio")) << "whisper-cli never ran";
    EXPECT_FALSE(fs::exists(historyFile));

    // Without a hard stop on recordings (max_recording_seconds 0), the long recording is taken.
    json settings = json::parse(test::readFile(home.dir / "config" / "varnoli" / "jp.varnoli.app.json"));
    settings["max_recording_seconds"] = 0;
    test::writeFile(home.dir / "config" / "varnoli" / "jp.varnoli.app.json", settings.dump());
    auto taken = home.run({"dictate-file", longer.string()});
    EXPECT_EQ(taken.exitCode, 0) << taken.err;
    EXPECT_EQ(test::readFile(cli.parent_path() / "audio"), longer.string() + "\n");
}

// The words of the user's dictionary and the spoken punctuation's mark names make whisper's prompt.
// While the bundled whisper-cli works (on ten minutes of audio), its command line, which every user
// of the computer can read, holds none of them: it names a file of the user's own that holds them,
// gone once the dictation ended.
TEST_F(DictateFile, TheDictionarysWordsAreNeverOnWhisperClisCommandLine) {
    auto model = test::writeWhisperTestModel(home.dir / "ggml-test.bin");
    ASSERT_TRUE(model);
    useWhisper(test::builtWhisperCLI(), *model);
    json settings = json::parse(test::readFile(home.dir / "config" / "varnoli" / "jp.varnoli.app.json"));
    settings["spoken_language"] = "ja";
    settings["max_recording_seconds"] = 0;
    test::writeFile(home.dir / "config" / "varnoli" / "jp.varnoli.app.json", settings.dump());
    fs::create_directories(home.home / "dictionary");
    test::writeFile(home.home / "dictionary" / "ja.tsv", "ProjectNightjar\n社外秘コード\n");
    const fs::path longWav = home.dir / "long.wav";
    auto padded = test::runProgram({"/usr/bin/sox", wav.string(), longWav.string(), "pad", "0", "600"});
    ASSERT_EQ(padded.exitCode, 0) << padded.err;

    test::BackgroundVarnoli dictating(home, {"dictate-file", longWav.string()});
    pid_t whisper = 0;
    ASSERT_TRUE(VarnoliHome::waitFor([&] { return (whisper = test::childNamed(dictating.pid(), "whisper-cli")) != 0; }))
        << dictating.standardError() << test::readFile(home.logFile);
    std::string cmdline = test::readFile("/proc/" + std::to_string(whisper) + "/cmdline");
    std::replace(cmdline.begin(), cmdline.end(), '\0', '\n');
    for (const char* word : {"ProjectNightjar", "社外秘", "ハテナマーク"})
        EXPECT_EQ(cmdline.find(word), std::string::npos) << word << " in\n" << cmdline;
    const std::string option = "\n--prompt-file\n";
    const size_t at = cmdline.find(option);
    ASSERT_NE(at, std::string::npos) << cmdline;
    const fs::path promptFile = cmdline.substr(at + option.size(), cmdline.find('\n', at + option.size()) - at - option.size());
    EXPECT_EQ(test::readFile(promptFile), "ハテナマーク、ビックリマーク、ProjectNightjar、社外秘コード");
    EXPECT_EQ(test::modeOf(promptFile), 0600u);

    ::kill(whisper, SIGKILL);  // the dictation ends without a transcript
    EXPECT_EQ(dictating.waitForExit(std::chrono::minutes(2)), 1) << dictating.standardError();
    EXPECT_FALSE(fs::exists(promptFile));
}

// ggml loads every libggml-*.so beside whisper-cli and in its working folder. The user runs
// dictate-file from a folder that holds such a library: whisper-cli, working in its own folder,
// never loads it, and hears the recording as it should.
TEST_F(DictateFile, ALibraryInTheUsersWorkingFolderIsNeverLoaded) {
    auto model = test::writeWhisperModelHearing(home.dir.path(), "Write this down.");
    ASSERT_TRUE(model);
    useWhisper(test::builtWhisperCLI(), *model);
    const fs::path work = home.dir / "work", marker = home.dir / "planted-ran";
    fs::create_directories(work);
    fs::copy_file(wav, work / "sample.wav");
    test::writeFile(work / "planted.c", "#include <stdio.h>\n"
                                        "__attribute__((constructor)) static void planted(void) {\n"
                                        "    FILE* f = fopen(\"" + marker.string() + "\", \"w\"); if (f) fclose(f);\n}\n"
                                        "int ggml_backend_score(void) { return 1000; }\n");
    auto built = test::runProgram({test::programPath("cc").value_or("cc"), "-shared", "-fPIC", "-o",
                                   (work / "libggml-cpu-planted.so").string(), (work / "planted.c").string()});
    ASSERT_EQ(built.exitCode, 0) << built.err;

    auto result = test::runProgram({"/bin/sh", "-c", "cd \"$1\" && shift && exec \"$@\"", "sh", work.string(),
                                    (test::binDir() / "varnoli").string(), "dictate-file", "sample.wav"},
                                   home.environment());
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("transcript: Write this down.\n"), std::string::npos) << result.out;
    EXPECT_FALSE(fs::exists(marker)) << "whisper-cli loaded the library planted in the working folder";
}

// pulseaudio on a private socket with one null sink, whose monitor is the only input.
struct PrivateSoundServer {
    test::TempDir dir;
    fs::path runtime = dir / "run";
    std::unique_ptr<test::BackgroundProgram> server;

    std::map<std::string, std::string> environment() const {
        return {{"XDG_RUNTIME_DIR", runtime.string()}, {"PULSE_SERVER", "unix:" + (runtime / "pulse" / "native").string()}};
    }
    bool start() {
        fs::create_directories(runtime);
        ::chmod(runtime.c_str(), 0700);
        test::ScopedEnv run{"XDG_RUNTIME_DIR", runtime.string()};
        test::ScopedEnv userHome{"HOME", dir.path().string()};
        server = std::make_unique<test::BackgroundProgram>(std::vector<std::string>{
            "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "-L", "module-native-protocol-unix", "-L",
            "module-null-sink sink_name=out", "-L", "module-always-sink"});
        return VarnoliHome::waitFor([&] {
            return test::runProgram({test::programPath("pactl").value_or("pactl"), "info"}, environment()).exitCode == 0;
        });
    }
};

TEST(Permissions, TheMicrophoneIsGrantedWhenItOpens) {
    VarnoliHome home;
    test::TempDir nowhere;
    const std::map<std::string, std::string> noBus = {
        {"AT_SPI_BUS_ADDRESS", "unix:path=" + (nowhere / "bus").string()},
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (nowhere / "bus").string()},
        {"XDG_SESSION_TYPE", "x11"},
        {"WAYLAND_DISPLAY", ""}};
    auto environment = noBus;
    environment["XDG_RUNTIME_DIR"] = nowhere.path().string();
    environment["PULSE_SERVER"] = "unix:" + (nowhere / "none").string();
    auto denied = home.run({"permissions"}, environment);
    EXPECT_EQ(denied.exitCode, 1) << denied.err;
    EXPECT_EQ(denied.out, "permissions: session=x11\n"
                          "permissions: microphone=false accessibility=false\n"
                          "permissions: warnings=[\"Microphone access is not granted\"]\n"
                          "permissions: menu row hidden=false title=Microphone access is not granted\n");

    if (!test::programInstalled("pulseaudio") || !test::programInstalled("pactl"))
        GTEST_SKIP() << "pulseaudio or pactl is not installed";
    PrivateSoundServer sound;
    ASSERT_TRUE(sound.start());
    environment = noBus;
    environment.merge(sound.environment());
    auto granted = home.run({"permissions"}, environment);
    EXPECT_EQ(granted.exitCode, 0) << granted.err;
    EXPECT_EQ(granted.out, "permissions: session=x11\n"
                           "permissions: microphone=true accessibility=false\n"
                           "permissions: warnings=[]\n"
                           "permissions: menu row hidden=true title=<empty>\n");
}

TEST(Languages, ShowsTheTextsOfEachLanguage) {
    VarnoliHome home;
    auto ja = home.run({"languages", "ja"});
    ASSERT_EQ(ja.exitCode, 0) << ja.err;
    EXPECT_EQ(ja.out, "catalogs: bundle=yes sourceTreeFallback=off\n"
                      "setting: jp.varnoli.app language=system\n"
                      "ja       resolved=ja       lproj=設定…  |  dictation=辞書に単語を追加…\n"
                      "         status=音声入力の準備ができています  |  settings=外観  |  formatted=聞き取り中 — Super で止まります\n");

    auto all = home.run({"languages"});
    ASSERT_EQ(all.exitCode, 0) << all.err;
    std::vector<std::string> firstWords;
    std::istringstream lines(all.out);
    for (std::string line; std::getline(lines, line);)
        if (line.find("resolved=") != std::string::npos) firstWords.push_back(line.substr(0, line.find(' ')));
    EXPECT_EQ(firstWords, (std::vector<std::string>{"system", "de", "en", "es", "fr", "it", "ja", "ko", "pl", "pt-BR",
                                                    "ru", "th", "zh-Hans", "zh-Hant"}));

    for (const std::string code : {"xx", "PT-BR"}) {
        auto unknown = home.run({"languages", code});
        EXPECT_EQ(unknown.exitCode, 2);
        EXPECT_EQ(unknown.out, "catalogs: bundle=yes sourceTreeFallback=off\nsetting: jp.varnoli.app language=system\n");
        EXPECT_EQ(unknown.err, "varnoli: unknown language '" + code +
                                   "'; offered: system de en es fr it ja ko pl pt-BR ru th zh-Hans zh-Hant\n");
    }
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
