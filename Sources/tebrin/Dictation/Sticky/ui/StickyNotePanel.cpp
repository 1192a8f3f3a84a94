/*
 * Shows one sticky note in a window of its own and turns clicks, drags and keys on it into state
 * changes and callbacks. The panel object holds the note's state; its face, the window's content
 * view, draws that state and reports back through the functions wireFace sets. A colour change
 * builds a new face, while opacity and pasteboard are handed to the present one, so what a face
 * needs is also kept in the panel. The face paints the text itself until a text view is needed, on
 * the pointer's entry or for a text too long, and then keeps that view. Window frames count y
 * upwards, the face's widgets downwards.
 */
#include "tebrin/Dictation/Sticky/ui/StickyNotePanel.h"

#include "Platform/Pasteboard.h"
#include "tebrin/Desktop/ui/ScreenPlacement.h"
#include "tebrin/Dictation/HUD/ui/ListeningHUDLayout.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/History/PasteboardWatcher.h"
#include "tebrin/Settings/HUDColor.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSequentialAnimationGroup>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace varnoli {
namespace {
using HUDGeometry::scaled;

// The size is cut to whole pixels, 14.9 to 14, and is at least 1, since QFont takes no pixel size
// of 0 or less.
QFont noteFont(double pixels, QFont::Weight weight = QFont::Normal) {
    QFont font;
    font.setPixelSize(std::max(1, int(pixels)));
    font.setWeight(weight);
    return font;
}

// `alpha` multiplies the colour's own: a colour of alpha 0.5 asked for at 0.6 comes out at 0.3.
// Only the product is clamped; the three channels must already lie between 0 and 1.
QColor noteColor(const RGBAColor& c, double alpha) {
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(std::clamp(c.alpha * alpha, 0.0, 1.0)));
}

// Measured once per scale: every note's face asks for it several times.
double smallLineHeight(double scale) {
    static std::map<double, double> heights;
    // A scale not seen before gets an entry of 0, and `added` says that it is still to be
    // measured. The map has no lock, so this stays on one thread.
    auto [height, added] = heights.try_emplace(scale);
    if (added) height->second = QFontMetricsF(noteFont(scaled(11, scale), QFont::Medium)).height();
    return height->second;
}

// The preset rows' titles.
std::string presetTitle(const std::string& preset) {
    if (preset == "standard") return L10n::localized("dictation.common.standard");
    if (preset == "black") return L10n::localized("dictation.hud.color.black");
    if (preset == "light") return L10n::localized("dictation.common.light");
    // Any other name ends here, "custom" and unknown ones alike.
    return L10n::localized("dictation.common.custom");
}

// The visible frame that bounds a note at `frame` (bottom-left coordinates): that of the first
// screen whose frame holds the note's centre, else the primary screen's, else the frame itself.
Rect noteArea(const Rect& frame) {
    QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary) return frame;
    // Screens are looked up with y downwards, so the centre is flipped by the primary screen's
    // height: a centre 200 above the bottom of a screen 1080 high is at 880.
    const QPointF centre(HUDGeometry::midX(frame), primary->geometry().height() - HUDGeometry::midY(frame));
    for (QScreen* screen : QGuiApplication::screens())
        if (QRectF(screen->geometry()).contains(centre)) return ScreenPlacement::visibleFrame(*screen);
    return ScreenPlacement::visibleFrame(*primary);
}

// LF, VT, FF and CR, then NEL and the Unicode line and paragraph separators.
bool isLineBreak(UChar32 c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

}  // namespace

// The two measured sizes become whole numbers: a font height of 13.4 gives a line of 14 (rounded
// up, so that no glyph is cut) and a button of 16 (1.2 times 13.4 is 16.08). fitHeightToText and
// the face both build their sizes from here, so the window's height and the rows inside it agree.
StickyNotePanel::Layout::Layout(const PreviewHUDGeometry::Metrics& metrics) {
    const double s = metrics.scale;
    const double h11 = smallLineHeight(s);
    margin = scaled(12, s);
    inset = scaled(24, s);
    gap = scaled(10, s);
    lineHeight = std::ceil(h11);
    buttonSize = std::round(1.2 * h11);
    buttonInset = scaled(12, s);
    buttonGap = scaled(8, s);
}

