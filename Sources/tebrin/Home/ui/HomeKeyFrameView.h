#pragma once
#include "tebrin/Home/HomeVoiceKey.h"

#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace varnoli {

// The voice key drawn as violet key caps in a 180 x 112 area: one big cap, or a row of smaller
// ones; pressed with a halo while `isDown`, with an optional badge. One image to assistive
// technologies, named by the key.
//
// The caps' glow, lips and halo reach beyond the frame the owner lays the figure out in, and a
// widget draws nothing outside itself: the view is the frame grown by `bleed` on every side, with
// the key area centred in it (setFrame).
class HomeKeyFrameView : public QWidget {
public:
    static constexpr double areaWidth = 180, areaHeight = 112;
    // How far the drawing reaches past a cap: its lip 4 below, the glow's 10 lower and its blur's
    // 11 around (the halo's 16, 3 lower, stays inside), and a pixel of the blur's edge.
    static constexpr int bleed = 4 + 10 + 11 + 1;
    explicit HomeKeyFrameView(QWidget* parent = nullptr);
    // Lays the figure out in `frame` of its parent: the view covers the frame and the bleed around it.
    void setFrame(const QRect& frame);

    const HomeVoiceKey& key() const { return key_; }
    void setKey(const HomeVoiceKey& key);
    bool isDown() const { return down_; }
    void setDown(bool down);
    const std::optional<QString>& badge() const { return badge_; }
    void setBadge(const std::optional<QString>& badge);
    // How many times the figure was asked to redraw for a change.
    int redraws() const { return redraws_; }

    QSize sizeHint() const override { return {int(areaWidth) + 2 * bleed, int(areaHeight) + 2 * bleed}; }

    // The caps' frames for n faces in a key area.
    static std::vector<QRectF> capFrames(size_t n, const QRectF& area);
    static double capRadius(double width);
    // A legend's size: from the start size down in half points while wider than the limit and the
    // next size stays above 6.
    static double fittedSize(double start, double limit, const std::function<double(double size)>& widthAt);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void drawCap(QPainter& painter, const HomeVoiceKey::Face& face, const QRectF& frame, bool pressed);
    void drawHalo(QPainter& painter, const QRectF& frame);
    void drawEmpty(QPainter& painter);
    void drawBadge(QPainter& painter, const QRectF& area);
    void renewLabel();

    HomeVoiceKey key_;
    bool down_ = false;
    std::optional<QString> badge_;
    int redraws_ = 0;
};

// A key named inside a sentence as a small key chip.
namespace HomeInlineKey {
struct Piece {
    bool chip = false;  // a key chip showing `text`; else plain text
    QString text;
    bool operator==(const Piece&) const = default;
};
// The template with every "%@" replaced by a chip for the key, a thin space on each side of it.
std::vector<Piece> sentence(const QString& format, const QString& key);
// One line of the pieces: labels in the font and colour, chips sized for the font.
QWidget* line(const std::vector<Piece>& pieces, const QFont& font, const QColor& color, QWidget* parent);
}  // namespace HomeInlineKey

}  // namespace varnoli
