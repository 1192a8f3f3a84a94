/*
 * Turns a fresh recording into a kept one and later into sound to hear or export. keep hands the
 * WAV to the history and queues compressStored, which transcodes it to AAC and swaps the file.
 * Reading goes through SoundSource and writing through SoundSink, so the code between them handles
 * float samples without knowing the file format. cleanedSamples returning none, as opposed to
 * throwing, sends an export down the copy or transcode path. Functions that write to a working
 * name delete it themselves on failure. The queued work holds a reference to the history, which
 * must outlive it.
 */
#include "tebrin/Dictation/Audio/DictationAudio.h"

#include "Platform/AacFile.h"
#include "Platform/DurableFiles.h"
#include "Platform/SerialQueue.h"
#include "Platform/WavFile.h"
#include "TebrinAPI/History/RandomUUID.h"
#include "tebrin/Dictation/Audio/DictationAudioCleanup.h"
#include "tebrin/Dictation/Audio/Recorder.h"
#include "tebrin/Dictation/Audio/WavFileWriter.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/History/ClipEntry.h"
#include "tebrin/History/History.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace varnoli::DictationAudio {
namespace {

namespace fs = std::filesystem;

// Frames decoded at a time, which bounds the memory transcode needs however long the recording is.
constexpr size_t pieceFrames = 16384;
// Clean-up needs the whole recording in memory at once, so it is limited: at 16 kHz this allows
// 28,800,000 samples.
constexpr double longestCleanedSeconds = 1800;
// No recording lasts longer than a day; a file that decodes to more is not one (and its WAV
// would outgrow what a WAV header can count).
constexpr double longestSeconds = 86400;

// Gives "wav" for "memo.WAV" and an empty string for a name without an extension. The lambda takes
// unsigned char because tolower is undefined for negative char values.
std::string lowerExtension(const fs::path& file) {
    std::string extension = file.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return extension;
}

// Reads errno, so it must be called before another system call can change it.
std::string errnoText(const fs::path& file) { return file.filename().string() + ": " + std::strerror(errno); }

// A kept recording is read only when it is a regular file itself: a link put in its place is
// not followed anywhere.
void refuseLink(const fs::path& file) {
    // lstat describes the link itself where stat would describe its target, so a link fails the
    // regular-file test below.
    struct stat status{};
    if (::lstat(file.c_str(), &status) != 0) throw SoundFileError(errnoText(file));
    if (!S_ISREG(status.st_mode)) throw SoundFileError(file.filename().string() + " is not a regular file");
}

// A sound file read piece by piece as the samples of its first channel: a WAV file through the
// one WAV reader, any other as an MPEG-4 file of AAC.
class SoundSource {
public:
    // Leaves exactly one of aac_ and wav_ set, or throws; the other methods choose their path by
    // aac_ alone. The extension decides which reader is tried, not the content.
    explicit SoundSource(const fs::path& file) {
        refuseLink(file);
        if (lowerExtension(file) != "wav") {
            aac_ = AacFileReader::open(file);
            return;
        }
        wav_ = WavFile::open(file);
        // read decodes two bytes per sample, so any other WAV encoding is turned away here.
        if (!wav_ || !wav_->format().isPCM16()) throw SoundFileError(file.filename().string() + " is not a readable WAV file");
        const uint32_t rate = wav_->format().sampleRate;
        // Compared while still unsigned: a huge rate from a damaged header is refused before
        // sampleRate() narrows it to int.
        if (rate < uint32_t(AacFileReader::minimumRate) || rate > uint32_t(AacFileReader::maximumRate))
            throw SoundFileError(file.filename().string() + ": unsupported sample rate");
    }
    int sampleRate() const { return aac_ ? aac_->sampleRate() : int(wav_->format().sampleRate); }
    uint64_t frames() const { return aac_ ? aac_->frames() : wav_->frames(); }

