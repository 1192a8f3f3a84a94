/*
 * Checks by direct calls what surrounds a whisper-cli run: how raw output becomes a transcript,
 * which transcripts count as no speech, what the errors say, how a run is cancelled and how long
 * it may take. The tests are independent of one another, and the files they need live in temporary
 * folders. Most are tables or exact strings, so a change of wording or of a joining rule has to be
 * made here as well.
 */
#include "tebrin/Dictation/Recognition/Transcriber.h"

#include "Support/TestSupport.h"
#include "tebrin/Dictation/Audio/Recorder.h"
#include "tebrin/Dictation/Recognition/ModelStore.h"
#include "tebrin/Dictation/Recognition/PreviewTranscriber.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using Error = Transcriber::TranscriberError;

// Markers in brackets or parentheses go, lines are trimmed, empty ones are dropped, and the
// characters at a join decide whether a space is put there.
TEST(TranscriberClean, DropsMarkersAndJoinsLinesAsTheirScriptJoinsSentences) {
    struct Case {
        std::string raw, clean;
    };
    const Case cases[] = {
        {"[BLANK_AUDIO]\n(音楽)", ""},
        {" hello \n world ", "hello world"},
        {"a[SOUND]b\t\n\u3000\n", "a b"},
        // Scripts that space their sentences get one space at every join, punctuation or not.
        {"The meeting is at three tomorrow.\nThe meeting is at three tomorrow.",
         "The meeting is at three tomorrow. The meeting is at three tomorrow."},
        {"Il a dit « bonjour ».\n« Merci », a-t-il répondu.", "Il a dit « bonjour ». « Merci », a-t-il répondu."},
        {"Wir treffen uns um drei.\nÜbermorgen passt auch.", "Wir treffen uns um drei. Übermorgen passt auch."},
        {"Встреча в три.\nДо завтра!", "Встреча в три. До завтра!"},
        {"회의는 세 시입니다.\n내일 봐요.", "회의는 세 시입니다. 내일 봐요."},
        {"สวัสดีครับ\nวันนี้อากาศดี", "สวัสดีครับ วันนี้อากาศดี"},  // Thai spaces its sentences, not its words
        {"बैठक कल है।\nधन्यवाद", "बैठक कल है। धन्यवाद"},
        {"الاجتماع غدا.\nشكرا", "الاجتماع غدا. شكرا"},
        {"e\u0301\nabc", "e\u0301 abc"},  // the mark belongs to the Latin letter before it
        {"Great job 👍\nSee you", "Great job 👍 See you"},
        // Han, kana and their punctuation join without a space, on either side of the join.
        {"会議は三時です。\n明日もよろしく。", "会議は三時です。明日もよろしく。"},
        {"会议在三点。\n明天见，\n好吗？", "会议在三点。明天见，好吗？"},
        {"テスト.\nOK", "テスト.OK"},   // the ASCII stop follows katakana
        {"すごい👍\n次へ", "すごい👍次へ"},
        {"hello\n。次", "hello。次"},
        {"漢字\nabc", "漢字abc"},
        {"会議は三時です。\nThe meeting is at three.", "会議は三時です。The meeting is at three."},
        {"The meeting is at three.\n会議は三時です。", "The meeting is at three.会議は三時です。"},
        {"Ｔｅｓｔ\nです", "Ｔｅｓｔです"},  // full-width letters are written inside Japanese
        {"型番はＡＢ\nＣＤです", "型番はＡＢＣＤです"},  // ... and join without a space, letters
        {"会議は３\n４人です。", "会議は３４人です。"},  // ... and digits
        // Two ASCII words or numbers keep their space, whatever script stands around them.
        {"会議は3\n4人です。", "会議は3 4人です。"},
        {"新しいiPhone\n15を買った", "新しいiPhone 15を買った"},
        // Digits and addresses at the join.
        {"2\r\n3\u2029x", "2 3 x"},
        {"The code is 42.\n7 people came.", "The code is 42. 7 people came."},
        {"Go to https://example.com/docs\nthen sign in.", "Go to https://example.com/docs then sign in."},
        {"詳しくはhttps://example.com/docs\nをご覧ください。", "詳しくはhttps://example.com/docsをご覧ください。"},
        {"価格は1,200円\n3時から", "価格は1,200円3時から"},
    };
    // The raw input is printed on failure, as it is what identifies the row.
    for (const Case& c : cases) EXPECT_EQ(Transcriber::clean(c.raw), c.clean) << c.raw;
}