// Works on a copy of the settings, so the user's own HUD colours stay as they are. Custom colours
// win over the preset's name; without them the name is normalized and its look is used. Where
// neither gives a look, the colours of `config` remain.
PreviewHUDGeometry::Style StickyNotePanel::style(const std::string& preset, const std::optional<HUDColorLook>& custom,
                                                 const Config& config) {
    Config copy = config;
    std::optional<HUDColorLook> look = custom;
    if (custom) {
        copy.hudColorPreset = "custom";
    } else {
        copy.hudColorPreset = Config::normalizeHUDColorPreset(preset);
        look = HUDColorPreset::look(copy.hudColorPreset);
    }
    if (look) {
        copy.hudBackground = Config::normalizeHUDBackground(look->background);
        copy.hudBackgroundColor = Config::normalizeHUDColor(look->backgroundColor, "#000000");
        copy.hudTextColor = Config::normalizeHUDColor(look->textColor, "#FFFFFF");
        copy.hudBorderColor = Config::normalizeHUDColor(look->borderColor, "#FFFFFF");
    }
    PreviewHUDGeometry::Style result = PreviewHUDGeometry::Style::fromConfig(copy);
    // Set after fromConfig, so that neither the settings nor a look can give a note another corner
    // or a border.
    result.cornerRadius = 22;
    result.border = false;
    return result;
}

// Measures in a document of its own, with the font and the zero margin the text view has, so that
// the height found here is the one the view needs. The width is kept at 1 or more because a
// negative text width turns wrapping off in QTextDocument.
double StickyNotePanel::textHeight(const std::string& text, double width, double scale) {
    QTextDocument document;
    document.setDefaultFont(noteFont(scaled(15, scale)));
    document.setDocumentMargin(0);
    document.setPlainText(QString::fromStdString(text));
    document.setTextWidth(std::max(width, 1.0));
    return document.size().height();
}

double StickyNotePanel::lineHeight(double scale) { return QFontMetricsF(noteFont(scaled(15, scale))).height(); }

// Percentages are brought into range before use: a scale of 250 counts as 200 and gives 2.0, an
// opacity of -5 gives 0. rebuildContent reads config_, metrics_, backgroundOpacity_ and panel_, so
// these must be set by the time the body runs.
StickyNotePanel::StickyNotePanel(const StickyNote& note, const Rect& frame, const Config& config)
    : id(note.id), text(note.text), createdAt(note.createdAt), colorPreset(note.colorPreset),
      customColors(note.customColors), pinned(note.pinned), config_(config),
      metrics_{double(std::clamp<int64_t>(config.hudScalePercent, 70, 200)) / 100},
      backgroundOpacity_(double(std::clamp<int64_t>(config.stickyOpacityPercent, 0, 100)) / 100),
      panel_(HUDPanelFactory::makePanel({frame.width, frame.height}, true)) {
    panel_->setObjectName(windowIdentifier);
    panel_->setAccessibleName(QString::fromStdString(note.text));
    rebuildContent();
    applyLevel();
    setFrame(frame);
}

StickyNotePanel::~StickyNotePanel() = default;

// Puts a new face, made from the panel's present state, in the place of the old one. The labels,
// buttons and text view take their colours once, when they are made, which is why a new colour
// needs a new face. The new one begins without a text view, so a selection in the old one is gone.
void StickyNotePanel::rebuildContent() {
    auto* face = new ContentView(metrics_, style(colorPreset, customColors, config_), text, createdAt);
    face->backgroundOpacity = backgroundOpacity_;
    face->pasteboard = pasteboard_;
    const double s = metrics_.scale;
    const Rect area = noteArea(frame());
    face->limits.min = {scaled(240, s), ListeningHUDLayout::minBoxHeight(s)};
    // How far a resize can go: on an area of 1920 by 1040 the limit is 1200 by 500, on one of 1024
    // by 400 it is the area itself.
    face->limits.max = {std::min(area.width, 1200.0), std::min(area.height, 500.0)};
    QWidget* old = panel_->contentView();
    content_ = face;
    panel_->setCornerRadius(scaled(22, s));
    panel_->setHasShadow(style(colorPreset, customColors, config_).shadow);
    panel_->setContentView(face);
    // Deleted later, not now: a colour chosen in the old face's menu leads here through apply,
    // while the old face's own handler is still on the call stack.
    if (old) old->deleteLater();
    wireFace();
}

