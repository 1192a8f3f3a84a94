#pragma once
#include "tebrin/Dictation/Common/HUDMessageTone.h"
#include "tebrin/Dictation/HUD/ListeningHUDContext.h"
#include "tebrin/Dictation/HUD/PreviewHUDGeometry.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QScreen;
class QTimer;
class QWidget;

namespace varnoli {

class ListeningHUDView;
namespace HUDPanelFactory {
class Panel;
}

// The listening panel of dictation: a floating panel that never takes the keyboard and shows the
// last two lines of the live transcript, a status line and cancel and stop buttons; after the
// recording the processing steps, a working note or a notice that dismisses itself. The user can
// drag it and resize it. Main thread only.
class PreviewHUD {
public:
    using Position = PreviewHUDGeometry::Position;
    using Style = PreviewHUDGeometry::Style;
    using Status = PreviewHUDGeometry::Status;
    using Metrics = PreviewHUDGeometry::Metrics;
    using Appearance = PreviewHUDGeometry::Appearance;

    PreviewHUD();
    ~PreviewHUD();
    PreviewHUD(const PreviewHUD&) = delete;
    PreviewHUD& operator=(const PreviewHUD&) = delete;

    // Placement helpers shared with the sticky notes and the appearance settings.
    static HUDPoint clamp(HUDPoint origin, HUDSize size, const Rect& rect) {
        return PreviewHUDGeometry::clamp(origin, size, rect);
    }
    // The screen for the appearance, pointer and caret (y-up points); none without screens.
    static QScreen* screen(const Appearance& appearance, HUDPoint cursor, const std::optional<Rect>& caret);
    // The desktop's screens in y-up points, and which of them is the main one.
    struct Screens {
        std::vector<PreviewHUDGeometry::Screen> screens;
        std::optional<size_t> main;
    };
    static Screens screens();
    static HUDSize size(const Appearance& appearance, const Rect& visibleFrame, const Metrics& metrics);
    // The pointer in y-up screen points.
    static HUDPoint pointerLocation();

    const Appearance& appearance() const { return appearance_; }
    void setAppearance(const Appearance& appearance);
    const ListeningHUDContext& context() const { return context_; }
    void setContext(const ListeningHUDContext& context);

    std::function<void()> onCancel, onStop;
    std::function<void(HUDPoint origin)> onMoved;
    std::function<void(HUDSize size, HUDPoint origin)> onResized;
    // The caret of the focused field (y-up points), for "near_caret"; none when not found.
    std::function<std::optional<Rect>()> caretProbe;

    void show();
    void update(const std::string& text, int settled);
    void showProcessing();
    void showWorking(const std::string& note);
    void showNotice(const std::string& text, HUDMessageTone tone, double seconds);
    // The statuses the dictation preview sets itself (formatting, translating).
    void applyStatus(const Status& status);
    void hide();

    bool isVisible() const;
    HUDPanelFactory::Panel* panel() const { return panel_.get(); }
    ListeningHUDView* content() const { return content_; }
    const Metrics& metrics() const { return metrics_; }
    const Status& status() const { return status_; }
    double textWidth() const { return textWidth_; }
    const std::string& currentText() const { return currentText_; }
    int currentSettled() const { return currentSettled_; }

    // The tail of a text that fits two lines of `width` with the listening attributes at `scale`,
    // with or without the recording dot after it (exposed for the benchmark and the tests).
    static std::u32string fittedTail(const std::u32string& text, double width, double scale, bool trailer);

    // Re-renders the tail of the current text into the face.
    void renderTail();

    // Pulls a panel back inside the visible frame of the screen it was left on (its own frame when
    // it is on none); returns its settled frame.
    static Rect keepOnScreen(QWidget& panel);

private:
    void ensurePanel();
    void applyAppearance();
    void place();
    void settleAfterMove();
    void settleAfterResize();
    void setTextWidthFromPanel(double panelWidth);
    void cancelNoticeDismissal();

    Appearance appearance_;
    ListeningHUDContext context_;
    Metrics metrics_;
    std::unique_ptr<HUDPanelFactory::Panel> panel_;
    ListeningHUDView* content_ = nullptr;  // owned by the panel
    double textWidth_ = 560;
    std::string currentText_;
    int currentSettled_ = 0;
    Status status_;
    std::unique_ptr<QTimer> warningDismiss_;
    std::shared_ptr<PreviewHUD*> self_;
};

}  // namespace varnoli
