#pragma once
#include "tebrin/Desktop/ui/DesignKit.h"

#include <QFont>
#include <QLabel>
#include <QString>

#include <functional>
#include <optional>

namespace varnoli {

// A one-line label of plain text that ends its text with "…" where it is given less room than the
// text needs. Its size hint is the whole text, which stays its accessible name and, while cut,
// its tooltip.
class HomeTailLabel : public QLabel {
public:
    HomeTailLabel(const QString& text, const QFont& font, QWidget* parent);
    void setText(const QString& text);  // hides QLabel::setText on purpose: every text is fitted
    const QString& fullText() const { return full_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fit();
    QString full_;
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
    static constexpr int tileHeight = 92;
    explicit HomeTile(std::function<void()> action, QWidget* parent = nullptr);
    // The key text (none: the no-key text), the name, the fact, and the first-use mark (none: no mark).
    void show(const std::optional<QString>& key, const QString& name, const QString& fact, std::optional<bool> done);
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
