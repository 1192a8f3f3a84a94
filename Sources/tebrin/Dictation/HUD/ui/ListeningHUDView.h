#pragma once
#include "tebrin/Dictation/HUD/ListeningHUDContext.h"
#include "tebrin/Dictation/HUD/ui/HUDAnimation.h"
#include "tebrin/Dictation/HUD/ui/MovableHUDContentView.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QLabel;

namespace varnoli {

// A round button of the listening face: a white stop square or a translucent cancel cross.
class RoundButton : public QAbstractButton {
public:
    enum class Kind { cancel, stop };
    explicit RoundButton(Kind kind, QWidget* parent = nullptr);
    Kind kind() const { return kind_; }
    double side = 22;
    std::function<void(bool inside)> onHover;
    bool inside() const { return inside_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Kind kind_;
    bool inside_ = false;
};

// The capsule over a hovered button naming its action and key.
class KeyTag : public QWidget {
public:
    explicit KeyTag(QWidget* parent = nullptr);
    double scale = 1;
    void set(const std::string& text, const std::optional<std::string>& key);
    QString text() const;
    QString key() const;
    bool hasKeyBox() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* label_;
    QLabel* key_;
    bool keyShown_ = false;
};

// Two lines of live text drawn with the listening attributes: the settled part, the guess and the
// recording dot after the last word, each in its own colour (clear parts keep their place).
class LiveTextView : public QWidget {
public:
    LiveTextView(double scale, QWidget* parent);
    struct Look {
        QColor settled, guess;
        bool dot = false, dotClear = false;
        double alpha = 1;  // dimmed text is drawn at 0.45
    };
    void setText(const QString& text, int settled, const Look& look);
    // A cross-fade of the characters [from, to) from the other label's look to this one's.
    void fadeIn(int from, int to);
    const QString& text() const { return text_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double scale_;
    QString text_;
    int settled_ = 0;
    Look look_;
    int fadeFrom_ = 0, fadeTo_ = 0;
    double fadeProgress_ = 1;
    HUDAnimation* fade_ = nullptr;
};

// The face of the listening panel: on a dark smoke plate a mode line, up to two lines of live text
// (settled words sharp, the guess blurred, a glowing dot after the last word while recording), and
// at the bottom a cancel button, the status line and a stop button. Main thread only.
class ListeningHUDView : public MovableHUDContentView {
public:
    using Context = ListeningHUDContext;
    using Status = PreviewHUDGeometry::Status;

    explicit ListeningHUDView(double scale, QWidget* parent = nullptr);

    std::function<void()> onCancel, onStop;
    Context context;
    double scale() const { return scale_; }

    void applyContext();
    void apply(const Status& status);
    void setText(const std::string& text, int settled);
    // The recording dot's width after the text while recording; none otherwise.
    std::optional<double> trailer() const;
    double textWidth(double panelWidth) const override;
    void hover(RoundButton* button, bool inside);
    void cancelPressed();
    void stopPressed();
    // The preferred width of both text labels.
    void setLiveTextWidth(double width);

    struct Shown {
        std::string text;
        int settled = 0;
        std::string foot;
        std::optional<std::string> mode;
        bool cancelVisible = false, stopVisible = false, dimmed = false;
    };
    Shown shown() const;

    RoundButton* cancelButton() const { return cancelButton_; }
    RoundButton* stopButton() const { return stopButton_; }
    KeyTag* hoverTag() const { return hoverTag_; }
    LiveTextView* sharpLabel() const { return sharpLabel_; }
    LiveTextView* blurLabel() const { return blurLabel_; }
    QLabel* footLabel() const { return footLabel_; }
    QLabel* modeLabel() const { return modeLabel_; }

    // The glowing dot: g + d + p wide and d + 2p high (g, p, d scaled 6, 3, 14).
    static double orbWidth(double scale);
    static void drawOrb(QPainter& painter, const QPointF& origin, double scale);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutFace();
    void placeTag();

    double scale_;
    LiveTextView* sharpLabel_;
    LiveTextView* blurLabel_;
    QLabel* modeLabel_;
    QLabel* footLabel_;
    RoundButton* cancelButton_;
    RoundButton* stopButton_;
    KeyTag* hoverTag_;
    RoundButton* tagButton_ = nullptr;  // the button the tag stands over
    std::string shownText_;
    int shownSettled_ = 0;
    Status status_;
    bool dimmed_ = false;
    double liveTextWidth_ = 0;
};

}  // namespace varnoli
