/*
 * Feeds recorded audio to a streaming recogniser and reports the growing text as a live preview.
 * start launches a detached thread that prepares the model, the format and the analyzer, while
 * feed holds audio back until a converter is in place. From then on samples are converted and
 * appended to the input queue, and a second thread turns results into updates. One lock guards the
 * state shared by these threads and stop, which is final: afterwards audio is dropped and no
 * converter is adopted.
 */
#include "tebrin/Dictation/Recognition/AppleAnalyzerSession.h"

#include "tebrin/Dictation/Audio/Recorder.h"
#include "tebrin/Dictation/Recognition/AppleTranscriber.h"
#include "tebrin/Dictation/Recognition/TranscriberOutput.h"
#include "tebrin/Dictation/Recognition/TranscriberText.h"
#include "tebrin/Foundations/Logger.h"

#include <algorithm>
#include <utility>
#include <cstdio>
#include <thread>

namespace varnoli {

namespace {

std::string joinedLines(const std::vector<std::string>& pieces) {
    std::string text;
    // Newlines go between pieces only, so an empty last piece leaves one at the end.
    for (size_t i = 0; i < pieces.size(); ++i) text += (i > 0 ? "\n" : "") + pieces[i];
    return text;
}

void warnUnavailable(const AppleFailure& failure) {
    if (isCancellation(failure)) return;  // the session was stopped meanwhile
    appLog().log(LogLevel::warn, "live preview: Apple streaming recognition unavailable: " + describe(failure));
}

}  // namespace

AppleAnalyzerSession::AppleAnalyzerSession(std::shared_ptr<SpeechRecognizer> platform,
                                           std::function<void(const LiveText&)> onUpdate)
    : platform_(std::move(platform)), onUpdate_(std::move(onUpdate)) {}

void AppleAnalyzerSession::start(const std::string& language, const std::vector<std::string>& terms) {
    auto stream = std::make_shared<SpeechInputQueue>(queueCapacity);
    {
        // Set before the thread starts, because adopt releases the held-back audio into this
        // queue.
        std::lock_guard guard(lock_);
        continuation_ = stream;
    }
    std::stop_source task;
    // The session must be owned by a shared_ptr, or the weak pointer is empty and nothing runs.
    // Once locked, the pointer keeps the session alive until run returns.
    std::thread([weak = weak_from_this(), language, terms, stream, stop = task.get_token()] {
        if (auto self = weak.lock()) self->run(language, terms, stream, stop);
    }).detach();
    std::lock_guard guard(lock_);
    // stop() may have come before task_ was set and so found nothing to cancel; the request is
    // then made here.
    if (stopped_) task.request_stop();
    else task_ = task;
}

void AppleAnalyzerSession::feed(const std::vector<int16_t>& samples) {
    // Held through the conversion too, so chunks enter the queue in the order they were fed and
    // adopt cannot slip in between.
    std::lock_guard guard(lock_);
    if (stopped_) return;
    if (continuation_ && converter_ && analyzerFormat_) {
        if (auto converted = convert(samples, *converter_, *analyzerFormat_)) continuation_->append(std::move(*converted));
        return;
    }
    holdBack(samples);
}

void AppleAnalyzerSession::holdBack(const std::vector<int16_t>& samples) {
    // Call with the lock held. The size test keeps the subtraction below from wrapping. When full,
    // later audio is dropped and not the earliest: with room for 100 and 250 samples given, the
    // first 100 are kept.
    if (samples.empty() || pending_.size() >= pendingLimit) return;
    size_t taken = std::min(pendingLimit - pending_.size(), samples.size());
    pending_.insert(pending_.end(), samples.begin(), samples.begin() + static_cast<ptrdiff_t>(taken));
}

void AppleAnalyzerSession::run(const std::string& language, const std::vector<std::string>& terms,
                               std::shared_ptr<SpeechInputQueue> stream, std::stop_token stop) {
    auto locale = AppleTranscriber::resolveLocale(*platform_, language, stop);
    if (auto* failure = std::get_if<AppleFailure>(&locale)) return warnUnavailable(*failure);
    SpeechModule module{SpeechModuleKind::liveResults, std::get<SpeechLocale>(locale)};
    // Meanwhile a model download may run; the held-back audio keeps the first 10 seconds of speech.
    if (auto failure = AppleTranscriber::ensureAssets(*platform_, module, stop)) return warnUnavailable(*failure);
    // Held-back audio enters the queue here, before the analyzer exists, and waits there until
    // start takes the queue.
    if (!adopt(platform_->bestAvailableAudioFormat(module))) return;
    std::unique_ptr<SpeechAnalyzer> analyzer = platform_->makeAnalyzer(module);
    if (!analyzer) {
        appLog().log(LogLevel::warn, "live preview: Apple streaming recognition failed: the speech analyzer could not be made");
        return;
    }
    AppleTranscriber::apply(terms, *analyzer);

    // A source of its own, because the consumer has to end in two cases: when the session is
    // stopped, which the callback forwards, and when the analyzer fails to start.
    std::stop_source consuming;
    std::stop_callback forward(stop, [&] { consuming.request_stop(); });
    std::optional<SpeechFailure> streamFailure;
    // Results are read while start runs on this thread. The consumer's failure is read only after
    // the join, so it needs no lock.
    std::thread consumer([&] { streamFailure = consume(*analyzer, consuming.get_token()); });
    std::optional<SpeechFailure> failure = analyzer->start(stream);
    // Without this the join could wait for results of an analyzer that never started.
    if (failure) consuming.request_stop();
    consumer.join();
    // A failure to start outranks the one from the result stream.
    if (!failure) failure = streamFailure;
    if (failure && !failure->cancelled && !stop.stop_requested())
        appLog().log(LogLevel::warn, "live preview: Apple streaming recognition failed: " + failure->description);
    analyzer->cancelAndFinishNow();
}

bool AppleAnalyzerSession::adopt(const std::optional<SpeechAudioFormat>& format) {
    if (!format) {
        appLog().log(LogLevel::warn, "live preview: no audio format the Apple analyzer and the recorder both accept — "
                                     "streaming preview off for this recording");
        return false;
    }
    std::unique_ptr<SpeechAudioConverter> converter = platform_->makeConverter(*format);
    if (!converter) {
        appLog().log(LogLevel::warn, "live preview: cannot convert 16 kHz mono Int16 to " + format->description() +
                                         " — streaming preview off for this recording");
        return false;
    }
    std::lock_guard guard(lock_);
    // The converter was made without the lock, so a stop may have come meanwhile; storing it now
    // would undo what stop cleared.
    if (stopped_) return false;
    analyzerFormat_ = *format;
    converter_ = std::move(converter);
    // Released under the same lock that installs the converter, so the next feed cannot put newer
    // samples ahead of the held ones.
    std::vector<int16_t> held = std::exchange(pending_, {});
    if (!held.empty() && continuation_) {
        if (appLog().debugEnabled()) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%.1f", double(held.size()) / Recorder::sampleRate);
            appLog().log(LogLevel::debug, std::string("live preview: Apple analyzer ready, releasing ") + seconds +
                                              "s of held-back audio");
        }
        if (auto converted = convert(held, *converter_, *analyzerFormat_)) continuation_->append(std::move(*converted));
    }
    return true;
}

