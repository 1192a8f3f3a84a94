#pragma once
#include "tebrin/Dictation/HUD/PreviewHUDGeometry.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace varnoli {

class ListeningHUDView;
namespace HUDPanelFactory {
class Panel;
}

// The appearance settings' live sample of the listening HUD: a real listening face showing the
// recording status, the microphone's name and a sample sentence, sized and placed by the HUD's own
// rules. The user drags and resizes it; the panel then reports where it settled. Nothing here hides
// it: the owner orders the panel out. Main thread only.
class HUDPreviewPanel {
public:
    HUDPreviewPanel();  // makes no window
    ~HUDPreviewPanel();
    HUDPreviewPanel(const HUDPreviewPanel&) = delete;
    HUDPreviewPanel& operator=(const HUDPreviewPanel&) = delete;

    // After a drag or a resize has ended and the panel was kept on its screen (y-up points).
    std::function<void(HUDPoint origin)> onMoved;
    std::function<void(HUDSize size, HUDPoint origin)> onResized;
    // The name of the microphone the face shows; none when unset or unknown.
    std::function<std::optional<std::string>()> inputDeviceName;

    // Makes the panel on first use, lays it out and orders it front without activating anything.
    void show(const PreviewHUDGeometry::Appearance& appearance);
    // Lays the panel out again for the appearance; nothing before the first show.
    void update(const PreviewHUDGeometry::Appearance& appearance);

    HUDPanelFactory::Panel* panel() const { return panel_.get(); }
    bool isVisible() const;
    ListeningHUDView* content() const { return content_; }
    const PreviewHUDGeometry::Appearance& appearance() const { return appearance_; }

private:
    void makeFace(double scale);
    void settle(bool resized);

    PreviewHUDGeometry::Appearance appearance_;
    std::unique_ptr<HUDPanelFactory::Panel> panel_;
    ListeningHUDView* content_ = nullptr;  // owned by the panel
    std::shared_ptr<HUDPreviewPanel*> self_;
};

}  // namespace varnoli
