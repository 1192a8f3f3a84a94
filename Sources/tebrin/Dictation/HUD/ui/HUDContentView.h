#pragma once
#include "tebrin/Dictation/HUD/PreviewHUDGeometry.h"

#include <QImage>
#include <QWidget>

class QLabel;

namespace varnoli {

// The base content view of every HUD panel: a translucent backdrop with rounded corners, an
// optional solid plate and hairline border, and a default face of a status row (dot and status
// text) over up to two lines of text. Subclasses replace or hide the face and keep the rest.
class HUDContentView : public QWidget {
public:
    HUDContentView(PreviewHUDGeometry::Metrics metrics, PreviewHUDGeometry::Style style, QWidget* parent = nullptr);

    // The width the text may take in a panel `panelWidth` wide.
    virtual double textWidth(double panelWidth) const;
    // Nothing calls it: the backdrop keeps the style's own alpha.
    virtual void setBackgroundOpacity(double) {}

    // A (2r+1)-point square with rounded corners of radius r in black at `alpha`; only its centre
    // row and column stretch, so the corners keep radius r at any size.
    static QImage roundedMask(double radius, double alpha);

    const PreviewHUDGeometry::Metrics& metrics() const { return metrics_; }
    const PreviewHUDGeometry::Style& style() const { return style_; }
    double cornerRadius() const;  // the style's radius at this scale
    bool hasBorder() const { return style_.border; }
    bool hasBackdropPlate() const { return style_.background == PreviewHUDGeometry::Style::Background::solid; }
    double borderWidth() const;

    QLabel* dotLabel() const { return dotLabel_; }
    QLabel* statusLabel() const { return statusLabel_; }
    QLabel* textLabel() const { return textLabel_; }
    // The text label's preferred width (the resize steps set it).
    void setPreferredTextWidth(double width);

protected:
    void paintEvent(QPaintEvent* event) override;
    // Subclasses with a face of their own draw no HUD material under it.
    bool drawsMaterial = true;

private:
    QLabel* dotLabel_;
    QLabel* statusLabel_;
    QLabel* textLabel_;
    PreviewHUDGeometry::Metrics metrics_;
    PreviewHUDGeometry::Style style_;
};

// The one factory of HUD windows: frameless tool windows that stay on top and show without
// taking the keyboard or becoming the active window. Only a keyable panel (a sticky note) takes
// the keyboard, and only when clicked.
namespace HUDPanelFactory {

class Panel : public QWidget {
public:
    Panel(bool keyable);
    bool keyable() const { return keyable_; }
    // Always false: a HUD never becomes the application's main window.
    bool canBecomeMain() const { return false; }

    // The content view fills the panel; the window takes its rounded outline as its mask.
    void setContentView(QWidget* view);
    QWidget* contentView() const { return content_; }
    void setCornerRadius(double radius);
    void setIgnoresMouseEvents(bool ignores);
    bool ignoresMouseEvents() const;
    void setHasShadow(bool shadow) { shadow_ = shadow; }
    bool hasShadow() const { return shadow_; }
    // Shown in front without activating anything.
    void orderFrontRegardless();
    void orderOut();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyMask();
    bool keyable_;
    bool shadow_ = true;
    double cornerRadius_ = 0;
    QWidget* content_ = nullptr;
};

// A panel of `size` points, not shown.
Panel* makePanel(HUDSize size, bool keyable);
// The 100 × 26 pill of the mini HUD and the message: fully rounded ends, the HUD material with no
// face of its own, and no mouse events; its content view is where its parts go.
Panel* makePill(const char* objectName);

}  // namespace HUDPanelFactory
}  // namespace varnoli
