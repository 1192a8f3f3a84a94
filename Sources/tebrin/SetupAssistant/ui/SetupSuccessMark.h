#pragma once
#include <QPainterPath>
#include <QWidget>

#include <array>
#include <filesystem>
#include <memory>
#include <optional>

class QLabel;
class QVariantAnimation;

namespace varnoli {

class SoundPlayer;

// A check mark in a disc that pops in and draws its tick: small (18 x 18, brand disc, white tick)
// in confirmation lines, big (88 x 88, tint disc, ink tick) on the finish page.
class SetupSuccessMark : public QWidget {
public:
    enum class Kind { inlineMark, hero };
    // The pop-in curve: the disc's scale at the key times of its 0.42 s.
    struct Motion {
        static constexpr std::array<double, 4> scales{0.6, 1.08, 0.98, 1.0};
        static constexpr std::array<double, 4> keyTimes{0, 0.55, 0.8, 1};
        static constexpr double duration = 0.42, reducedDuration = 0.2;
        // At `t` seconds after the start: the disc's scale and opacity and how much of the tick
        // is drawn (0 to 1), with motion or reduced to a fade.
        struct Frame {
            double scale = 1, opacity = 1, strokeEnd = 1;
        };
        static Frame at(double t, bool reduced);
    };

    explicit SetupSuccessMark(Kind kind, QWidget* parent = nullptr);
    ~SetupSuccessMark() override;
    Kind kind() const { return kind_; }
    // Shows the mark: at once when not animated or not on screen, else popping in; a second call
    // restarts the animation.
    void show(bool animated);
    // Whether an animation runs (the mark is drawn from its frames then).
    bool isMoving() const { return moving_ != nullptr; }
    // The tick in the view's coordinates.
    QPainterPath checkPath() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kind kind_;
    QVariantAnimation* moving_ = nullptr;
    bool reduced_ = false;
};

// The cue "setup-success" among the program's sounds, found once; played from its start when the
// sounds setting is on, and nothing when it is missing.
namespace SetupSuccessSound {
std::optional<std::filesystem::path> cue();
void play(bool soundsOn);
// Where the cue plays; the sound server's output unless a test gives another player.
void usePlayer(std::shared_ptr<SoundPlayer> player);
}  // namespace SetupSuccessSound

// A confirmation line: a small success mark and a text, read as one static text.
class SuccessLine : public QWidget {
public:
    SuccessLine(const QString& text, double size, QWidget* parent = nullptr);
    SetupSuccessMark& mark() { return *mark_; }
    QLabel& text() { return *text_; }
    void setText(const QString& text);

private:
    SetupSuccessMark* mark_;
    QLabel* text_;
};

}  // namespace varnoli