void StickyNotePanel::wireFace() {
    // The face lives inside the panel's window, which this object owns: `this` outlives it.
    content_->onDragEnded = [this] {
        if (onGeometryChanged) onGeometryChanged();
    };
    // A new width wraps the text anew, so the height is fitted first and the one report that
    // follows finds the final frame.
    content_->onResizeEnded = [this] {
        fitHeightToText();
        if (onGeometryChanged) onGeometryChanged();
    };
    content_->onCloseClicked = [this] {
        if (onCloseRequested) onCloseRequested();
    };
    content_->onColorChosen = [this](const std::string& preset) { apply(preset); };
    // The state and the window level change before the report, so a listener that reads `pinned`
    // gets the new value.
    content_->onPinToggled = [this] {
        pinned = !pinned;
        applyLevel();
        if (onAppearanceChanged) onAppearanceChanged();
    };
    // Asked each time a menu is made, so the face keeps no copy of the pin that could go stale.
    content_->isPinned = [this] { return pinned; };
}

// A kept-on-top note floats over other windows; any other stays at the normal level.
void StickyNotePanel::applyLevel() {
    // Changing a window flag hides a window that is showing, so its visibility is read first and
    // the window is brought back afterwards. A hidden note stays hidden.
    const bool shown = panel_->isVisible();
    panel_->setWindowFlag(Qt::WindowStaysOnTopHint, pinned);
    if (shown) panel_->orderFrontRegardless();
}

Rect StickyNotePanel::frame() const { return ScreenPlacement::frameOf(*panel_); }
void StickyNotePanel::setFrame(const Rect& frame) { ScreenPlacement::setFrame(*panel_, frame); }
bool StickyNotePanel::isVisible() const { return panel_->isVisible(); }
void StickyNotePanel::orderFrontRegardless() { panel_->orderFrontRegardless(); }
void StickyNotePanel::orderOut() { panel_->orderOut(); }

// Lets the face go while the window stays. content_ becomes null, which makes fitHeightToText do
// nothing and lets setPasteboard and setBackgroundOpacity only store their values.
void StickyNotePanel::detachContent() {
    if (QWidget* face = panel_->contentView()) {
        panel_->setContentView(nullptr);
        face->deleteLater();
    }
    content_ = nullptr;
}

// Kept here as well as in the face, because rebuildContent hands it to the next one. It is a plain
// pointer: the panel does not own the pasteboard, which must stay alive as long as a face can
// copy.
void StickyNotePanel::setPasteboard(Pasteboard* pasteboard) {
    pasteboard_ = pasteboard;
    if (content_) content_->pasteboard = pasteboard;
}

// Opacity is read at each paint, so a repaint is enough and the face with its selection stays. The
// clamped value is kept for the next face.
void StickyNotePanel::setBackgroundOpacity(double opacity) {
    backgroundOpacity_ = std::clamp(opacity, 0.0, 1.0);
    if (content_) {
        content_->backgroundOpacity = backgroundOpacity_;
        content_->update();
    }
}

// Gives the window the height its text needs at the present width. Above and below the text lies a
// band of margin, line and gap: with bands of 12 + 14 + 10 = 36, a text 54.4 high needs 126.4,
// rounded up to 127. An empty note still gets one line. What goes over the cap is left to the text
// view's scroll bar.
void StickyNotePanel::fitHeightToText() {
    if (!content_) return;
    const Layout layout(metrics_);
    const Rect now = frame();
    const double textHeightNow = textHeight(text, std::max(now.width - 2 * layout.inset, 1.0), metrics_.scale);
    // At most half the screen's visible height (a box's least height on a low screen); the top
    // edge stays, and a change under a point is none.
    const double cap = std::max(ListeningHUDLayout::minBoxHeight(metrics_.scale), std::floor(noteArea(now).height * 0.5));
    const double height = std::min(std::ceil(std::max(textHeightNow, lineHeight(metrics_.scale)) +
                                             2 * (layout.margin + layout.lineHeight + layout.gap)),
                                   cap);
    if (std::abs(height - now.height) < 1) return;
    // y is the bottom edge, so it moves to keep the top: a note at y 300 and 200 high has its top
    // at 500, and at a height of 127 it goes to y 373.
    setFrame({now.x, now.y + now.height - height, now.width, height});
}

