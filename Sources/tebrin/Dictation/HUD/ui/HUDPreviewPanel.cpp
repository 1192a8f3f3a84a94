/*
 * Shows the listening panel filled with a sample sentence, so that an appearance can be seen
 * without a dictation. show() makes the panel once and update() does the rest: it rebuilds the
 * face when the scale changes, picks the screen, fits the text and sets the frame. When the user
 * drags or resizes the face, its callbacks lead to settle(), which reports the final frame through
 * onMoved or onResized.
 */
#include "tebrin/Dictation/HUD/ui/HUDPreviewPanel.h"

#include "tebrin/Desktop/ui/ScreenPlacement.h"
#include "tebrin/Dictation/HUD/ui/HUDContentView.h"
#include "tebrin/Dictation/HUD/ui/ListeningHUDLayout.h"
#include "tebrin/Dictation/HUD/ui/ListeningHUDView.h"
#include "tebrin/Dictation/HUD/ui/PreviewHUD.h"
#include "tebrin/Foundations/L10n.h"

#include <QScreen>
#include <QString>

#include <algorithm>

namespace varnoli {

using HUDGeometry::scaled;

HUDPreviewPanel::HUDPreviewPanel() : self_(std::make_shared<HUDPreviewPanel*>(this)) {}

// The face's callbacks reach this object through self_. Clearing the pointer also covers a
// callback that still holds the shared pointer while the object goes away.
HUDPreviewPanel::~HUDPreviewPanel() { *self_ = nullptr; }

bool HUDPreviewPanel::isVisible() const { return panel_ && panel_->isVisible(); }

void HUDPreviewPanel::show(const PreviewHUDGeometry::Appearance& appearance) {
    if (!panel_) {
        panel_.reset(HUDPanelFactory::makePanel({560, 86}, false));
        panel_->setObjectName("hudPreviewPanel");
        // The window system's name of the panel (it has no title bar to show it).
        panel_->setWindowTitle("Varnoli preview");
    }
    // Laid out before it comes to the front, so the starting size of 560 × 86 is not seen when a
    // screen is found.
    update(appearance);
    panel_->orderFrontRegardless();
}

void HUDPreviewPanel::makeFace(double scale) {
    auto* face = new ListeningHUDView(scale);
    // The device's name is asked for here and not in update(), so an update at the same scale does
    // not ask again.
    if (inputDeviceName) face->context.deviceName = inputDeviceName();
    face->applyContext();
    // The face keeps only a weak pointer, so its callbacks do nothing once this object is gone.
    std::weak_ptr<HUDPreviewPanel*> weak = self_;
    face->onDragEnded = [weak] {
        if (auto self = weak.lock(); self && *self) (*self)->settle(false);
    };
    face->onResizeEnded = [weak] {
        if (auto self = weak.lock(); self && *self) (*self)->settle(true);
    };
    content_ = face;
    // The old face is deleted later by the panel; content_ already points to the new one by then.
    panel_->setContentView(face);
    panel_->setCornerRadius(scaled(22, scale));
}

void HUDPreviewPanel::update(const PreviewHUDGeometry::Appearance& a) {
    // Before the first show() there is no panel, and the appearance is dropped, not kept for
    // later.
    if (!panel_) return;
    appearance_ = a;
    panel_->setHasShadow(a.style.shadow);
    const double s = a.scale;
    if (!content_ || content_->scale() != s) makeFace(s);
    content_->apply(PreviewHUDGeometry::Status{});  // recording

    const HUDPoint pointer = PreviewHUD::pointerLocation();
    QScreen* chosen = PreviewHUD::screen(a, pointer, std::nullopt);
    // Without a screen the panel keeps its former frame and text, though the shadow and the face
    // may already be new.
    if (!chosen) return;
    const Rect vf = ScreenPlacement::visibleFrame(*chosen);
    const HUDSize box = PreviewHUD::size(a, vf, PreviewHUD::Metrics{s});
    content_->limits.min = {scaled(240, s),
                            std::max(ListeningHUDLayout::minBoxHeight(s), ListeningHUDLayout::twoLineHeight(s))};
    // A visible area of 1920 × 1040 allows up to 1200 × 500; one of 1000 × 480 allows just its own
    // size.
    content_->limits.max = {std::min(vf.width, 1200.0), std::min(vf.height, 500.0)};

    // The sample sentence's tail that fits, every character settled.
    const double width = PreviewHUDGeometry::textWidth(box.width, s);
    content_->setLiveTextWidth(width);
    // UTF-32 holds one element per code point, so shown.size() below counts characters, not bytes:
    // three kana count as 3, though they take 9 bytes in UTF-8.
    const std::u32string sample = QString::fromStdString(L10n::localized("dictation.hud.sampleText")).toStdU32String();
    const std::u32string shown = PreviewHUD::fittedTail(sample, width, s, content_->trailer().has_value());
    content_->setText(QString::fromStdU32String(shown).toStdString(), int(shown.size()));

    panel_->setWindowOpacity(1);
    const HUDPoint origin = PreviewHUDGeometry::placedOrigin(a, box, vf, pointer, std::nullopt, s);
    ScreenPlacement::setFrame(*panel_, {origin.x, origin.y, box.width, box.height});
}

void HUDPreviewPanel::settle(bool resized) {
    if (!panel_) return;
    // The frame reported is the one after the panel has been kept on screen, not the one where the
    // user let go.
    const Rect frame = PreviewHUD::keepOnScreen(*panel_);
    // A resize reports the origin too, as pulling the left or bottom edge moves it. Without
    // onResized a resize reports nothing and does not pass for a move.
    if (resized) {
        if (onResized) onResized({frame.width, frame.height}, {frame.x, frame.y});
    } else if (onMoved) {
        onMoved({frame.x, frame.y});
    }
}

}  // namespace varnoli
