#pragma once
#include "tebrin/Desktop/ui/DesignKit.h"
#include "tebrin/Dictation/Dictionary/ui/QuickRegisterPill.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QWidget>

#include <functional>
#include <optional>

namespace varnoli {

// A label in one of the palette's colours, drawn anew when the appearance changes.
class QuickRegisterLabel : public QLabel {
public:
    QuickRegisterLabel(const DynamicColor& color, const QFont& font, QWidget* parent = nullptr);
    void setColor(const DynamicColor& color);

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyColor();
    DynamicColor color_;
};

// A drawn key cap of the key hints; not on the accessibility bus.
class QuickRegisterKeyCap : public QWidget {
public:
    explicit QuickRegisterKeyCap(const QString& text, QWidget* parent = nullptr);
    std::vector<QuickRegisterRun> text;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A clickable text link (the dictionary link), underlined while the pointer is over it; a button
// on the accessibility bus.
class QuickRegisterLink : public QAbstractButton {
public:
    explicit QuickRegisterLink(const QString& title, QWidget* parent = nullptr);
    std::function<void()> onPress;
    bool hovering = false;
    static QFont font();
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

// A check box whose title wraps by word within its width, the box beside the first line; the
// whole of it takes the click.
class QuickRegisterCheckBox : public QCheckBox {
public:
    explicit QuickRegisterCheckBox(QWidget* parent = nullptr);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Where the title is drawn in a box `width` wide.
    QRect titleRect(int width) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& point) const override { return rect().contains(point); }

private:
    QSize indicator() const;
};

// A filled and outlined rounded rectangle: cards, the misheard box, the ground, the separator.
class QuickRegisterBox : public QWidget {
public:
    QuickRegisterBox(std::optional<DynamicColor> fill, std::optional<DynamicColor> line, double radius,
                     QWidget* parent = nullptr);
    std::optional<DynamicColor> fill, line;
    double radius = 0;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace varnoli