void StickyNotePanel::apply(const std::string& preset) {
    // Custom colours win over the preset in style(), so a note that has them goes on even when the
    // name is the same: choosing that preset is how they are dropped.
    if (preset == colorPreset && !customColors) return;
    colorPreset = preset;
    customColors.reset();
    rebuildContent();
    if (onAppearanceChanged) onAppearanceChanged();
}

void StickyNotePanel::flashAndClose(std::function<void()> completion) {
    // Down to 0.1 and back to where it was, 0.14 seconds each way; then the note goes.
    const double was = panel_->windowOpacity();
    auto* flash = new QSequentialAnimationGroup(panel_.get());
    // No step has a start value, so each begins at the opacity the window has when its turn comes:
    // the second rises from the 0.1 the first ended at.
    for (double to : {0.1, was}) {
        auto* step = new QPropertyAnimation(panel_.get(), "windowOpacity", flash);
        step->setEndValue(to);
        step->setDuration(140);
        flash->addAnimation(step);
    }
    // The animation is a child of the window: if the window goes first, neither this nor
    // `completion` runs. `completion` comes last, when the note is hidden and its face let go, and
    // no member is used after it.
    QObject::connect(flash, &QAbstractAnimation::finished, panel_.get(), [this, completion = std::move(completion)] {
        orderOut();
        detachContent();
        if (completion) completion();
    });
    flash->start(QAbstractAnimation::DeleteWhenStopped);
}

// ---- The face ----

StickyNotePanel::ContentView::ContentView(PreviewHUDGeometry::Metrics metrics, PreviewHUDGeometry::Style style,
                                          const std::string& text, double createdAt)
    : MovableHUDContentView(metrics, style), noteText_(text) {
    // The base class's own labels are hidden below; the face has its own rows for the time and the
    // count.
    drawsMaterial = false;
    // Only the width is the user's to drag; the height follows from the text in fitHeightToText.
    resizableEdges = HUDDrag::Grip{HUDDrag::Grip::left | HUDDrag::Grip::right};
    dotLabel()->hide();
    statusLabel()->hide();
    textLabel()->hide();
    // The footer is quieter than the note's text and still readable on the note's ground (0.6 of
    // the text colour stands at about 7:1 on the standard black note).
    timestamp_ = makeLabel(0.6);
    timestamp_->setAlignment(Qt::AlignCenter);
    // createdAt is in seconds and Qt wants milliseconds: 1700000000.25 becomes 1700000000250.
    // Rounding keeps a floating-point remainder from losing a millisecond.
    const QDateTime created = QDateTime::fromMSecsSinceEpoch(int64_t(std::llround(createdAt * 1000)));
    timestamp_->setText(QLocale().toString(created, QLocale::ShortFormat));
    characters_ = makeLabel(0.6);
    characters_->setAlignment(Qt::AlignCenter);
    characters_->setText(QString::fromStdString(characterCount(text)));
    // Must come after both labels are made: layoutFace uses them without a null test, unlike the
    // parts that are made later.
    layoutFace();
}

StickyNotePanel::ContentView::~ContentView() = default;