// The whole text has to be the phrase once outer quotes, marks and spaces are gone, whatever the
// case of its Latin letters. A phrase inside a longer sentence is real speech, so "本日は…" in front
// makes it unknown.
TEST(TranscriberHallucinations, KnownPhrasesAfterTrimmingCountAsNoSpeech) {
    struct Case {
        std::string text;
        bool known;
    };
    // Words after a phrase are accepted for the prefix row but not for "thanks for watching",
    // which is why "…, everyone" is not known. Text of nothing but marks, or empty text, matches
    // no phrase.
    const Case cases[] = {
        {"ご視聴ありがとうございました。", true},
        {"「ご視聴ありがとうございます」", true},
        {"最後までご視聴いただきありがとうございました", true},  // a prefix row
        {"チャンネル登録をお願いします♪", true},
        {" おやすみなさい!\n", true},
        {"おやすみなさい！", false},  // the full-width mark is not trimmed
        {"Thank you for watching.", true},
        {"THANKS FOR WATCHING?", true},
        {"thanks for watching, everyone", false},
        {"本日はご視聴ありがとうございました", false},
        {"。、", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(PreviewTranscriber::isKnownHallucination(c.text), c.known) << c.text;
    // Pins the size of the table, so adding or removing a phrase means changing this number too.
    EXPECT_EQ(PreviewTranscriber::knownHallucinations().size(), 8u);
}

TEST(TranscriberError, DescriptionsAreTheTextsUsersAndTheLogSee) {
    EXPECT_STREQ(Error::cliMissing("auto").what(),
                 "whisper-cli not found (whisper_cli = auto). Varnoli normally brings its own copy in lib/varnoli; this "
                 "build has none, so install whisper.cpp or choose the program in the Dictation pane of the settings "
                 "(Whisper program and models).");
    EXPECT_STREQ(Error::modelMissing("/h/m.bin").what(),
                 "whisper model not found at /h/m.bin — choose a model file in the Dictation pane of the settings (Whisper "
                 "program and models), or put one into ~/.cache/varnoli/models.");
    EXPECT_STREQ(Error::launchFailed("Permission denied").what(), "cannot launch whisper-cli: Permission denied");
    // Empty lines are dropped and the last four of the others kept: of a, b, c, d and e, the "a"
    // goes. "\r\n" and U+2028 count as line ends here as well.
    EXPECT_STREQ(Error::exited(1, "a\n\nb\nc\r\nd\u2028e\n", 0).what(), "whisper-cli exited 1: b / c / d / e");
    // Without error output the message ends at the status, with no colon after it.
    EXPECT_STREQ(Error::exited(-1, "", 0).what(), "whisper-cli exited -1");
    EXPECT_STREQ(Error::noOutput("/t/tr-1.txt").what(), "whisper-cli produced no transcript file at /t/tr-1.txt");
    EXPECT_STREQ(Error::timedOut(60).what(),
                 "whisper-cli did not finish within 60s and was killed — check the model path and that the machine is not "
                 "swapping.");
    EXPECT_STREQ(Error::cancelled().what(), "cancelled");
    // A signal from outside is a stop, with nothing against the model; a crash names the model.
    const Error killed = Error::endedBySignal(9, "/h/big.bin", "whisper_model_load: loading model\n", 35);
    // SIGKILL and SIGTERM come from outside, so the kind is `stopped` and the message leaves out
    // both the model and the error output.
    EXPECT_EQ(killed.kind, Error::Kind::stopped);
    EXPECT_STREQ(killed.what(), "whisper-cli was stopped by SIGKILL before it finished");
    EXPECT_EQ(Error::endedBySignal(15, "/h/big.bin", "", 0).detail, "SIGTERM");
    // The same arguments with signal 11 give the kind `exited`: the message names the signal,
    // shortens the model's path to its file name and adds what the program printed.
    const Error crashed = Error::endedBySignal(11, "/h/big.bin", "whisper_model_load: loading model\n", 35);
    EXPECT_EQ(crashed.kind, Error::Kind::exited);
    EXPECT_STREQ(crashed.what(), "whisper-cli crashed (SIGSEGV) on the model big.bin: whisper_model_load: loading model");
    // A path that leads nowhere is said as it is, not as a missing file.
    test::TempDir dir;
    // Two links that point at each other: following either one fails with ELOOP, whose system text
    // ends the message.
    std::filesystem::create_symlink(dir / "loop-b.bin", dir / "loop-a.bin");
    std::filesystem::create_symlink(dir / "loop-a.bin", dir / "loop-b.bin");
    EXPECT_EQ(ModelStore::whisperModelFault((dir / "loop-a.bin").string()), "cannot be read: Too many levels of symbolic links");
    // A file that is simply absent is no fault here, so an empty result does not prove that the
    // model exists.
    EXPECT_EQ(ModelStore::whisperModelFault((dir / "none.bin").string()), std::nullopt);
}

TEST(TranscriberCancellation, RunsItsActionOnceOutsideItsLockAndRefusesLateAdoption) {
    Transcriber::Cancellation token;
    int runs = 0;
    // True means the token took the action and will run it on cancel.
    EXPECT_TRUE(token.adopt([&] {
        ++runs;
        EXPECT_TRUE(token.isCancelled());  // would deadlock if the action ran under the lock
    }));
    token.cancel();
    // The second cancel finds the action already used up, so the count stays at one.
    token.cancel();
    EXPECT_EQ(runs, 1);
    // After a cancel the action is neither kept nor run. The false result is the caller's one sign
    // that it has to end its own work.
    EXPECT_FALSE(token.adopt([&] { ++runs; }));
    token.cancel();
    EXPECT_EQ(runs, 1);

    // Clearing removes the action but not the ability to cancel: the token still reads as
    // cancelled while the shared count stays at 1.
    Transcriber::Cancellation cleared;
    EXPECT_TRUE(cleared.adopt([&] { ++runs; }));
    cleared.clearAction();
    cleared.cancel();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(cleared.isCancelled());
}

TEST(TranscriberAudio, TheDeadlineIsFourTimesTheRecordingAndAtLeastAMinute) {
    // Four times 30 s is 120 s. Four times 2 s would be 8 s, so the floor of 60 applies. An
    // unknown duration gives 120, not the floor.
    EXPECT_EQ(Transcriber::deadline(std::optional<double>(30.0)), 120);
    EXPECT_EQ(Transcriber::deadline(std::optional<double>(2.0)), 60);
    EXPECT_EQ(Transcriber::deadline(std::optional<double>()), 120);
    test::TempDir dir;
    // Starts like a WAV file but ends before a complete header, so no duration can be read; it
    // gets the same 120 s as a missing file.
    test::writeFile(dir / "bad.wav", "RIFF....");
    EXPECT_EQ(Transcriber::deadline(dir / "bad.wav"), 120);
    EXPECT_EQ(Transcriber::deadline(dir / "missing.wav"), 120);
    // 320,000 samples at 16 kHz are exactly 20 s, so the deadline is 80. That is neither the floor
    // nor the value for an unknown duration, which shows that the length was read from the file.
    test::writeFile(dir / "long.wav", Recorder::wavData(std::vector<int16_t>(16000 * 20), 16000));
    EXPECT_EQ(Transcriber::audioDuration(dir / "long.wav"), 20.0);
    EXPECT_EQ(Transcriber::deadline(dir / "long.wav"), 80);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
