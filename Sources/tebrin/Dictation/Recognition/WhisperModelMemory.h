#pragma once
#include "tebrin/Dictation/Recognition/WhisperModelFile.h"

#include <cstdint>
#include <filesystem>
#include <optional>

namespace varnoli {

// The data memory (RLIMIT_DATA: heap and private writable mappings, thread stacks included) of a
// process that runs whisper.cpp on a model of `shape` held in a file of `fileBytes`, hearing
// `audioSeconds` of audio (none: as long as the longest recording, an hour), as whisper-cli and
// the helper run it: five beams, up to eight threads. What whisper allocates follows the model's
// shape, not its file: the weights as the file holds them, the decoder's self-attention cache for
// every beam (seven copies of 512 positions per layer: a large-v3-shaped model quantized to 889 MB
// takes 587 MB for it), the cross-attention cache, the compute buffers of the encoder and the
// decoder, the decoder's scores over the whole vocabulary, each thread's stack and the audio with
// its spectrogram. A sound model stays under it with room (an eighth and 128 MiB), and a loader
// misled by a damaged one stops there instead of taking the computer's memory.
int64_t modelMemoryLimit(const WhisperModelFile::Layout& shape, int64_t fileBytes, std::optional<double> audioSeconds);

// The same for the model file at `model`, its shape read from its header. A file whose header is
// no whisper model's (it is refused before any loader is given it) is bounded as a large-v3 of its
// size; none when its size cannot be read.
std::optional<int64_t> modelMemoryLimit(const std::filesystem::path& model, std::optional<double> audioSeconds);

}  // namespace varnoli
