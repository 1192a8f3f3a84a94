/*
 * Carries captured sound from the converter to the recording file, the preview buffer and the
 * listeners, and writes that buffer out as a WAV snapshot on request. Each captured buffer is
 * handled under the lock, and what it sets off is done after the lock is released. The preview
 * buffer is bounded: until a snapshot is asked for it may keep just the latest stretch, and
 * afterwards it fills up to the full limit and then takes no more. Resetting it sets the limits
 * that the later appends depend on.
 */
#include "tebrin/Dictation/Audio/Recorder.h"

#include "Platform/MainQueue.h"
#include "TebrinAPI/Foundations/PrivateFiles.h"
#include "tebrin/Dictation/Audio/WavFileWriter.h"
#include "tebrin/Foundations/Logger.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace varnoli {
namespace {

// Low byte first on any machine, as WAV wants it: 0x01020304 goes out as 04 03 02 01.
void put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
void put16(std::string& s, uint16_t v) {
    s.push_back(static_cast<char>(v & 0xff));
    s.push_back(static_cast<char>(v >> 8));
}

}  // namespace

// Builds a 44-byte header followed by the samples, which must be mono, since the header says one
// channel.
std::string Recorder::wavData(const std::vector<int16_t>& pcm, int rate) {
    const auto dataBytes = static_cast<uint32_t>(pcm.size() * 2);
    std::string s;
    s.reserve(44 + pcm.size() * 2);
    s += "RIFF";
    // The size leaves out the first 8 bytes, so 44 - 8 = 36 is added: 100 samples are 200 bytes of
    // data and give 236 here.
    put32(s, dataBytes + 36);
    s += "WAVEfmt ";
    put32(s, 16);
    put16(s, 1);
    put16(s, 1);
    put32(s, static_cast<uint32_t>(rate));
    // Bytes per second, at 2 bytes a sample: 16000 Hz gives 32000. The next two fields are the
    // bytes per frame and the bits per sample, and must change along with it.
    put32(s, static_cast<uint32_t>(rate) * 2);
    put16(s, 2);
    put16(s, 16);
    s += "data";
    put32(s, dataBytes);
    for (int16_t v : pcm) put16(s, static_cast<uint16_t>(v));
    return s;
}

// A failed write becomes a log line and false, so a caller of the preview needs no handler of its
// own.
bool Recorder::writeWAV(const std::vector<int16_t>& pcm, int rate, const std::filesystem::path& to) {
    try {
        PrivateFiles::write(wavData(pcm, rate), to);
        return true;
    } catch (const std::exception& error) {
        appLog().log(LogLevel::error, "preview snapshot write failed: " + describe(error));
        return false;
    }
}

// One level from 0 to 1 for each 20 ms, where 0 stands for -60 dB or less and 1 for full scale. At
// 16000 Hz a window is 320 samples, so 800 samples give three levels, the last from 160.
std::vector<float> Recorder::inputLevels(const int16_t* pcm, size_t frames, double rate) {
    std::vector<float> levels;
    if (frames == 0 || !pcm || rate <= 0) return levels;
    // At least one sample, since a window of zero would never move the loop on.
    const size_t window = std::max<size_t>(1, static_cast<size_t>(std::lround(rate * 0.02)));
    for (size_t at = 0; at < frames; at += window) {
        const size_t n = std::min(window, frames - at);
        double sum = 0;
        for (size_t i = 0; i < n; ++i) sum += static_cast<double>(pcm[at + i]) * pcm[at + i];
        const double rms = std::sqrt(sum / static_cast<double>(n)) / 32768.0;
        // An RMS of 0.1 is -20 dB and gives (-20 + 60) / 60 = 0.67. Silence is lifted to 0.00001,
        // or -100 dB, which keeps the logarithm finite and is clamped to 0.
        const double level = (20 * std::log10(std::max(rms, 0.00001)) + 60) / 60;
        levels.push_back(static_cast<float>(std::clamp(level, 0.0, 1.0)));
    }
    return levels;
}

// Removes entries last modified over an hour ago, folders with all they hold included. A folder
// that cannot be opened is left as it is.
void Recorder::pruneOldRecordings(const std::filesystem::path& folder) {
    std::error_code error;
    const auto cutoff = std::filesystem::file_time_type::clock::now() - std::chrono::seconds(3600);
    std::filesystem::directory_iterator it(folder, error);
    if (error) return;
    for (const auto& entry : it) {
        // An error code for each entry, so one that cannot be read or removed does not end the
        // sweep.
        std::error_code e;
        const auto modified = std::filesystem::last_write_time(entry.path(), e);
        if (!e && modified < cutoff) std::filesystem::remove_all(entry.path(), e);
    }
}