std::optional<SpeechAudioBuffer> AppleAnalyzerSession::convert(const std::vector<int16_t>& samples,
                                                               SpeechAudioConverter& converter, const SpeechAudioFormat& to) {
    // Scaled by the ratio of the rates, with 1024 frames to spare. From 16000 to 48000 Hz, 1600
    // samples give 4800 + 1024 = 5824.
    size_t capacity = static_cast<size_t>(to.sampleRate / Recorder::sampleRate * double(samples.size())) + 1024;
    bool given = false;
    SpeechAudioConverter::Output output = converter.convert(capacity, [&]() -> std::optional<std::vector<int16_t>> {
        // The samples are handed over once; a further request is told there is nothing now, which
        // is not the end of the stream. That is why inputRanDry counts as success below.
        if (std::exchange(given, true)) return std::nullopt;  // no data now
        return samples;
    });
    switch (output.status) {
    case SpeechAudioConverter::Status::haveData:
    case SpeechAudioConverter::Status::inputRanDry:
        // A short chunk may yield no frame yet, and an empty buffer is not queued.
        if (output.buffer.frames() >= 1) return std::move(output.buffer);
        return std::nullopt;
    case SpeechAudioConverter::Status::error:
        appLog().log(LogLevel::warn, "live preview: audio conversion failed: " + output.error.value_or("unknown"));
        return std::nullopt;
    case SpeechAudioConverter::Status::endOfStream: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<SpeechFailure> AppleAnalyzerSession::consume(SpeechAnalyzer& analyzer, std::stop_token stop) {
    std::vector<std::string> finals;
    std::string volatileText;
    return analyzer.results(
        [&](const SpeechResult& result) {
            if (result.isFinal) {
                if (!result.text.empty()) {
                    finals.push_back(result.text);
                    if (appLog().debugEnabled())
                        appLog().log(LogLevel::debug, "live preview: finalized " +
                                                          std::to_string(TranscriberText::characterCount(result.text)) + " chars");
                }
                // The final text replaces the provisional one; left in place, the same words would
                // show twice.
                volatileText.clear();
            } else {
                volatileText = result.text;
            }
            // With "Hello." final and "how are" provisional, the joined text is "Hello.", a
            // newline, "how are". The next provisional result replaces only the second piece.
            std::vector<std::string> pieces = finals;
            pieces.push_back(volatileText);
            std::string full = Transcriber::clean(joinedLines(pieces));
            // Nothing to show yet: no update is sent, but true keeps the results coming.
            if (full.empty()) return true;
            {
                std::lock_guard guard(lock_);
                if (stopped_) return false;
                ++updates_;
            }
            // Called after the lock is released, so the receiver may call feed or stop without
            // deadlock. An update that passed the check above can therefore still arrive while
            // stop runs.
            onUpdate_(LiveText::joined(Transcriber::clean(joinedLines(finals)), full));
            return true;
        },
        stop);
}

void AppleAnalyzerSession::stop() {
    std::shared_ptr<SpeechInputQueue> stream;
    std::optional<std::stop_source> task;
    int updates = 0;
    {
        std::lock_guard guard(lock_);
        // A second call does nothing, so the queue is finished and the end logged only once.
        if (stopped_) return;
        stopped_ = true;
        // Queue and task are taken out under the lock and ended after it, so neither call runs
        // with the lock held. An empty task means start has not stored it yet and will cancel it
        // itself.
        stream = std::exchange(continuation_, nullptr);
        task = std::exchange(task_, std::nullopt);
        converter_.reset();
        analyzerFormat_.reset();
        pending_.clear();
        updates = updates_;
    }
    if (stream) stream->finish();
    if (task) task->request_stop();
    if (appLog().debugEnabled())
        appLog().log(LogLevel::debug, "live preview: Apple streaming recognition ended after " + std::to_string(updates) + " updates");
}

}  // namespace varnoli