    // Up to `count` further samples; none at the end.
    std::vector<float> read(size_t count) {
        if (aac_) return aac_->read(count);
        // at_ grows only by what was read and n is capped by what is left, so this unsigned
        // subtraction cannot wrap.
        const uint64_t n = std::min<uint64_t>(count, wav_->frames() - at_);
        if (n == 0) return {};
        auto bytes = wav_->readFrames(at_, n);
        if (!bytes) throw SoundFileError("the recording cannot be read");
        // blockAlign is the size of one frame over all channels. With 16-bit stereo it is 4, so
        // sample i starts at byte 4i and the second channel is skipped.
        const size_t stride = wav_->format().blockAlign;
        std::vector<float> samples(static_cast<size_t>(n));
        for (size_t i = 0; i < samples.size(); ++i) {
            // Little-endian: bytes 00 80 make 0x8000, which is -32768 and gives -1.0; FF 7F make
            // 32767 and give just under 1.0. The bytes go through uint8_t so that a negative char
            // does not spread its sign into the high byte.
            const auto low = uint8_t((*bytes)[i * stride]), high = uint8_t((*bytes)[i * stride + 1]);
            samples[i] = float(int16_t(uint16_t(low | high << 8))) / 32768.0f;
        }
        at_ += n;
        return samples;
    }

private:
    std::optional<WavFile> wav_;
    uint64_t at_ = 0;
    std::unique_ptr<AacFileReader> aac_;
};

// -1 … 1 as 16-bit integers: clamped, scaled by 32,767 and truncated.
std::vector<int16_t> pcm16(const float* samples, size_t count) {
    std::vector<int16_t> pcm(count);
    // Clamping comes first because a float outside the int16_t range has no defined conversion.
    // 0.5 becomes 16383, and -1 becomes -32767, so -32768 is not produced.
    for (size_t i = 0; i < count; ++i) pcm[i] = int16_t(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f);
    return pcm;
}

// A new file of the given settings, fed piece by piece.
class SoundSink {
public:
    // Takes the rate from the caller, not from settings.sampleRate; of the settings, just the
    // format and the AAC bit rate are used. An empty aac_ afterwards means that the WAV writer is
    // in use.
    SoundSink(const fs::path& file, int sampleRate, const AudioFileSettings& settings) {
        if (settings.format == AudioFileSettings::Format::aac) {
            aac_ = AacFileWriter::create(file, sampleRate, settings.bitRate, 0600);
        } else if (auto error = wav_.open(file, sampleRate)) {
            throw SoundFileError(file.filename().string() + ": " + *error);
        }
    }
    void write(const float* samples, size_t count) {
        if (aac_) return aac_->write(samples, count);
        const std::vector<int16_t> pcm = pcm16(samples, count);
        if (auto error = wav_.append(pcm.data(), pcm.size())) throw SoundFileError(*error);
    }
    // Must be called once after the last write: errors that show up on closing the file are
    // reported here.
    void finish() {
        if (aac_) return aac_->finish();
        if (auto error = wav_.close()) throw SoundFileError(*error);
    }

private:
    std::unique_ptr<AacFileWriter> aac_;
    WavFileWriter wav_;
};

// Used on failure paths, where a second error must not hide the first; a file that was never made
// is no error either.
void removeWorkingFile(const fs::path& file) {
    std::error_code ignored;
    fs::remove(file, ignored);
}

// A working file of the recordings' temporary folder: "aac-" and eight hexadecimal digits.
fs::path workingFile(const char* extension) {
    const fs::path folder = recordingsFolder();
    if (folder.empty()) throw SoundFileError("the temporary folder cannot be made");
    return folder / ("aac-" + randomUpperHex(4) + "." + extension);
}

// Copies byte for byte into a file that must not exist yet. On failure the partial copy stays, and
// exportFile removes it.
void copyPlainly(const fs::path& from, const fs::path& to) {
    refuseLink(from);
    // The path may change between refuseLink and this open: O_NOFOLLOW fails on a link put there
    // meanwhile, and O_NONBLOCK keeps a FIFO from blocking the open.
    const int in = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (in < 0) throw SoundFileError(errnoText(from));
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        // The text is taken before closing the input, as close may overwrite errno.
        const std::string failure = errnoText(to);
        ::close(in);
        throw SoundFileError(failure);
    }
    std::string failure;
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failure = errnoText(from);
        if (n <= 0) break;
        // write may take fewer bytes than asked, so the rest of the buffer is offered again until
        // it is all out or an error is noted.
        for (ssize_t done = 0; done < n && failure.empty();) {
            const ssize_t w = ::write(out, buffer + done, size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) failure = errnoText(to);
            else done += w;
        }
        if (!failure.empty()) break;
    }
    ::close(in);
    // Some file systems report a failed write only on close, so its result counts, but an earlier
    // failure keeps its own text.
    if (::close(out) != 0 && failure.empty()) failure = errnoText(to);
    if (!failure.empty()) throw SoundFileError(failure);
}

