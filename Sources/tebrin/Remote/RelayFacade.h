#pragma once
#include "tebrin/Remote/RelayChannel.h"

namespace varnoli {

class History;

// What the application delegate asks of the relay: follow the settings, and stop at quit.
class RelayFacade {
public:
    virtual ~RelayFacade() = default;
    virtual void applyConfig() = 0;
    virtual void stop() = 0;
};

// The relay channel to the remote machine, fed by the history store.
class RelayChannelFacade final : public RelayFacade {
public:
    explicit RelayChannelFacade(History& history) : channel(history) {}
    void applyConfig() override { channel.applyConfig(); }
    void stop() override { channel.stop(); }
    RelayChannel channel;
};

}  // namespace varnoli
