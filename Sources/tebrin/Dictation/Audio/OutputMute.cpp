/*
 * Silences the default output and later puts it back. engage tries the device's mute, then its
 * volume, then, if allowed, a play/pause key, and notes in engaged which one worked; restore
 * undoes just that one. For mute and volume a small file records the earlier state before the
 * change and is removed after a successful restore. If the process dies in between,
 * recoverLeftover uses that file at the next start.
 */
#include "tebrin/Dictation/Audio/OutputMute.h"

#include "Platform/BoundedFile.h"
#include "Platform/BoundedJson.h"
#include "Platform/MediaKeys.h"
#include "Platform/OutputVolume.h"
#include "TebrinAPI/Foundations/PrivateFiles.h"
#include "tebrin/Foundations/Logger.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <unistd.h>

#include <cmath>
#include <cstdio>

namespace varnoli {
namespace {


std::string twoDecimals(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}

// The pending file is small; anything larger was not written by us. A file that is there but
// does not read is named in the log with the reason.
std::optional<std::string> readSmallFile(const std::filesystem::path& path) {
    BoundedFile::Contents contents = BoundedFile::read(path, 4096, BoundedFile::Links::refuse);
    if (contents.ok()) return std::move(contents.bytes);
    // A missing file is the normal case and stays silent; other failures are logged.
    if (contents.status != BoundedFile::Status::cannotOpen || contents.error != ENOENT)
        logWarning("output mute: " + path.string() + " " + contents.reason(4096) + "; the pending restore in it is dropped");
    return std::nullopt;
}

}  // namespace

// Any value other than "media_key", including an empty or misspelt one, means off.
OutputMute::Fallback OutputMute::fallbackFrom(const std::string& setting) {
    return setting == "media_key" ? Fallback::mediaKey : Fallback::off;
}

std::string OutputMute::encode(const Pending& pending) {
    nlohmann::json j;
    j["deviceUID"] = pending.deviceUID;
    j["kind"] = pending.kind == Pending::Kind::mute ? "mute" : "volume";
    j["was"] = pending.was;
    return j.dump();
}

// Accepts an object such as {"deviceUID":"x","kind":"mute","was":0}. A missing field, a wrong type
// or an unknown kind yields none, so recovery never acts on half a record.
std::optional<OutputMute::Pending> OutputMute::decode(const std::string& bytes) {
    const auto j = BoundedJson::parse(bytes);
    if (!j.is_object()) return std::nullopt;
    auto uid = j.find("deviceUID"), kind = j.find("kind"), was = j.find("was");
    if (uid == j.end() || kind == j.end() || was == j.end()) return std::nullopt;
    if (!uid->is_string() || !kind->is_string() || !was->is_number()) return std::nullopt;
    Pending p;
    p.deviceUID = uid->get<std::string>();
    const auto k = kind->get<std::string>();
    if (k == "mute") p.kind = Pending::Kind::mute;
    else if (k == "volume") p.kind = Pending::Kind::volume;
    else return std::nullopt;
    p.was = was->get<double>();
    if (!std::isfinite(p.was)) return std::nullopt;
    return p;
}

// Keeps references to the output and the media keys, so both must outlive this object.
OutputMute::OutputMute(OutputVolume& output, MediaKeys& mediaKeys, std::filesystem::path dataFolder)
    : output_(output), mediaKeys_(mediaKeys), dataFolder_(std::move(dataFolder)) {}

void OutputMute::engage(Fallback fallback) {
    // A second engage would read the already silenced state and record that as the one to put
    // back.
    if (engaged) return;
    const auto device = output_.defaultOutputDevice();
    if (!device || *device == 0) {
        logWarning("output mute: no default output device — playback keeps sounding");
        return;
    }
    const std::string id = std::to_string(*device);
    // The record of what to put back is written before the change, so a crash between the two is
    // undone too (recovery finds the device unchanged and only drops the record).
    if (auto was = output_.mute(*device); was && output_.muteSettable(*device)) {
        // The earlier value is kept even if it was muted already: was = 1 is set to 1 again on
        // restore, so a device the user had muted stays muted.
        const bool recorded = persist(*device, Pending::Kind::mute, *was);
        if (output_.setMute(*device, 1)) {
            engaged = Engaged{Engaged::Kind::mute, *device, *was, 0};
            logInfo("output mute: engaged (device " + id + ", was " + (*was != 0 ? "muted)" : "unmuted)"));
            return;
        }
        // The device did not change, so the record must not outlive this attempt. The volume path
        // below may then write its own.
        if (recorded) clearPersisted();
    }
    // Reached when the device has no settable mute or refused it. A volume of 0.65 is recorded and
    // then set to 0.
    if (auto was = output_.volume(*device)) {
        const bool recorded = persist(*device, Pending::Kind::volume, static_cast<double>(*was));
        if (output_.setVolume(*device, 0.0f)) {
            engaged = Engaged{Engaged::Kind::volume, *device, 0, *was};
            logInfo("output mute: engaged via volume (device " + id + ", was " + twoDecimals(*was) + ")");
            return;
        }
        if (recorded) clearPersisted();
    }
    if (fallback == Fallback::mediaKey) {
        engageMediaKey(*device);
        return;
    }
    logWarning("output mute: device " + id +
               " offers neither a settable mute nor a main volume — playback keeps sounding (mute_output_fallback is off)");
}

// The key toggles, so it is sent only if something else seems to be playing. An empty list means
// that nothing is and no key goes out; no list at all means unknown, and the key is sent.
void OutputMute::engageMediaKey(uint32_t device) {
    const std::string id = std::to_string(device);
    const auto others = otherProcessesRunningOutput();
    if (others && others->empty()) {
        logInfo("output mute: device " + id +
                " has no mute or volume and nothing else is playing — media key not sent (it would start playback)");
        return;
    }
    if (others) {
        std::string names;
        for (const auto& n : *others) names += (names.empty() ? "" : ", ") + n;
        logInfo("output mute: device " + id + " has no mute or volume — sending play/pause (output running in " + names + ")");
    } else {
        logInfo("output mute: device " + id + " has no mute or volume — sending play/pause (could not tell whether anything is playing)");
    }
    // Only a key that a player took is undone at restore: sending it again for a key that went
    // nowhere would start playback instead.
    if (!mediaKeys_.sendPlayPause()) {
        logWarning("output mute: could not build the media-key event");
        return;
    }
    // No record is written for the key, so a crash after this point is not undone at the next
    // start.
    engaged = Engaged{Engaged::Kind::mediaKey, device, 0, 0};
}

std::optional<std::vector<std::string>> OutputMute::otherProcessesRunningOutput() {
    const auto streams = output_.streamsPlaying();
    if (!streams) return std::nullopt;
    std::vector<std::string> names;
    const int self = static_cast<int>(::getpid());
    for (const auto& s : *streams) {
        // Sound from this process is not a reason to send the key.
        if (s.pid == self) continue;
        names.push_back(!s.application.empty() ? s.application : "pid " + std::to_string(s.pid));
    }
    return names;
}

void OutputMute::restore() {
    if (!engaged) return;
    // Copied before the reset, which comes first so that a second restore does nothing even when
    // this one fails.
    const Engaged was = *engaged;
    engaged.reset();
    const std::string id = std::to_string(was.device);
    switch (was.kind) {
    case Engaged::Kind::mute:
        // Reading the state first checks that the device still answers. On failure the record is
        // left in place, which gives recoverLeftover a chance at the next start.
        if (output_.mute(was.device) && output_.setMute(was.device, was.wasMute)) {
            clearPersisted();
            logInfo("output mute: restored");
        } else {
            logWarning("output mute: could not restore mute on device " + id + " — was it unplugged?");
        }
        break;
    case Engaged::Kind::volume:
        if (output_.volume(was.device) && output_.setVolume(was.device, was.wasVolume)) {
            clearPersisted();
            logInfo("output mute: restored");
        } else {
            logWarning("output mute: could not restore volume on device " + id + " — was it unplugged?");
        }
        break;
    case Engaged::Kind::mediaKey:
        if (!mediaKeys_.sendPlayPause()) logWarning("output mute: could not build the media-key event");
        logInfo("output mute: restored (play/pause sent again)");
        break;
    }
}

// Stores the device's UID instead of its number, because recovery runs in another process and
// looks the device up by UID. False means that no record was written; engage then silences the
// output all the same.
bool OutputMute::persist(uint32_t device, Pending::Kind kind, double was) {
    const auto uid = output_.deviceUID(device);
    if (!uid) {
        logWarning("output mute: could not read the device UID — a crash now would not be undone at next launch");
        return false;
    }
    try {
        PrivateFiles::write(encode(Pending{*uid, kind, was}), dataFolder_ / pendingFileName);
        return true;
    } catch (const std::exception& error) {
        logWarning(std::string("output mute: could not record the pending restore: ") + describe(error));
        return false;
    }
}

void OutputMute::clearPersisted() {
    std::error_code ignored;
    std::filesystem::remove(dataFolder_ / pendingFileName, ignored);
}

// Puts the old state back only if the device still looks the way engage left it, so a change made
// since then wins over the record.
void OutputMute::recoverLeftover(OutputVolume& output, const std::filesystem::path& dataFolder) {
    const auto file = dataFolder / pendingFileName;
    const auto bytes = readSmallFile(file);
    if (!bytes) {
        // A pending record that is there but cannot be read (too large, not a plain file) is
        // dropped like a malformed one; a missing one is the usual case and says nothing.
        std::error_code error;
        if (!std::filesystem::exists(std::filesystem::symlink_status(file, error))) return;
    }
    std::error_code ignored;
    const auto pending = bytes ? decode(*bytes) : std::nullopt;
    if (bytes && !pending) logWarning("output mute: " + file.string() + " is not a pending restore; it is dropped");
    // The UID is turned into the number the device has now; none means that it is not connected.
    const auto device = pending ? output.device(pending->deviceUID) : std::nullopt;
    if (!pending || !device || *device == 0) {
        logInfo("output mute: a pending restore was left behind but its device is gone — dropped");
        std::filesystem::remove(file, ignored);
        return;
    }
    if (pending->kind == Pending::Kind::volume) {
        const auto now = output.volume(*device);
        // engage sets exactly 0, so any other volume shows that someone changed it or that the
        // change never happened.
        if (!now || *now != 0.0f) logInfo("output mute: left-over restore skipped — the volume was changed since");
        else if (output.setVolume(*device, static_cast<float>(pending->was)))
            logInfo("output mute: restored after the previous process ended while muted");
    } else {
        const auto now = output.mute(*device);
        // A hand-edited value outside 0 ... 2^32-1 cannot be a mute state: nothing is written.
        const bool sane = pending->was >= 0 && pending->was <= 4294967295.0;
        // engage sets exactly 1. After a crash between writing the record and muting, the state
        // still reads 0 and nothing is written.
        if (!now || *now != 1) logInfo("output mute: left-over restore skipped — the device is no longer muted");
        else if (sane && output.setMute(*device, static_cast<uint32_t>(pending->was)))
            logInfo("output mute: restored after the previous process ended while muted");
    }
    // Removed whatever the outcome, even when setting the device failed, so a record is tried once
    // and cannot alter the output at a later start.
    std::filesystem::remove(file, ignored);
}

}  // namespace varnoli