std::string describeFailure(const DurableFiles::Failure& failure) {
    return failure.step + " " + failure.path.filename().string() + ": " + failure.error.message();
}

}  // namespace

const char* extension(ExportFormat format) { return format == ExportFormat::wav ? "wav" : "m4a"; }

const AudioFileSettings& settings(ExportFormat format) {
    return format == ExportFormat::wav ? pcmSettings : aacSettings;
}

// "memo.WAV" exported as M4A becomes "memo.m4a". A name such as ".wav" has no extension by the
// path rules, and its dot is at 0, so it is kept whole and becomes ".wav.m4a".
std::string nameWithFormat(const std::string& name, ExportFormat format) {
    std::string base = name;
    const std::string current = lowerExtension(name);
    const size_t dot = name.rfind('.');
    for (ExportFormat known : exportFormats)
        if (dot != std::string::npos && dot > 0 && current == extension(known)) base = name.substr(0, dot);
    return base + "." + extension(format);
}

std::string suggestedName(int64_t tsms) {
    // Rounds down for times before 1970 too: -1 ms divides to 0 with remainder -1, and the
    // correction makes it second -1.
    const std::time_t seconds = std::time_t(tsms / 1000 - (tsms % 1000 < 0 ? 1 : 0));
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H%M%S", &local);
    return std::string("Varnoli ") + text;
}

SerialQueue& conversionQueue() {
    static SerialQueue queue("jp.varnoli.app.dictation-audio");
    return queue;
}

// The queue is serial, so an empty task run synchronously returns after the tasks queued before
// it.
void waitForConversions() { conversionQueue().sync([] {}); }

// The duration is read first because the history stores it with the row; a missing one does not
// stop the recording from being kept. The completion runs on the conversion queue, or on the
// caller's thread when the history refuses the recording.
void keep(const fs::path& wav, const ClipEntry& row, History& history, std::function<void()> completion) {
    const std::optional<double> seconds = duration(wav);
    const std::optional<std::string> name = history.add(row, wav, seconds);
    if (!name) {
        if (completion) completion();
        return;
    }
    if (appLog().debugEnabled()) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", seconds.value_or(0));
        appLog().log(LogLevel::debug, "dictation: kept the recording (" + std::string(text) + " s)");
    }
    // The task works from the stored name, not from the wav path. The name is copied into it,
    // while the history is held by reference. A failed conversion is logged inside compressStored,
    // so the completion still runs.
    conversionQueue().async([name = *name, &history, completion = std::move(completion)] {
        compressStored(name, history);
        if (completion) completion();
    });
}

