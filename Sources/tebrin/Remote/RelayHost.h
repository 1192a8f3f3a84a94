#pragma once
#include "tebrin/Remote/RelayChannel.h"

namespace varnoli {

class History;

class RelayHost {
public:
    virtual ~RelayHost() = default;
    virtual void applyConfig() = 0;
    virtual void stop() = 0;
};

// The relay channel to the remote machine, fed by the history store.
class RelayChannelHost final : public RelayHost {
public:
    explicit RelayChannelHost(History& history) : channel(history) {}
    void applyConfig() override { channel.applyConfig(); }
    void stop() override { channel.stop(); }
    RelayChannel channel;
};

}  // namespace varnoli
