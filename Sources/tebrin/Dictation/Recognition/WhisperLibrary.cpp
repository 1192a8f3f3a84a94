/*
 * Runs one set of samples through the engine with Japanese as the fixed language, the recheck's
 * prompt and the shared thread count, and tidies a text result before handing it back.
 */
#include "tebrin/Dictation/Recognition/WhisperLibrary.h"

#include "tebrin/Dictation/Recognition/QuestionRecheck.h"
#include "tebrin/Dictation/Recognition/Transcriber.h"
#include "tebrin/Dictation/Recognition/TranscriberOutput.h"

namespace varnoli {

WhisperHearing WhisperLibrary::transcribe(const std::vector<float>& samples, const std::optional<std::string>& vadModel,
                                          std::optional<int> speechPadMs, const WhisperAbortFlag& abort) {
    const WhisperEngine::Run run{"ja", QuestionRecheck::initialPrompt(), vadModel, speechPadMs, Transcriber::threadCount(),
                                 std::nullopt};
    WhisperHearing hearing = engine_.transcribe(samples, run, abort);
    // std::get_if gives null when the hearing holds no string, so that result skips the cleaning.
    if (auto* text = std::get_if<std::string>(&hearing)) return Transcriber::clean(*text);
    return hearing;
}

}  // namespace varnoli