std::optional<double> duration(const fs::path& file) {
    try {
        SoundSource source(file);
        if (source.sampleRate() <= 0 || source.frames() == 0) return std::nullopt;
        return double(source.frames()) / source.sampleRate();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void compressStored(const std::string& name, History& history) {
    const fs::path source = history.audioDir() / name;
    if (lowerExtension(source) != "wav") return;
    // Still empty in the handler when workingFile itself threw, in which case there is nothing to
    // remove.
    fs::path working;
    try {
        working = workingFile("m4a");
        transcode(source, working, aacSettings);
    } catch (const std::exception& error) {
        if (!working.empty()) removeWorkingFile(working);
        appLog().log(LogLevel::warn, "dictation: AAC conversion failed, the recording stays WAV: " + describe(error));
        return;
    }
    // A failed swap has removed the working file, and the row keeps its WAV.
    if (history.replaceAudio(name, working) && appLog().debugEnabled())
        appLog().log(LogLevel::debug, "dictation: recording stored as AAC");
}

// On an exception the target may be left partly written; the callers here remove it.
void transcode(const fs::path& from, const fs::path& to, const AudioFileSettings& settings) {
    SoundSource source(from);
    // Kept recordings are 16 kHz; a file at another rate keeps its rate, as no resampler takes part.
    SoundSink sink(to, source.sampleRate(), settings);
    // Counted on frames actually decoded, not on the declared length, and checked before each
    // piece is written. At 16 kHz the limit is 1,382,400,000 frames.
    const double limit = longestSeconds * source.sampleRate();
    double written = 0;
    for (std::vector<float> piece = source.read(pieceFrames); !piece.empty(); piece = source.read(pieceFrames)) {
        if ((written += double(piece.size())) > limit) throw SoundFileError("the recording is longer than a day");
        sink.write(piece.data(), piece.size());
    }
    sink.finish();
}

// None means that clean-up does not apply, while an unreadable file throws; exportFile and the
// player rely on that difference. Exactly 1800 seconds is still cleaned.
std::optional<Samples> cleanedSamples(const fs::path& file) {
    SoundSource source(file);
    const double rate = source.sampleRate();
    if (rate <= 0 || source.frames() == 0 || double(source.frames()) / rate > longestCleanedSeconds) return std::nullopt;
    Samples cleaned{{}, rate};  // grown as decoded: a damaged file's declared length is not trusted
    for (std::vector<float> piece = source.read(pieceFrames); !piece.empty(); piece = source.read(pieceFrames))
        cleaned.samples.insert(cleaned.samples.end(), piece.begin(), piece.end());
    cleaned.samples = DictationAudioCleanup::process(std::move(cleaned.samples), rate);
    return cleaned;
}

std::optional<std::string> cleanedWAVData(const fs::path& file) {
    std::optional<Samples> cleaned = cleanedSamples(file);
    if (!cleaned) return std::nullopt;
    return Recorder::wavData(pcm16(cleaned->samples.data(), cleaned->samples.size()), int(cleaned->sampleRate));
}

void write(const std::vector<float>& samples, int sampleRate, const fs::path& to, const AudioFileSettings& settings) {
    SoundSink sink(to, sampleRate, settings);
    sink.write(samples.data(), samples.size());
    sink.finish();
}

// The working file lies in the destination's folder because rename replaces a file atomically only
// within one file system.
void exportFile(const fs::path& source, ExportFormat format, const fs::path& destination) {
    const fs::path working = destination.string() + ".tmp-" + randomUpperHex(6);
    try {
        if (std::optional<Samples> cleaned = cleanedSamples(source))
            write(cleaned->samples, int(cleaned->sampleRate), working, settings(format));
        else if (lowerExtension(source) == extension(format))
            copyPlainly(source, working);
        else
            transcode(source, working, settings(format));
        // The data is synced before the rename, so that a crash cannot leave the final name
        // pointing at content that never reached the disk.
        if (auto failure = DurableFiles::syncFile(working)) throw SoundFileError(describeFailure(*failure));
        if (::rename(working.c_str(), destination.c_str()) != 0) throw SoundFileError(errnoText(destination));
    } catch (...) {
        removeWorkingFile(working);
        throw;
    }
    // Makes the rename itself durable. It stands outside the try because the working name is gone
    // by now; a failure here is thrown although the new file is already in place.
    if (auto failure = DurableFiles::syncFolderOf(destination)) throw SoundFileError(describeFailure(*failure));
}

WavFile uncleanedWAV(const fs::path& file) {
    // Needed here because a WAV goes straight to WavFile::open without passing through
    // SoundSource, which has its own check.
    refuseLink(file);
    if (lowerExtension(file) == "wav") {
        if (std::optional<WavFile> wav = WavFile::open(file)) return std::move(*wav);
        throw SoundFileError(file.filename().string() + " is not a readable WAV file");
    }
    const fs::path working = workingFile("wav");
    std::optional<WavFile> decoded;
    try {
        transcode(file, working, pcmSettings);
        decoded = WavFile::open(working);
    } catch (...) {
        removeWorkingFile(working);
        throw;
    }
    // The open copy stays readable after its name is removed, and its space is freed once it is
    // closed, so no later clean-up is needed.
    removeWorkingFile(working);
    if (!decoded) throw SoundFileError("the recording holds no sound");
    return std::move(*decoded);
}

}  // namespace varnoli::DictationAudio