// Returns the number of samples written, or nothing when the buffer is empty or the write fails.
// The samples are copied under the lock and written after it, so the capture thread does not wait
// for the disk.
std::optional<size_t> Recorder::snapshotWAV(const std::filesystem::path& to) {
    std::vector<int16_t> copy;
    {
        std::lock_guard guard(lock);
        // From here on the buffer may grow to the full limit. Sound that the short window has
        // already dropped does not come back.
        snapshotReaderSeen = true;
        copy = samples;
    }
    if (copy.empty()) return std::nullopt;
    if (!writeWAV(copy, static_cast<int>(sampleRate), to)) return std::nullopt;
    return copy.size();
}

// ---- the sample buffer (under `lock`) ----

void Recorder::setSampleLimits(int maxSeconds) {
    // 1 to 299 seconds are taken as given and anything else becomes 300: 60 s at 16000 Hz is
    // 960000 samples. The flag below is set for values under 1 or over 300, where the recording
    // may outlast the buffer; exactly 300 does not set it.
    const int limitSeconds = maxSeconds >= 1 && maxSeconds <= 299 ? maxSeconds : 300;
    sampleLimit = static_cast<size_t>(limitSeconds) * static_cast<size_t>(sampleRate);
    previewCapEndsBeforeRecording = maxSeconds < 1 || maxSeconds > 300;
}

void Recorder::resetSampleBuffer(int maxSeconds) {
    std::lock_guard guard(lock);
    samples.clear();
    setSampleLimits(maxSeconds);
    previewCapReported = false;
    snapshotReaderSeen = false;
    // Must follow the new limits. The cap keeps a long limit from claiming all its memory at the
    // start.
    samples.reserve(std::min(sampleLimit, reservedSamples));
}

size_t Recorder::effectiveSampleLimit() const {
    return snapshotReaderSeen ? sampleLimit : std::min(sampleLimit, snapshotFreeWindow);
}

// Works in two ways: below the full limit it keeps the newest samples, and at the full limit it
// keeps the oldest and drops what no longer fits.
void Recorder::appendSamples(const std::vector<int16_t>& buffer) {
    const size_t n = buffer.size();
    if (n == 0 || sampleLimit < 1) return;
    const size_t limit = effectiveSampleLimit();
    if (limit < sampleLimit) {
        // With a limit of 100, 90 held and 30 new, all 30 go in and the first 20 are erased. Of a
        // buffer longer than the limit, just the end is copied.
        const size_t take = std::min(limit, n);
        samples.insert(samples.end(), buffer.end() - static_cast<ptrdiff_t>(take), buffer.end());
        if (samples.size() > limit) samples.erase(samples.begin(), samples.begin() + static_cast<ptrdiff_t>(samples.size() - limit));
        return;
    }
    if (samples.size() < limit) {
        // With the same numbers, the first 10 new samples go in and the other 20 are dropped.
        const size_t take = std::min(limit - samples.size(), n);
        samples.insert(samples.end(), buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(take));
    }
    notePreviewBufferFullIfNeeded();
}

// Logs once per reset, and just when the recording may outlast the buffer; otherwise a full buffer
// is no news.
void Recorder::notePreviewBufferFullIfNeeded() {
    if (!previewCapEndsBeforeRecording || previewCapReported || sampleLimit < 1 || samples.size() < sampleLimit) return;
    previewCapReported = true;
    const size_t seconds = sampleLimit / static_cast<size_t>(sampleRate);
    std::weak_ptr<Recorder*> weak = self_;
    env_.mainQueue->post([weak, seconds] {
        auto self = weak.lock();
        if (!self || !(*self)->isRecording) return;
        appLog().log(LogLevel::info, "live preview snapshot buffer full at " + std::to_string(seconds) +
                                         "s (the recording is allowed to run longer than the buffer holds) — the recording continues");
    });
}

// ---- one captured buffer, on the capture thread ----

