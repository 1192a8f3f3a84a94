#pragma once

namespace varnoli {

// The history popup and the clipboard-application conflict report that belongs to it.
class PopupFacade {
public:
    virtual ~PopupFacade() = default;
    virtual void show() = 0;
    virtual bool isVisible() = 0;
    virtual void closeForOtherWindow() = 0;
    virtual void warnAboutRunningPredecessors() = 0;
};

}  // namespace varnoli
