/*
 * Drives the muting of the default output during dictation against fake devices and media keys.
 * Engaging tries the device's mute, then its volume, then, if the fallback allows it, a play/pause
 * key; restoring undoes the step that was taken. A mute or volume change is first recorded in a
 * pending file, so that a later process can undo it if this one ends too early. The tests follow
 * that file, the device values and the log together.
 */
#include "tebrin/Dictation/Audio/OutputMute.h"

#include "Platform/fake/FakeOutputVolume.h"
#include "Support/TestSupport.h"
#include "tebrin/Foundations/Logger.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using test::TempDir;

// The temporary folder is declared first because the log folder's path is built from it, and
// members are initialised in order of declaration. It holds both the pending file and the logs.
struct OutputMuteTest : testing::Test {
    TempDir dir;
    test::ScopedEnv logDir{"VARNOLI_LOG_DIR", (dir / "logs").string()};
    FakeOutputVolume output;
    FakeMediaKeys keys;
    std::filesystem::path pending() const { return dir.path() / OutputMute::pendingFileName; }
    std::string log() {
        // Flushed first, since the text is read back from the file and buffered lines would be
        // missed.
        appLog().flush();
        return test::readFile(dir / "logs" / "Varnoli.log");
    }
    // Adds or replaces a device and makes it the default output. An empty optional means that the
    // device lacks that control, which is how the tests choose between mute, volume and media key.
    void device(uint32_t id, std::optional<uint32_t> mute, std::optional<float> volume) {
        output.devices[id] = {"sink-" + std::to_string(id), mute, volume};
        output.defaultDevice = id;
    }
};

TEST_F(OutputMuteTest, MutesRecordsBeforeTheChangeAndRestoresOnce) {
    device(7, 0, 0.8f);
    OutputMute mute(output, keys, dir.path());
    bool recordedFirst = false;
    // Looks for the record at the moment of the device write. Were the record written afterwards,
    // a process ending between the two steps would leave the output muted with nothing to undo it
    // from.
    output.beforeWrite = [&] { recordedFirst = std::filesystem::exists(pending()); };
    mute.engage(OutputMute::Fallback::off);
    mute.engage(OutputMute::Fallback::off);
    EXPECT_TRUE(recordedFirst);
    EXPECT_EQ(output.devices[7].muteValue, 1u);
    // The second engage wrote nothing. Had it run again, it would have read the muted state as the
    // one to go back to, and the restore would have left the device silent.
    EXPECT_EQ(output.writes, 1);
    auto record = OutputMute::decode(test::readFile(pending()));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->deviceUID, "sink-7");
    EXPECT_EQ(record->kind, OutputMute::Pending::Kind::mute);
    EXPECT_EQ(record->was, 0);
    EXPECT_EQ(test::modeOf(pending()), 0600u);
    output.beforeWrite = nullptr;
    mute.restore();
    mute.restore();
    EXPECT_EQ(output.devices[7].muteValue, 0u);
    EXPECT_EQ(output.writes, 2);
    EXPECT_FALSE(std::filesystem::exists(pending()));
    EXPECT_NE(log().find("output mute: engaged (device 7, was unmuted)"), std::string::npos);
}

TEST_F(OutputMuteTest, AlreadyMutedDeviceIsPutBackMuted) {
    // The earlier state is stored, not assumed to be unmuted: was is 1, so the restore leaves a
    // device muted that the user had muted before dictation.
    device(3, 1, std::nullopt);
    OutputMute mute(output, keys, dir.path());
    mute.engage(OutputMute::Fallback::off);
    EXPECT_EQ(OutputMute::decode(test::readFile(pending()))->was, 1);
    mute.restore();
    EXPECT_EQ(output.devices[3].muteValue, 1u);
    EXPECT_NE(log().find("output mute: engaged (device 3, was muted)"), std::string::npos);
}

TEST_F(OutputMuteTest, WithoutMuteTheVolumeGoesToZeroAndBack) {
    device(4, std::nullopt, 0.35f);
    OutputMute mute(output, keys, dir.path());
    mute.engage(OutputMute::Fallback::off);
    EXPECT_EQ(output.devices[4].volumeValue, 0.0f);
    // The float is widened before the comparison because 0.35f and the double 0.35 differ. The
    // stored number has to survive the JSON text exactly for the volume to return to the same
    // value.
    EXPECT_EQ(OutputMute::decode(test::readFile(pending()))->was, static_cast<double>(0.35f));
    mute.restore();
    EXPECT_EQ(output.devices[4].volumeValue, 0.35f);
    EXPECT_NE(log().find("output mute: engaged via volume (device 4, was 0.35)"), std::string::npos);
}

TEST_F(OutputMuteTest, AChangeThatFailsLeavesNoRecordAndAFailedRestoreKeepsIt) {
    // This device has a mute but refuses to set it, and has no volume to fall back on. The outcome
    // is the same as for a device with no controls: not engaged, and the record written ahead is
    // removed.
    device(5, 0, std::nullopt);
    output.devices[5].refusesWrites = true;
    OutputMute mute(output, keys, dir.path());
    mute.engage(OutputMute::Fallback::off);
    EXPECT_FALSE(mute.engaged);
    EXPECT_FALSE(std::filesystem::exists(pending()));
    EXPECT_NE(log().find("output mute: device 5 offers neither a settable mute nor a main volume — playback keeps sounding (mute_output_fallback is off)"),
              std::string::npos);

    output.devices[5].refusesWrites = false;
    mute.engage(OutputMute::Fallback::off);
    // The restore finds no device to write to. The record stays, so recoverLeftover() can still
    // undo the mute later if the device is back.
    output.devices.erase(5);  // unplugged while listening
    mute.restore();
    EXPECT_TRUE(std::filesystem::exists(pending()));
    EXPECT_NE(log().find("output mute: could not restore mute on device 5 — was it unplugged?"), std::string::npos);
}

