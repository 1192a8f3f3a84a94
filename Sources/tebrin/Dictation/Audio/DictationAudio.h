#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace varnoli {

class History;
class SerialQueue;
class WavFile;
struct ClipEntry;

// The settings of a sound file written for a kept recording.
struct AudioFileSettings {
    enum class Format { aac, linearPCM };
    Format format = Format::aac;
    int sampleRate = 16000;
    int channels = 1;
    int bitRate = 0;         // of the AAC encoder
    int bitsPerSample = 16;  // of linear PCM: integer, little-endian
};

// A dictation's recording kept with its history row: handed to the history as the recorder's WAV,
// shrunk to AAC in the background, cleaned up on the fly for listening and export, and exported
// as M4A or WAV. Errors are thrown as exceptions whose what() is the reason.
namespace DictationAudio {

inline const AudioFileSettings aacSettings{AudioFileSettings::Format::aac, 16000, 1, 32000, 16};
inline const AudioFileSettings pcmSettings{AudioFileSettings::Format::linearPCM, 16000, 1, 0, 16};

// The export choices, in the order they are offered.
enum class ExportFormat { m4a, wav };
inline constexpr ExportFormat exportFormats[] = {ExportFormat::m4a, ExportFormat::wav};
const char* extension(ExportFormat format);  // "m4a", "wav"
const AudioFileSettings& settings(ExportFormat format);
// A name field's text for the chosen format: an extension of either format is replaced by the
// chosen one's, any other is kept and the chosen one's added after it ("memo.mp3.m4a").
std::string nameWithFormat(const std::string& name, ExportFormat format);
// "Varnoli " and the row's time (milliseconds since 1970) as "yyyy-MM-dd HHmmss" in local time.
std::string suggestedName(int64_t tsms);

// "jp.varnoli.app.dictation-audio": conversions one at a time, in order; made on first use.
SerialQueue& conversionQueue();
// Returns once the conversions asked for so far are done: nothing may use the history after it.
void waitForConversions();

// Keeps the WAV with the new row in the history, then converts it to AAC on the conversion queue;
// the completion (when given) runs after the conversion, or at once when nothing was kept.
void keep(const std::filesystem::path& wav, const ClipEntry& row, History& history,
          std::function<void()> completion = nullptr);
// Seconds of a sound file; none when it cannot be read, or its rate or length is 0.
std::optional<double> duration(const std::filesystem::path& file);
// Converts a stored WAV to AAC and swaps it in for the row; a name of another extension is left alone.
void compressStored(const std::string& name, History& history);
// Copies a sound file into a new file of the given settings, in pieces of 16,384 frames.
void transcode(const std::filesystem::path& from, const std::filesystem::path& to, const AudioFileSettings& settings);

struct Samples {
    std::vector<float> samples;  // the first channel
    double sampleRate = 0;
};
// The whole file's first channel, cleaned up; none when its rate is not above 0 or it is longer
// than 1800 seconds (or does not say how long it is).
std::optional<Samples> cleanedSamples(const std::filesystem::path& file);
// The same as a complete 16-bit WAV file in memory.
std::optional<std::string> cleanedWAVData(const std::filesystem::path& file);
// Writes float samples as a new file of the given settings at the given rate.
void write(const std::vector<float>& samples, int sampleRate, const std::filesystem::path& to,
           const AudioFileSettings& settings);
// Writes the export of a kept recording: cleaned up, or for a recording over 30 minutes copied or
// transcoded as it is. The file is written beside the destination and renamed over it, so a
// failed export leaves an earlier file of that name whole.
void exportFile(const std::filesystem::path& source, ExportFormat format, const std::filesystem::path& destination);
// A recording too long to be cleaned up in memory, as a WAV file read as it plays: a WAV recording
// itself, any other decoded first into the recordings' temporary folder (the decoded copy leaves
// the folder as soon as it is open).
WavFile uncleanedWAV(const std::filesystem::path& file);

}  // namespace DictationAudio
}  // namespace varnoli
