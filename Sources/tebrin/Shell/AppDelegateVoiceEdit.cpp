#include "tebrin/Shell/AppDelegate.h"

#include "Platform/Clock.h"
#include "tebrin/Dictation/Dictionary/DictionaryLearning.h"
#include "tebrin/Dictation/Formatting/VoiceEditFlow.h"
#include "tebrin/Dictation/HUD/MiniHUDMessage.h"
#include "tebrin/Dictation/Insertion/TextInserter.h"
#include "tebrin/Dictation/Service/DictationSettings.h"
#include "tebrin/Foundations/L10n.h"

#include <QApplication>

namespace varnoli {

// Voice edit: the edit-selection key and a dictation key over a selection arm an edit whose
// instruction the dictation service records; the answer is typed through the same insertion as a
// dictation and reported on the dictation display.
void AppDelegate::startVoiceEdit() {
    auto learning = [this] { return dynamic_cast<DictionaryLearning*>(dictionaryLearning.get()); };
    voiceEdit = std::make_unique<VoiceEditFlow>(VoiceEditFlow::Environment{
        .accessibility = accessibility(),
        .pasteboard = *services_.pasteboard,
        .main = *services_.mainQueue,
        .frontmost = *services_.frontmost,
        .clock = *services_.clock,
        .readings = *readings,
        .insertionDesktop = [this]() -> TextInserter::Desktop& { return insertionDesktop(); },
        .keyboard = [this]() -> ModifierState& { return keyboard(); },
        .serviceIdle = [this] { return dictation->service().state == DictationService::State::idle; },
        .serviceRecording = [this] { return dictation->service().state == DictationService::State::recording; },
        .startInstruction = [this] { return dictation->controller().toggle(DictationMode::fast, true); },
        .finishInstruction = [this] { return dictation->service().stopAndTranscribe(RecordingStopReason::manual); },
        .markInstruction =
            [this](bool on) {
                dictation->controller().skipsNextHistoryRow = on;
                dictation->service().waitNoteAfterTranscript =
                    on ? std::optional<std::string>(L10n::localized("dictation.voiceEdit.editing")) : std::nullopt;
            },
        .correctionWatchActive = [learning] { return learning() && learning()->watch().isActive(); },
        .finishCorrectionWatch = [learning] { if (learning()) learning()->watch().finish(); },
        .clearCorrectionWatchOffer = [learning] { if (learning()) learning()->takeOffer(); },
        .enableChromiumAccessibility = [this](int pid) { enableChromiumAccessibility(pid); },
        .showMessage = [this](const std::string& message, DictationDelivery::HUDTone tone,
                              double seconds) { dictationHUD->showMessage(message, tone, seconds); },
        .flash = [this](const std::string& message, double seconds) { statusItemController().flash(message, seconds); },
        .alertSound = [] { QApplication::beep(); },
        .successPillWidth = [](const std::string& message) { return MiniHUDMessage::successWidth(message); },
        .addWordKey =
            [this] {
                return dictationSettings_ ? dictationSettings_->config().hotkeyAddWord : Config::current().hotkeyAddWord;
            },
        .ask = {},
        .pause = {},
    });
}

}  // namespace varnoli
