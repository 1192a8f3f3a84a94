#pragma once
// What the question recheck's tests share: hearing models and a home with settings, a silent
// recording and a stand-in whisper-cli.
#include "EndToEnd/WhisperHearing.h"
#include "Platform/WavFile.h"
#include "tebrin/Dictation/Audio/Recorder.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/SettingsTestDomain.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace varnoli::test {

// Hearing models are made once per process and kept for its life.
inline std::filesystem::path hearingModel(const std::string& text) {
    static TempDir dir;
    static std::map<std::string, std::filesystem::path> made;
    if (auto found = made.find(text); found != made.end()) return found->second;
    // The count of models made so far names the folder, "0" for the first text and "1" for the
    // second, since the text itself need not be a usable path.
    const std::filesystem::path folder = dir / std::to_string(made.size());
    std::filesystem::create_directories(folder);
    auto model = writeWhisperModelHearing(folder, text);
    // A failed write is remembered too: later calls with the same text return the same path to a
    // file that is not created here.
    return made[text] = model.value_or(folder / "missing.bin");
}

struct RecheckHome {
    std::shared_ptr<SettingsTestDomain> home = std::make_shared<SettingsTestDomain>();
    // Has to follow `home`, which it is bound to, and precede `runtime`, whose value is a path
    // inside it.
    SettingsTestDomain& domain = *home;
    ScopedEnv runtime{"XDG_RUNTIME_DIR", (domain.dir() / "runtime").string()};
    Config config;
    std::filesystem::path cli = builtWhisperCLI();

    RecheckHome() {
        config.spokenLanguage = "ja";
        config.whisperVAD = false;
        config.recognitionBackend = "apple";
        domain.newLines();
    }
    std::filesystem::path silence(double seconds, const std::string& name = "rec.wav") {
        const std::filesystem::path wav = domain.dir() / name;
        // Zero samples at 16 kHz, so 0.5 seconds gives 8000 of them; a fraction of a sample is cut
        // off.
        Recorder::writeWAV(std::vector<int16_t>(size_t(seconds * 16000)), 16000, wav);
        return wav;
    }
    // A stand-in whisper-cli running `body`; $out is the transcript it is asked to write.
    std::filesystem::path standIn(const std::string& body) {
        const std::filesystem::path program = domain.dir() / "standin" / "whisper-cli";
        std::filesystem::create_directories(program.parent_path());
        // With `-of /t/tr` the loop sets $out to /t/tr.txt. The pid is written before `body` runs,
        // so it can be read while the body is still busy.
        writeFile(program, "#!/bin/sh\nout=; prev=\n"
                                 "for a in \"$@\"; do [ \"$prev\" = -of ] && out=$a.txt; prev=$a; done\n"
                                 "echo $$ > \"$(dirname \"$0\")/pid\"\n" + body + "\n");
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        return program;
    }
    pid_t standInPid() const {
        return pid_t(std::atoi(readFile(domain.dir() / "standin" / "pid").c_str()));
    }
    std::vector<std::string> info() { return domain.newMessages("INFO"); }
    // Reads through info(), which takes the new messages: a second call does not find the same
    // line again.
    std::string summary() {
        for (const std::string& line : info())
            if (line.starts_with("question recheck: ") && line.find(" waited ") != std::string::npos) return line;
        return {};
    }
};

}  // namespace varnoli::test