void Recorder::append(const float* input, size_t frames, const AudioFormat&) {
    // Listeners and results are collected in these locals under the lock and used after it, so a
    // listener may call back into a method that takes the lock, such as the snapshot.
    std::function<void(const std::vector<int16_t>&)> preview;
    std::function<void(const std::vector<float>&)> levels;
    std::vector<float> levelList;
    std::vector<int16_t> out;
    std::optional<int> silenceGeneration, audibleGeneration, failedGeneration;
    std::string failure;
    {
        std::lock_guard guard(lock);
        if (!file_ || !converter_ || fileWriteFailed_) return;
        auto converted = converter_->convert(input, frames);
        if (converted.error) {
            appLog().log(LogLevel::error, "audio conversion failed: " + (converted.error->empty() ? std::string("unknown") : *converted.error));
            return;
        }
        out = std::move(converted.samples);
        if (out.empty()) return;
        // The moment the first sound of a recording is in hand, against the voice key's line: what a
        // slow start would cut off the first word.
        if (firstFrameGeneration != captureGeneration) {
            firstFrameGeneration = captureGeneration;
            if (appLog().debugEnabled())
                appLog().log(LogLevel::debug, "recorder: first captured audio frame (" + std::to_string(out.size()) + " samples)");
        }
        // The detector and the audibility check come before the cleanup, which works on the
        // samples in place: both look for exact zeros from the device and must see them unaltered.
        if (silenceDetector.consume(out.data(), out.size())) silenceGeneration = captureGeneration;
        if (!sawAudibleCapture && SilenceDetector::isCaptureAudible(out.data(), out.size(), sampleRate)) {
            sawAudibleCapture = true;
            audibleGeneration = captureGeneration;
        }
        if (inputCleanup) inputCleanup->process(out.data(), static_cast<ptrdiff_t>(out.size()));
        // A failed write shuts out later buffers through the flag, while this one still reaches
        // the preview and the listeners.
        if (auto error = file_->append(out.data(), out.size())) {
            fileWriteFailed_ = true;
            failedGeneration = captureGeneration;
            failure = *error;
        }
        appendSamples(out);
        preview = previewTap;
        if (levelTap) {
            levels = levelTap;
            levelList = inputLevels(out.data(), out.size(), sampleRate);
        }
    }
    // Levels are handed over on the main queue, but the preview is called right here on the
    // capture thread, so a slow one holds up capture.
    if (levels) env_.mainQueue->post([levels, levelList = std::move(levelList)] { levels(levelList); });
    if (preview) preview(out);
    if (silenceGeneration) fireSilenceAutoStop(*silenceGeneration);
    if (audibleGeneration) fireStartCue(*audibleGeneration);
    if (failedGeneration) stopAfterFailedWrite(*failedGeneration, failure);
}

// A file that cannot grow (a full disk) ends the recording at once, with one line: what was
// written is a whole recording of its own, and listening on would only lose more.
void Recorder::stopAfterFailedWrite(int generation, const std::string& error) {
    appLog().log(LogLevel::error, "write failed: " + error + "; the recording stops and keeps what was written");
    std::weak_ptr<Recorder*> weak = self_;
    env_.mainQueue->post([weak, generation] {
        auto self = weak.lock();
        if (!self || !(*self)->isRecording) return;
        Recorder& r = **self;
        {
            std::lock_guard guard(r.lock);
            // A recording begun since the failure has another number and must not be stopped for
            // it.
            if (r.captureGeneration != generation) return;
        }
        if (r.onFileWriteFailed) r.onFileWriteFailed(RecordingStopReason::fileSizeLimitReached);
    });
}

// Fetches what the converter still holds, batch by batch, until an empty one comes. Each batch
// gets the same cleanup as live sound, but no silence check and no listeners. An error ends the
// draining, and the batches before it stay in the file.
void Recorder::drainConverterTail() {
    if (!file_ || !converter_ || fileWriteFailed_) return;
    for (;;) {
        auto drained = converter_->drain();
        if (drained.error) {
            appLog().log(LogLevel::error, "audio conversion failed while draining: " + *drained.error);
            return;
        }
        if (drained.samples.empty()) return;
        if (inputCleanup) inputCleanup->process(drained.samples.data(), static_cast<ptrdiff_t>(drained.samples.size()));
        if (auto error = file_->append(drained.samples.data(), drained.samples.size())) {
            appLog().log(LogLevel::error, "write failed while draining: " + *error);
            return;
        }
        appendSamples(drained.samples);
    }
}

}  // namespace varnoli
