#pragma once
#include <memory>

namespace varnoli {

// The play/pause media key, delivered to the desktop's media players.
class MediaKeys {
public:
    virtual ~MediaKeys() = default;
    // True when a player took the key.
    virtual bool sendPlayPause() = 0;
};

std::unique_ptr<MediaKeys> makeMprisMediaKeys();  // linux/MprisMediaKeys.cpp: MPRIS on the session bus

}  // namespace varnoli
