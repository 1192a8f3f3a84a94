#pragma once
// A desk to dictate on: the accessibility-bus desktop, a private sound server whose microphone says
// one sentence (espeak-ng), the running program in a private home, and a zenity entry in front that
// receives what the program types.
#include "EndToEnd/AccessibilityBusDesktop.h"
#include "EndToEnd/PrivateSoundServer.h"
#include "EndToEnd/VarnoliProcess.h"
#include "EndToEnd/WhisperHearing.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace varnoli::test {

class DictationDesk : public AccessibilityBusDesktop {
protected:
    void SetUp() override {
        AccessibilityBusDesktop::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!programInstalled("espeak-ng") || !PrivateSoundServer::installed())
            GTEST_SKIP() << "espeak-ng or pulseaudio is not installed";
        sound_ = std::make_unique<PrivateSoundServer>();
        ASSERT_TRUE(sound_->ready());
        speech_ = spokenSentence(home.dir.path());
        ASSERT_FALSE(speech_.empty()) << "espeak-ng made no speech";
    }
    void TearDown() override {
        instance_.reset();
        microphone_.reset();
        sound_.reset();
        AccessibilityBusDesktop::TearDown();
    }

    // The program on this desk's display and sound server, with its debug lines (the silence
    // detector's reports say how much was recorded), once it listens for keys. Its settings: whisper-cli
    // hears `heard` in any audio in `language`, messages on the pill (named by their text), the edit
    // key ctrl+alt+e, and `settings` over these.
    void launch(const std::string& heard, const std::string& language, const nlohmann::json& settings,
                const std::map<std::string, std::string>& more = {}) {
        auto whisper = writeWhisperModelHearing(home.dir.path(), heard);
        ASSERT_TRUE(whisper);
        nlohmann::json all{{"whisper_cli", builtWhisperCLI().string()},
                           {"whisper_model", whisper->string()},
                           {"recognition_backend", "whisper"},
                           {"spoken_language", language},
                           {"sounds", false},
                           {"listening_display", "instant"},
                           {"hotkey_edit_selection", "ctrl+alt+e"}};
        all.update(settings);
        std::filesystem::create_directories(home.dir / "config" / "varnoli");
        writeFile(home.dir / "config" / "varnoli" / "jp.varnoli.app.json", all.dump());
        auto environment = sound_->environment();
        environment["DISPLAY"] = xvfb_->display();
        environment["TEBRIN_DEBUG"] = "1";
        for (const auto& [name, value] : more) environment[name] = value;
        // Counted, so that the program may be started again in the same home.
        const size_t listening = logCount("key monitor: event tap installed");
        instance_ = std::make_unique<BackgroundVarnoli>(home, std::vector<std::string>{}, environment);
        ASSERT_TRUE(VarnoliHome::waitFor([&] { return logCount("key monitor: event tap installed") > listening; }))
            << log() << instance_->standardError();
    }
    std::string log() const { return std::filesystem::exists(home.logFile) ? readFile(home.logFile) : ""; }
    size_t logCount(const std::string& text) const {
        const std::string all = log();
        size_t count = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++count;
        return count;
    }
    ProgramResult xdotool(std::vector<std::string> words) const {
        words.insert(words.begin(), *programPath("xdotool"));
        return runProgram(words, {{"DISPLAY", xvfb_->display()}});
    }
    // A zenity entry in front holding `text`, with `length` characters from `from` selected; what it
    // holds when it closes is printed to a file.
    // `onTheBus` false: the entry keeps off the accessibility bus, so its selection can only be copied.
    void openEntry(const std::string& text = "", int from = 0, int length = 0, bool onTheBus = true) {
        std::filesystem::remove(printed());
        target_ = std::make_unique<BackgroundProgram>(std::vector<std::string>{
            "/bin/sh", "-c", std::string(onTheBus ? "" : "NO_AT_BRIDGE=1 ") + "exec zenity --entry --title=Target --entry-text='" +
                                 text + "' > " + printed().string()});
        ASSERT_TRUE(VarnoliHome::waitFor([&] { return xdotool({"getactivewindow", "getwindowname"}).out == "Target\n"; }));
        std::vector<std::string> keys{"key", "--delay", "30", "End", "Home"};
        for (int i = 0; i < from; ++i) keys.push_back("Right");
        for (int i = 0; i < length; ++i) keys.push_back("shift+Right");
        ASSERT_EQ(xdotool(keys).exitCode, 0);
    }
    std::filesystem::path printed() const { return home.dir / "entry.txt"; }
    // Closes the entry with Return and reads what it held.
    std::string closeEntry() {
        EXPECT_EQ(xdotool({"key", "Return"}).exitCode, 0);
        EXPECT_TRUE(VarnoliHome::waitFor([&] { return std::filesystem::exists(printed()) && std::filesystem::file_size(printed()) > 0; }));
        std::string text = std::filesystem::exists(printed()) ? readFile(printed()) : "";
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }
    // The edit key (the stored ctrl+alt+e), the instruction said into the microphone, the edit key
    // again, until the edit is applied. The selection is read over the bus (with the text around it)
    // or, when the bus does not answer in time, copied with Ctrl+C.
    void speakInstruction(size_t selectedChars) {
        const std::string armed = "voice edit: recording the instruction for " + std::to_string(selectedChars) +
                                  " selected chars";
        const size_t before = logCount(armed), reports = logCount("silence detector: noise floor");
        ASSERT_EQ(xdotool({"key", "super+alt+e"}).exitCode, 0);
        ASSERT_TRUE(VarnoliHome::waitFor([&] { return logCount(armed) > before; })) << log();
        microphone_ = std::make_unique<Microphone>(sound_->fifo(), speech_);
        ASSERT_TRUE(VarnoliHome::waitFor([&] { return logCount("silence detector: noise floor") >= reports + 2; })) << log();
        ASSERT_EQ(xdotool({"key", "super+alt+e"}).exitCode, 0);
        ASSERT_TRUE(VarnoliHome::waitFor([&] { return logCount("voice edit: applying a ") > 0; })) << log();
    }

    VarnoliHome home;
    std::unique_ptr<PrivateSoundServer> sound_;
    std::unique_ptr<Microphone> microphone_;
    std::unique_ptr<BackgroundVarnoli> instance_;
    std::vector<int16_t> speech_;
};

}  // namespace varnoli::test