// A text view per note is most of a note's making: a board of many notes at launch draws their
// text and makes the view only for the note the pointer comes over.
QPlainTextEdit* StickyNotePanel::ContentView::textView() {
    // At most one view per face, so callers can ask as often as they like.
    if (textView_) return textView_;
    const QColor textColor = noteColor(style().textColor, 1);
    textView_ = new QPlainTextEdit(this);
    textView_->setReadOnly(true);
    // After setReadOnly, which sets interaction flags of its own and would replace these.
    textView_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    textView_->setFrameShape(QFrame::NoFrame);
    textView_->setFont(noteFont(scaled(15, metrics().scale)));
    // No margin, as in textHeight and in the painted text, so the words do not move when the view
    // takes over.
    textView_->document()->setDocumentMargin(0);
    textView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textView_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    textView_->setContextMenuPolicy(Qt::NoContextMenu);
    textView_->viewport()->setCursor(Qt::ArrowCursor);
    textView_->setAccessibleName(QString::fromStdString(noteText_));
    QPalette palette = textView_->palette();
    // The view has no ground of its own; what paintEvent fills shows through at the note's
    // opacity.
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, textColor);
    textView_->setPalette(palette);
    textView_->viewport()->setAutoFillBackground(false);
    // Both are filtered because a scroll area splits its events: mouse and context menu events
    // come to the viewport, keys to the view itself.
    textView_->viewport()->installEventFilter(this);
    textView_->installEventFilter(this);

    textView_->setPlainText(QString::fromStdString(noteText_));
    layoutFace();
    // A child added to a parent that is already showing stays hidden until it is shown. The update
    // after it clears the painted text, which would otherwise stand behind the view's.
    if (isVisible()) textView_->show();
    update();
    return textView_;
}

// The place of the text, for the view and the painted text alike. With an inset of 24 and bands of
// 36, a face of 300 by 127 leaves 252 by 55. It is never less than 1 by 1, however small the face.
QRect StickyNotePanel::ContentView::textRect() const {
    const Layout l(metrics());
    const double v = l.margin + l.lineHeight + l.gap;
    return QRect(int(l.inset), int(v), int(std::max(width() - 2 * l.inset, 1.0)), int(std::max(height() - 2 * v, 1.0)));
}

// Laid out as the text view lays out a plain text: each line a paragraph, wrapped at words; kept
// until the width changes. Gives the text's height.
double StickyNotePanel::ContentView::layOutText(int width) {
    // The width is key enough, since a face's text and scale do not change during its life.
    if (laidOutWidth_ == width) return laidOutHeight_;
    laidOut_.clear();
    const QFont font = noteFont(scaled(15, metrics().scale));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    double y = 0;
    QString text = QString::fromStdString(noteText_);
    // The pair goes first: were the lone CR replaced before it, "a\r\nb" would become three
    // paragraphs, with an empty one in the middle.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        // Held by pointer because a QTextLayout cannot be copied or moved, which a growing vector
        // may need to do.
        auto& layout = *laidOut_.emplace_back(std::make_unique<QTextLayout>(paragraph, font));
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            // y runs on through all paragraphs, so every line's place is counted from the top of
            // the text and paintText can draw each layout from the same corner. An empty paragraph
            // still gives one line and so keeps its height.
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        layout.endLayout();
    }
    laidOutWidth_ = width;
    laidOutHeight_ = y;
    return y;
}

void StickyNotePanel::ContentView::paintText(QPainter& painter) {
    const QRect area = textRect();
    // A text longer than the note needs the text view's scroll bar: made once this paint is done.
    if (layOutText(area.width()) > area.height()) QTimer::singleShot(0, this, [this] { textView(); });
    painter.save();
    // Until the view is there, the clip keeps a long text out of the count row.
    painter.setClipRect(area);
    painter.setPen(noteColor(style().textColor, 1));
    for (const auto& layout : laidOut_) layout->draw(&painter, area.topLeft());
    painter.restore();
}

QLabel* StickyNotePanel::ContentView::makeLabel(double alpha) {
    auto* l = new QLabel(this);
    l->setFont(noteFont(scaled(11, metrics().scale), QFont::Medium));
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, noteColor(style().textColor, alpha));
    l->setPalette(p);
    return l;
}

