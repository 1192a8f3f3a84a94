#pragma once
#include "tebrin/Desktop/ui/DesignKit.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace varnoli {

class FittingLabel;
class SymbolImage;

// Small drawn pictures of what a page is about, each one image to assistive technologies.
namespace OnboardingFigure {
// A dictated sample over the dark listening pill; with `store`, a copied tag in place of the caret.
QWidget* welcome(const QString& sample, bool store);
// A miniature of the way this program types into others, with its row and a mark of whether it
// can (`state`). A mark, not a switch: nothing here can be switched, and a drawn switch invites a
// click that does nothing.
QWidget* accessibility(SymbolImage* state);
// The program's icon at that size, or a brand-coloured square when it runs uninstalled.
QWidget* varnoliIcon(int size);
}  // namespace OnboardingFigure

// One of the bundled symbols, tinted for the look of the window it is in; nothing when the
// symbol is missing.
class SymbolImage : public QWidget {
public:
    SymbolImage(QString name, int size, DynamicColor color, QWidget* parent = nullptr);
    void setSymbol(QString name, DynamicColor color);
    const QString& name() const { return name_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
    int size_;
    DynamicColor color_;
};

// The microphone page's picture. This desktop asks no permission to record, so it shows what is
// true here in place of a permission question: the microphone a recording would use, by the name
// the sound server gives it, or that none answers.
class MicrophoneFigure : public QWidget {
public:
    explicit MicrophoneFigure(QWidget* parent = nullptr);
    // The answering microphone's name; none: no microphone answers.
    void setMicrophone(const std::optional<QString>& name);
    const FittingLabel& title() const { return *title_; }
    const FittingLabel& caption() const { return *caption_; }

private:
    QWidget* card_;
    FittingLabel* title_;
    FittingLabel* caption_;
};

// The dark listening pill of the welcome figure: eight white bars, 92 x 26.
class WaveformPill : public QWidget {
public:
    explicit WaveformPill(QWidget* parent = nullptr);
    static constexpr int heights[8] = {6, 11, 16, 10, 14, 7, 12, 5};

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Makes a figure clickable: while it has an action, is enabled and shown, every click inside goes
// to the control (never to a part of the figure) and a release inside runs the action; a release
// outside cancels.
class OnboardingFigureControl : public QWidget {
public:
    explicit OnboardingFigureControl(QWidget* figure, QWidget* parent = nullptr);
    QWidget& figure() { return *figure_; }
    void setAction(std::function<void()> action);
    bool hasAction() const { return bool(action_); }
    bool pressedInside() const { return pressedInside_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyRouting();
    QWidget* figure_;
    std::function<void()> action_;
    bool pressedInside_ = false;
};

}  // namespace varnoli
