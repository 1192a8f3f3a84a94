#pragma once
#include "tebrin/Dictation/Insertion/Delivery.h"

#include <string>

namespace varnoli {

// What the application delegate asks of the dictation display: outcomes and notices on the
// message pill or the listening panel.
class DictationHUDHost {
public:
    virtual ~DictationHUDHost() = default;
    virtual void showMessage(const std::string& message, DictationDelivery::HUDTone tone, double seconds) = 0;
};

}  // namespace varnoli