// The hover buttons and the copied badge are made when first needed: a board of many notes at
// launch makes none of them.
void StickyNotePanel::ContentView::makeHoverButtons() {
    auto button = [this](const char* glyph, const char* name) {
        auto* b = new QPushButton(QString::fromUtf8(glyph), this);
        b->setFlat(true);
        // A click on a button must not take the keyboard from the note's text, where Ctrl+C and
        // Ctrl+W are caught.
        b->setFocusPolicy(Qt::NoFocus);
        QPalette p = b->palette();
        p.setColor(QPalette::ButtonText, noteColor(style().textColor, 0.6));
        b->setPalette(p);
        b->setAccessibleName(QString::fromStdString(L10n::localized(name)));
        return b;
    };
    // The two buttons are made together, so elsewhere a test of closeButton_ stands for both.
    closeButton_ = button("\u2715", "dictation.common.close");
    colorButton_ = button("\u25D0", "dictation.sticky.menu.colour");
    connect(closeButton_, &QPushButton::clicked, this, [this] {
        if (onCloseClicked) onCloseClicked();
    });
    connect(colorButton_, &QPushButton::clicked, this, [this] {
        QMenu menu;
        addPresetRows(menu);
        // exec returns only when the menu has closed, so a menu on the stack is enough here.
        menu.exec(colorButton_->mapToGlobal(QPoint(0, colorButton_->height())));
    });
    layoutFace();
}

void StickyNotePanel::ContentView::makeCopiedBadge() {
    copiedBadge_ = makeLabel(1);
    copiedBadge_->setText(QString::fromStdString(L10n::localized("dictation.sticky.copied")));
    // The label owns the effect. Fading goes through it because a child widget has no window
    // opacity of its own to animate.
    copiedBadge_->setGraphicsEffect(new QGraphicsOpacityEffect(copiedBadge_));
    badgeFade_ = new QTimer(this);
    badgeFade_->setSingleShot(true);
    connect(badgeFade_, &QTimer::timeout, this, [this] {
        auto* fade = new QPropertyAnimation(copiedBadge_->graphicsEffect(), "opacity", this);
        fade->setEndValue(0.0);
        fade->setDuration(250);
        connect(fade, &QAbstractAnimation::finished, copiedBadge_, [badge = copiedBadge_] { badge->hide(); });
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    });
    layoutFace();
}

// Places whatever exists at the moment. It runs on each resize and again after a late part is
// made, since that part would otherwise have no place until the next resize.
void StickyNotePanel::ContentView::layoutFace() {
    const Layout l(metrics());
    const double w = width(), h = height();
    // Qt's y grows downwards: the time row is at the top, the count at the bottom.
    if (textView_) textView_->setGeometry(textRect());
    timestamp_->setGeometry(int(l.inset), int(l.margin), int(std::max(w - 2 * l.inset, 1.0)), int(l.lineHeight));
    characters_->setGeometry(int(l.inset), int(h - l.margin - l.lineHeight), int(std::max(w - 2 * l.inset, 1.0)),
                             int(l.lineHeight));
    if (copiedBadge_) {
        // The width comes from the translated text; the badge then stands at the left end of the
        // count's row.
        copiedBadge_->adjustSize();
        copiedBadge_->setGeometry(int(l.inset), int(h - l.margin - l.lineHeight), copiedBadge_->width(), int(l.lineHeight));
    }
    if (closeButton_) {
        // Centres the buttons on the time row: a margin of 12, a line of 14 and a button of 16
        // give 12 + 7 - 8 = 11. On a face 300 wide with an inset of 12, the close button is at 272
        // and, with a gap of 8, the colour button at 248.
        const int buttonY = int(std::round(l.margin + l.lineHeight * 0.5 - l.buttonSize * 0.5));
        const int closeX = int(w - l.buttonInset - l.buttonSize);
        closeButton_->setGeometry(closeX, buttonY, int(l.buttonSize), int(l.buttonSize));
        colorButton_->setGeometry(int(closeX - l.buttonGap - l.buttonSize), buttonY, int(l.buttonSize), int(l.buttonSize));
    }
}

void StickyNotePanel::ContentView::resizeEvent(QResizeEvent* event) {
    MovableHUDContentView::resizeEvent(event);
    layoutFace();
}

// The ground comes first, then the text while there is no view, then the base class's part. The
// inner braces end each painter before the next begins, since a widget can have only one active
// painter at a time.
void StickyNotePanel::ContentView::paintEvent(QPaintEvent* event) {
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), cornerRadius(), cornerRadius());
        // The note's own background opacity; 0 leaves only its text, time, count and buttons.
        const double opacity = std::clamp(backgroundOpacity, 0.0, 1.0);
        // The opacity multiplies the ground's own alpha in both branches: 0.5 on a colour of alpha
        // 0.8 gives 0.4.
        if (hasBackdropPlate()) painter.fillPath(path, noteColor(style().backgroundColor, opacity));
        else {
            QColor smoke = ListeningHUDLayout::smoke();
            smoke.setAlphaF(float(smoke.alphaF() * opacity));
            painter.fillPath(path, smoke);
        }
    }
    if (!textView_) {
        QPainter painter(this);
        paintText(painter);
    }
    HUDContentView::paintEvent(event);
}

