#pragma once
#include "tebrin/Dictation/Common/HUDMessageTone.h"
#include "tebrin/Dictation/HUD/HUDGeometry.h"
#include "tebrin/Dictation/HUD/ui/HUDAnimation.h"

#include <QFont>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>


namespace varnoli {

namespace HUDPanelFactory {
class Panel;
}

// The animated check mark of a success message: the stroke unrolls with three fading trails and
// a spark riding along it.
class MiniHUDSuccessMark : public QWidget {
public:
    explicit MiniHUDSuccessMark(QWidget* parent);
    static QColor brandPurple() { return QColor(94, 79, 217); }
    void play();
    bool playing() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double time_ = 10;  // seconds into the animation; past its end: the finished check
    bool reduceMotion_ = false;
    HUDAnimation* animation_;
};

// A message styled as the pill draws it: an optional dim prefix ("ⓘ " for a warning), the text,
// the font and where a line too long for the pill is cut.
struct AttributedMessage {
    QString prefix, text;
    double prefixAlpha = 0.55, textAlpha = 0.92;
    QFont font;
    Qt::TextElideMode elide = Qt::ElideRight;
    QString whole() const { return prefix + text; }
    double width() const;  // the natural width in points
};

// The one-line message pill of the dictation tool: beside the mini HUD when that is on screen,
// otherwise at the bottom centre of the screen under the pointer; a success shows the check mark;
// a message with a duration fades out after it. Main thread only.
class MiniHUDMessage {
public:
    MiniHUDMessage();
    ~MiniHUDMessage();
    MiniHUDMessage(const MiniHUDMessage&) = delete;
    MiniHUDMessage& operator=(const MiniHUDMessage&) = delete;

    static AttributedMessage attributed(const std::string& text, HUDMessageTone tone);
    // The widths of a message as the pill draws it with the warning tone and the success tone.
    static double warningWidth(const std::string& message);
    static double successWidth(const std::string& message);
    // The pill's width for a text width D on a visible frame `visibleWidth` wide.
    static double pillWidth(double textWidth, HUDMessageTone tone, double visibleWidth);
    // The pill's origin (y-up) for a pill `height` tall, beside the mini HUD's frame when given.
    static HUDPoint pillOrigin(double width, const Rect& visibleFrame, const std::optional<Rect>& pill,
                               double height = 26);

    void show(const std::string& text, HUDMessageTone tone, std::optional<double> seconds, std::optional<Rect> pill);
    // Dismissing: hidden at once, a pending fade dropped.
    void dismiss();

    int generation = 0;
    HUDPanelFactory::Panel* panel() const { return panel_.get(); }
    bool isVisible() const;
    // The label's text as shown (prefix and text); "" without a label.
    std::string text() const;
    MiniHUDSuccessMark* mark() const { return mark_; }

private:
    class Label;
    std::unique_ptr<HUDPanelFactory::Panel> panel_;
    Label* label_ = nullptr;
    MiniHUDSuccessMark* mark_ = nullptr;
    HUDAnimation* fade_ = nullptr;
    std::shared_ptr<MiniHUDMessage*> self_;
};

}  // namespace varnoli
