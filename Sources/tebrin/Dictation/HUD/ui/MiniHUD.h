#pragma once
#include "tebrin/Dictation/HUD/HUDGeometry.h"
#include "tebrin/Dictation/HUD/ui/HUDAnimation.h"

#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <memory>
#include <vector>

class QScreen;

namespace varnoli {

namespace HUDPanelFactory {
class Panel;
}

// The small pill near the bottom of the screen whose 19 bars follow the microphone level while
// the user speaks, turn into a travelling light while the recording is processed, settle into a
// row of dashes and fade out. Delayed steps carry the generation they started with and do
// nothing once a newer show or hide raised it. Main thread only.
class MiniHUD {
public:
    enum class Phase { hidden, live, waiting, finishing };

    static constexpr int barCount = 19;
    static constexpr double width = 100, height = 26, cornerRadius = 13;
    // Bar i is centred at x = 14 + 4·i; its height for a level v is v·14 + 2.
    static double barCenterX(int index) { return 14 + 4 * index; }
    static double barHeight(double level) { return level * 14 + 2; }

    class BarsView : public QWidget {
    public:
        explicit BarsView(QWidget* parent);
        void push(const std::vector<float>& levels);
        void startWait(bool reduceMotion);
        void startFinish(bool reduceMotion);
        void reset();
        const std::array<double, barCount>& history() const { return history_; }
        // The bars as drawn now: heights and opacities, and the fill's opacity.
        const std::array<double, barCount>& heights() const { return heights_; }
        const std::array<double, barCount>& opacities() const { return opacities_; }
        double fillOpacity() const { return fillOpacity_; }

    protected:
        void paintEvent(QPaintEvent* event) override;

    private:
        enum class Mode { still, tween, wait, finish };
        void tick(double seconds);
        void begin(Mode mode);

        std::array<double, barCount> history_{};
        std::array<double, barCount> heights_{}, opacities_{};
        std::array<double, barCount> fromHeights_{}, toHeights_{}, fromOpacities_{}, toOpacities_{};
        double fillOpacity_ = 1, fromFill_ = 1;
        Mode mode_ = Mode::still;
        bool reduceMotion_ = false;
        HUDAnimation* ticker_;
        double now_ = 0;
    };

    MiniHUD();
    ~MiniHUD();
    MiniHUD(const MiniHUD&) = delete;
    MiniHUD& operator=(const MiniHUD&) = delete;

    void show();
    void finish();
    // Dismissing: hidden at once, pending steps dropped.
    void dismiss();

    Phase phase = Phase::hidden;
    int generation = 0;
    QScreen* demoScreen = nullptr;

    HUDPanelFactory::Panel* panel() const { return panel_.get(); }
    BarsView* bars() const { return bars_; }
    // The panel's frame while it is on screen (y-up points); none otherwise.
    std::optional<Rect> onScreenFrame() const;

private:
    void animateFrame(const Rect& to, double alpha, int milliseconds, bool easeIn, std::function<void()> done);
    void fadeOut(int noted);

    std::unique_ptr<HUDPanelFactory::Panel> panel_;
    BarsView* bars_ = nullptr;
    HUDAnimation* frameAnimation_ = nullptr;
    std::shared_ptr<MiniHUD*> self_;
};

}  // namespace varnoli
