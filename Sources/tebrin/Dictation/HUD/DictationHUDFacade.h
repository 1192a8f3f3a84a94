#pragma once
#include "tebrin/Dictation/Service/Delivery.h"

#include <string>

namespace varnoli {

// What the application delegate asks of the dictation display: outcomes and notices on the
// message pill or the listening panel.
class DictationHUDFacade {
public:
    virtual ~DictationHUDFacade() = default;
    virtual void showMessage(const std::string& message, DictationDelivery::HUDTone tone, double seconds) = 0;
    // A flash of the program on the message pill, which leaves a dictation's display as it is.
    virtual void showFlash(const std::string& message, DictationDelivery::HUDTone tone, double seconds) = 0;
};

}  // namespace varnoli