void StickyNotePanel::ContentView::enterEvent(QEnterEvent* event) {
    MovableHUDContentView::enterEvent(event);
    textView();
    if (!closeButton_) makeHoverButtons();
    closeButton_->show();
    colorButton_->show();
}

// The buttons go with the pointer, but the text view stays, and with it the selection and the
// scroll position.
void StickyNotePanel::ContentView::leaveEvent(QEvent* event) {
    MovableHUDContentView::leaveEvent(event);
    if (!closeButton_) return;
    closeButton_->hide();
    colorButton_->hide();
}

void StickyNotePanel::ContentView::keyPressEvent(QKeyEvent* event) {
    // Exactly Ctrl: with Shift or Alt held as well, the key goes on to the base class.
    if (event->modifiers() == Qt::ControlModifier && event->key() == Qt::Key_C) {
        copySelectionOrAll();
        flashCopied();
        return;
    }
    if (event->modifiers() == Qt::ControlModifier && event->key() == Qt::Key_W) {
        if (onCloseClicked) onCloseClicked();
        return;
    }
    MovableHUDContentView::keyPressEvent(event);
}

void StickyNotePanel::ContentView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = noteMenu(this);
    // popup returns while the menu is still open, so the menu lives on the heap and deletes itself
    // on closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// Takes from the text view the events that belong to the note; true means that the view never sees
// them. All else goes on to the base class.
bool StickyNotePanel::ContentView::eventFilter(QObject* watched, QEvent* event) {
    if (!textView_) return MovableHUDContentView::eventFilter(watched, event);
    if (watched == textView_ && event->type() == QEvent::ShortcutOverride) {
        // Ctrl+C and Ctrl+W are the note's, not the text view's.
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() == Qt::ControlModifier && (key->key() == Qt::Key_C || key->key() == Qt::Key_W)) {
            // Accepting the override makes Qt send the key as an ordinary key press, which the
            // next branch takes, and not as a shortcut of the application.
            event->accept();
            return true;
        }
    }
    if (watched == textView_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() == Qt::ControlModifier && (key->key() == Qt::Key_C || key->key() == Qt::Key_W)) {
            keyPressEvent(key);
            return true;
        }
    }
    if (watched == textView_->viewport() && event->type() == QEvent::ContextMenu) {
        contextMenuEvent(static_cast<QContextMenuEvent*>(event));
        return true;
    }
    if (watched == textView_->viewport() && event->type() == QEvent::MouseButtonPress) {
        // A single click drags the note (or resizes it at an edge); double clicks and Shift-clicks select.
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Shift-clicks pass on to the view to extend a selection; a double click arrives as
        // another event type and so passes too.
        if (mouse->button() == Qt::LeftButton && !(mouse->modifiers() & Qt::ShiftModifier)) {
            textView_->setFocus(Qt::MouseFocusReason);
            // The point is mapped from the viewport to the face, because edges and drags are
            // reckoned in the face's coordinates. The view does not get the press and so starts no
            // selection.
            press(textView_->viewport()->mapTo(this, mouse->position().toPoint()), mouse->globalPosition().toPoint());
            return true;
        }
    }
    return MovableHUDContentView::eventFilter(watched, event);
}

void StickyNotePanel::ContentView::writeToPasteboard(const std::string& text) {
    if (!pasteboard) return;
    pasteboard->write({PasteboardItem{{{pasteboard_type::utf8PlainText, text}}}});
    PasteboardWatcher::noteOwnWrite(*pasteboard, PasteboardWatcher::OwnWrite::copy);
}