TEST_F(OutputMuteTest, MediaKeyOnlyWhenSomethingElsePlaysAndOnlyUndoneWhenItWasSent) {
    device(9, std::nullopt, std::nullopt);
    {
        OutputMute mute(output, keys, dir.path());
        mute.engage(OutputMute::Fallback::mediaKey);  // nothing plays
        mute.restore();
        EXPECT_EQ(keys.sent, 0);
    }
    // The process's own stream does not count as something else playing. The other two do, and the
    // log names one as Music and the other by its pid, 77.
    output.playing = std::vector<OutputVolume::PlayingStream>{{::getpid(), "varnoli"}, {4242, "Music"}, {77, ""}};
    {
        OutputMute mute(output, keys, dir.path());
        mute.engage(OutputMute::Fallback::mediaKey);
        EXPECT_EQ(keys.sent, 1);
        mute.restore();
        EXPECT_EQ(keys.sent, 2);
        EXPECT_FALSE(std::filesystem::exists(pending()));
    }
    keys.delivers = false;  // no player took the key: restore must not send one that would start playback
    {
        OutputMute mute(output, keys, dir.path());
        mute.engage(OutputMute::Fallback::mediaKey);
        EXPECT_FALSE(mute.engaged);
        // Keys work again before the restore, so one sent by mistake would raise the count above
        // 2.
        keys.delivers = true;
        mute.restore();
        EXPECT_EQ(keys.sent, 2);
    }
    const std::string text = log();
    EXPECT_NE(text.find("output mute: device 9 has no mute or volume and nothing else is playing — media key not sent (it would start playback)"),
              std::string::npos);
    EXPECT_NE(text.find("output mute: device 9 has no mute or volume — sending play/pause (output running in Music, pid 77)"), std::string::npos);
}

TEST_F(OutputMuteTest, RecoveryPutsBackOnlyWhatIsStillAsWeLeftItAndAlwaysDropsTheRecord) {
    struct Case {
        const char* name;
        std::string record;
        std::optional<uint32_t> muteNow;
        std::optional<float> volumeNow;
        std::optional<uint32_t> muteAfter;
        std::optional<float> volumeAfter;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"still muted", R"({"deviceUID":"sink-1","kind":"mute","was":0})", 1, std::nullopt, 0, std::nullopt,
         "output mute: restored after the previous process ended while muted"},
        {"unmuted by the user meanwhile", R"({"deviceUID":"sink-1","kind":"mute","was":0})", 0, std::nullopt, 0, std::nullopt,
         "output mute: left-over restore skipped — the device is no longer muted"},
        {"volume still down", R"({"deviceUID":"sink-1","kind":"volume","was":0.5})", std::nullopt, 0.0f, std::nullopt, 0.5f,
         "output mute: restored after the previous process ended while muted"},
        {"volume changed since", R"({"deviceUID":"sink-1","kind":"volume","was":0.5})", std::nullopt, 0.2f, std::nullopt, 0.2f,
         "output mute: left-over restore skipped — the volume was changed since"},
        {"device gone", R"({"deviceUID":"sink-2","kind":"mute","was":0})", 1, std::nullopt, 1, std::nullopt,
         "output mute: a pending restore was left behind but its device is gone — dropped"},
        {"unknown kind", R"({"deviceUID":"sink-1","kind":"balance","was":0})", 1, std::nullopt, 1, std::nullopt,
         "output mute: a pending restore was left behind but its device is gone — dropped"},
        {"no was", R"({"deviceUID":"sink-1","kind":"mute"})", 1, std::nullopt, 1, std::nullopt,
         "output mute: a pending restore was left behind but its device is gone — dropped"},
        {"not JSON", "{{{", 1, std::nullopt, 1, std::nullopt,
         "output mute: a pending restore was left behind but its device is gone — dropped"},
        {"a mute value no device has", R"({"deviceUID":"sink-1","kind":"mute","was":-3})", 1, std::nullopt, 1, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        output.devices = {{1, {"sink-1", c.muteNow, c.volumeNow}}};
        test::writeFile(pending(), c.record);
        // Several cases expect the same line, so the search starts where the log ended before this
        // case. Otherwise an earlier case's line would satisfy it.
        const size_t before = log().size();
        OutputMute::recoverLeftover(output, dir.path());
        EXPECT_EQ(output.devices[1].muteValue, c.muteAfter) << c.name;
        EXPECT_EQ(output.devices[1].volumeValue, c.volumeAfter) << c.name;
        EXPECT_FALSE(std::filesystem::exists(pending())) << c.name;
        EXPECT_NE(log().find(c.line, before), std::string::npos) << c.name;
    }
    const size_t before = log().size();
    OutputMute::recoverLeftover(output, dir.path());  // no record: nothing happens, nothing is said
    EXPECT_EQ(log().size(), before);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
