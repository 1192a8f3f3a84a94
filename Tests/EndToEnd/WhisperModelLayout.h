#pragma once
// Where things stand in a ggml whisper model file, for the tests that damage one on purpose.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace varnoli::test {

// Where the vocabulary of whisper model `model` begins (its token count): after the magic, the
// eleven numbers of the header, and the mel filters (their two sizes, then mels × 201 floats).
inline size_t whisperVocabularyOffset(const std::string& model) {
    int32_t mels = 0;
    std::memcpy(&mels, model.data() + 4 + 9 * 4, 4);
    return 4 + 11 * 4 + 8 + size_t(mels) * 201 * 4;
}

}  // namespace varnoli::test