// Copies the selected part, or the whole note when nothing is selected or there is no view. The
// part is cut from the note's own string, since the cursor's selectedText has U+2029 where the
// lines break. In "one two", a selection from 4 to 7 gives "two".
std::string StickyNotePanel::ContentView::copySelectionOrAll() {
    if (!textView_) {
        writeToPasteboard(noteText_);
        return noteText_;
    }
    const QTextCursor cursor = textView_->textCursor();
    const QString all = QString::fromStdString(noteText_);
    std::string copied = noteText_;
    if (cursor.selectionEnd() - cursor.selectionStart() >= 1 && cursor.selectionEnd() <= all.size())
        copied = all.mid(cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()).toStdString();
    writeToPasteboard(copied);
    return copied;
}

void StickyNotePanel::ContentView::copyAll() { writeToPasteboard(noteText_); }

void StickyNotePanel::ContentView::flashCopied() {
    if (!copiedBadge_) makeCopiedBadge();
    badgeFade_->stop();
    // The last fade left the effect at 0, so without this a second flash would show nothing.
    static_cast<QGraphicsOpacityEffect*>(copiedBadge_->graphicsEffect())->setOpacity(1);
    copiedBadge_->show();
    copiedBadge_->raise();
    // Shown for 900 ms, then faded over 250. Another copy within the 900 starts them again.
    badgeFade_->start(900);
}

void StickyNotePanel::ContentView::addPresetRows(QMenu& menu) {
    for (const auto& [preset, look] : HUDColorPreset::looks()) {
        QAction* row = menu.addAction(QString::fromStdString(presetTitle(preset)));
        // The name is copied into the handler, which runs long after the loop's own variables are
        // gone.
        connect(row, &QAction::triggered, this, [this, name = preset] {
            if (onColorChosen) onColorChosen(name);
        });
    }
}

// The caller shows the menu and sees to its end. Its rows read the callbacks when they are chosen,
// not when the menu is made.
QMenu* StickyNotePanel::ContentView::noteMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    QMenu* colours = menu->addMenu(QString::fromStdString(L10n::localized("dictation.sticky.menu.colour")));
    addPresetRows(*colours);
    QAction* keepOnTop = menu->addAction(QString::fromStdString(L10n::localized("dictation.sticky.menu.keepOnTop")));
    keepOnTop->setCheckable(true);
    keepOnTop->setChecked(isPinned && isPinned());
    connect(keepOnTop, &QAction::triggered, this, [this] {
        if (onPinToggled) onPinToggled();
    });
    // This row copies the whole note even when a part is selected; Ctrl+C is the way to copy only
    // the selection.
    connect(menu->addAction(QString::fromStdString(L10n::localized("dictation.common.copy"))), &QAction::triggered, this,
            [this] { copyAll(); });
    connect(menu->addAction(QString::fromStdString(L10n::localized("dictation.common.close"))), &QAction::triggered, this,
            [this] {
                if (onCloseClicked) onCloseClicked();
            });
    return menu;
}

// Counts characters as a reader sees them, not bytes or code points: an "e" with a combining
// accent is one. Line breaks are left out: "ab\r\ncd" has five clusters, CR LF being one of them,
// and counts as 4.
std::string StickyNotePanel::ContentView::characterCount(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), int64_t(text.size()), &status);
    // Made once (building ICU's rules is most of counting a note): notes are made on the main thread.
    static const std::unique_ptr<icu::BreakIterator> characters = [] {
        UErrorCode made = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> iterator(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), made));
        // Without an iterator the count stays 0 and the note is still made.
        return U_SUCCESS(made) ? std::move(iterator) : nullptr;
    }();
    int64_t count = 0;
    if (U_SUCCESS(status) && characters) {
        characters->setText(utext, status);
        for (int32_t start = characters->first(), end = characters->next(); end != icu::BreakIterator::DONE;
             start = end, end = characters->next()) {
            UChar32 first;
            // Over a UTF-8 text ICU's positions are byte offsets, so `start` can index the string
            // directly. Bytes that are not valid UTF-8 give a negative value, which is no line
            // break, and so are counted.
            U8_GET(reinterpret_cast<const uint8_t*>(text.data()), 0, start, int32_t(text.size()), first);
            if (!isLineBreak(first)) ++count;
        }
    }
    utext_close(utext);
    return L10n::localizedCount("dictation.sticky.characters", "dictation.sticky.characters.one", int64_t(count), {std::to_string(count)});
}

}  // namespace varnoli
