#pragma once
#include "tebrin/Desktop/ui/DesignKit.h"

#include <QFont>
#include <QLabel>
#include <QString>

#include <functional>
#include <optional>

namespace varnoli {

// A label of plain text, one line unless given more, that ends its text with "…" where it is given
// less room than the text needs. Its size hint is the whole text, which stays its accessible name
// and, while cut, its tooltip.
class HomeTailLabel : public QLabel {
public:
    HomeTailLabel(const QString& text, const QFont& font, QWidget* parent);
    void setText(const QString& text);  // hides QLabel::setText on purpose: every text is fitted
    const QString& fullText() const { return full_; }
    // Wraps the text at its width into at most this many lines, the last one cut with "…".
    void setLineLimit(int lines);
    // The lines its whole text takes at this width, at most its limit.
    int linesAt(int width) const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fit();
    QString full_;
    int lineLimit_ = 1;
    QString spokenName_;  // the accessible name fit() gave; one set by the window instead stands
};

// The home window's own drawn parts: buttons in four styles, the action tile with its first-use
// check, the band box and the root view, all in the home palette.
namespace HomeKit {
// The system font at a size in pixels, which may fall between two (13.5), and a weight.
QFont font(double size, QFont::Weight weight = QFont::Normal);
// A one-line label that shows its text as plain text, never as markup.
QLabel* plainLabel(const QString& text, const QFont& font, QWidget* parent);
// The colour the label draws its text in, also inside a button (whose labels would otherwise take
// the button's text colour).
void setTextColor(QLabel& label, const QColor& color);
// The same with a colour of both looks, resolved for the label now and again when the look changes;
// `on` is the widget whose look decides (the label's own when none).
void setTextColor(QLabel& label, const DynamicColor& color, const QWidget* on = nullptr);
}  // namespace HomeKit

class HomeButton : public DesignPressable {
public:
    enum class Style { bordered, filled, plain, text };
    HomeButton(const QString& title, Style style, bool chevron, std::function<void()> action, QWidget* parent = nullptr);

    Style style() const { return style_; }
    QLabel& label() { return *label_; }
    bool isOpen() const { return open_; }
    void setOpen(bool open);
    void hoverChanged() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyColors();
    Style style_;
    QLabel* label_;
    bool chevron_;
    bool open_ = false;
};

class HomeCheck : public QWidget {
public:
    explicit HomeCheck(QWidget* parent = nullptr);
    bool done = false;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class HomeTile : public DesignPressable {
public:
    // Its height with a one-line fact; each further line of the fact adds a line's height.
    static constexpr int tileHeight = 92;
    explicit HomeTile(std::function<void()> action, QWidget* parent = nullptr);
    // The key text (none: the no-key text), the name, the fact, and the first-use mark (none: no mark).
    void show(const std::optional<QString>& key, const QString& name, const QString& fact, std::optional<bool> done);
    // The height that shows its whole fact (two lines at most) at this width.
    int heightFor(int width) const;
    HomeTailLabel& keyLabel() { return *keyLabel_; }
    HomeTailLabel& nameLabel() { return *nameLabel_; }
    HomeTailLabel& factLabel() { return *factLabel_; }
    HomeCheck& check() { return *check_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    HomeTailLabel *keyLabel_, *nameLabel_, *factLabel_;
    HomeCheck* check_;
};

class HomeBandBox : public QWidget {
public:
    explicit HomeBandBox(QWidget* parent = nullptr);
    bool warm = false;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class HomeRootView : public QWidget {
public:
    explicit HomeRootView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace varnoli
