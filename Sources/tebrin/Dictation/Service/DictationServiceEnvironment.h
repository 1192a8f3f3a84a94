#pragma once
#include "tebrin/Dictation/Service/DictationRun.h"
#include "tebrin/Dictation/Service/DictationService.h"

#include <memory>

namespace varnoli {

class MainQueue;
class Recorder;
class SpeechRecognizer;

// The dictation service's neighbours in the running program: the dictation run with this build's
// recognisers and later stages, and, when there is a recorder, its live preview. Everything else
// keeps the service's own defaults.
DictationService::Environment standardDictationEnvironment(MainQueue& mainQueue, Recorder* recorder);

// Whether the account of the maker's dictation service is signed in (false before it is installed).
bool serverAccountSignedIn();

// One run as the service asks for it, with the replacement rules of its word dictionary.
DictationRun::Outcome runDictation(const DictationRunRequest& request,
                                   const DictationRun::Neighbours& with = DictationRun::standardNeighbours());

// The listening display over the live preview of the recorder's audio. There is no HUD yet: its
// calls are logged at debug level and the live recogniser alone runs.
std::unique_ptr<DictationPreviewPort> livePreviewPort(MainQueue& mainQueue, Recorder& recorder,
                                                      std::shared_ptr<SpeechRecognizer> platform);

}  // namespace varnoli
