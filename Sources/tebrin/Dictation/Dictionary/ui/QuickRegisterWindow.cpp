// The window side of the Quick Register panel: its views, the floating panel and its view tree, the
// key hints, the source line, and where the panel goes and how tall it is.
#include "tebrin/Dictation/Dictionary/ui/QuickRegisterController.h"

#include "Platform/Compositor.h"
#include "tebrin/Desktop/WindowLevelRules.h"
#include "tebrin/Desktop/ui/AppWindow.h"
#include "tebrin/Desktop/ui/ScreenPlacement.h"
#include "tebrin/Dictation/Dictionary/ui/QuickRegisterFlowView.h"
#include "tebrin/Dictation/Dictionary/ui/QuickRegisterPalette.h"
#include "tebrin/Dictation/Dictionary/ui/QuickRegisterParts.h"
#include "tebrin/Dictation/Dictionary/ui/QuickRegisterWordsView.h"
#include "tebrin/Foundations/KeyNames.h"
#include "tebrin/Foundations/L10n.h"

#include <QCheckBox>
#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <unicode/reldatefmt.h>
#include <unicode/ureldatefmt.h>

#include <algorithm>
#include <cmath>

namespace varnoli {
namespace {

namespace Palette = QuickRegisterPalette;

QString qrText(const char* key, const std::vector<FormatArg>& args = {}) {
    return QString::fromStdString(L10n::localized(key, args));
}

QuickRegisterLabel* qrWrapping(double size, const DynamicColor& color) {
    auto* label = new QuickRegisterLabel(color, Palette::font(size));
    label->setWordWrap(true);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return label;
}

QuickRegisterPill* qrPill(const QString& title, const QFont& font, const DynamicColor& color, double radius,
                        QSizeF padding) {
    auto* pill = new QuickRegisterPill;
    pill->title = {{title, font, color}};
    pill->radius = radius;
    pill->padding = padding;
    pill->setAccessibleName(title);
    pill->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return pill;
}

QuickRegisterPill* qrNavButton(const char* glyph, const char* tip) {
    QuickRegisterPill* button = qrPill(QString::fromUtf8(glyph), Palette::font(9), Palette::ink(), 5, {10, 2});
    button->fixedSize = QSize(26, 21);
    button->setAccessibleName(qrText(tip));
    button->setToolTip(qrText(tip));
    return button;
}

// The spelling field's keys and input-method composition reach the controller before the field.
class QuickRegisterFieldKeys final : public QObject {
public:
    QuickRegisterFieldKeys(QObject* parent, std::function<bool(int, bool)> onKey, std::function<void(bool)> onComposing)
        : QObject(parent), onKey_(std::move(onKey)), onComposing_(std::move(onComposing)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::InputMethod)
            onComposing_(!static_cast<QInputMethodEvent*>(event)->preeditString().isEmpty());
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (onKey_(key->key(), key->modifiers().testFlag(Qt::ShiftModifier))) return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<bool(int, bool)> onKey_;
    std::function<void(bool)> onComposing_;
};

// The panel going away by any means, and a click that took the keyboard elsewhere.
class QuickRegisterPanelEvents final : public QObject {
public:
    QuickRegisterPanelEvents(QObject* parent, std::function<void()> onClose) : QObject(parent), onClose_(std::move(onClose)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close) onClose_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> onClose_;
};

QWidget* qrRow(std::vector<QWidget*> widgets, int spacing) {
    auto* widget = new QWidget;
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* child : widgets) layout->addWidget(child);
    return widget;
}

}  // namespace

void QuickRegisterController::makeViews() {
    QuickRegisterViews& v = views_;
    v.titleLabel = new QuickRegisterLabel(Palette::ink(), Palette::font(13, QFont::Bold));
    v.titleLabel->setText(qrText("dictation.quickRegister.title"));
    v.sourceLabel = new QuickRegisterLabel(Palette::muted(), Palette::font(12));
    v.sourceLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    v.olderButton = qrNavButton("▲", "dictation.quickRegister.older");
    v.newerButton = qrNavButton("▼", "dictation.quickRegister.newer");
    v.dictionaryLink = new QuickRegisterLink(qrText("dictation.quickRegister.openDictionary"));
    v.wordsCard = new QuickRegisterBox(Palette::card(), Palette::cardLine(), 8);
    v.misheardBox = new QuickRegisterBox(Palette::tag(), Palette::cardLine(), 5);
    v.words = new QuickRegisterWordsView;
    v.wordsScroll = new QScrollArea;
    v.wordsScroll->setObjectName("quickRegisterWordsScroll");
    v.wordsScroll->setWidget(v.words);
    v.wordsScroll->setWidgetResizable(false);
    v.wordsScroll->setFrameShape(QFrame::NoFrame);
    v.wordsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    v.wordsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    v.wordsScroll->viewport()->setAutoFillBackground(false);
    v.wordsScroll->setStyleSheet("QScrollArea { background: transparent; }");
    v.wordsScroll->setFixedSize(stripWidth, 28);
    v.hintLabel = qrWrapping(11.5, Palette::muted());
    v.misheardLabel = new QuickRegisterLabel(Palette::muted(), Palette::font(14, QFont::DemiBold));
    v.field = new QLineEdit;
    v.registerButton = qrPill(qrText("dictation.voiceEdit.register.confirm") + " ↩", Palette::font(13, QFont::Medium),
                            Palette::selectionInk(), 6, {12, 4});
    v.registerButton->filled = Palette::selection();
    v.registerButton->setAccessibleName(qrText("dictation.voiceEdit.register.confirm"));
    v.candidateFlow = new QuickRegisterFlowView;
    v.candidateFlow->preferredWidth = columnWidth;
    v.afterLabel = qrWrapping(12, Palette::muted());
    v.warnLabel = qrWrapping(11.5, Palette::warn());
    v.optIn = new QuickRegisterCheckBox;
    v.keyFlow = new QuickRegisterFlowView;
    v.keyFlow->preferredWidth = columnWidth;
    v.keyFlow->spacing = {14, 5};
    v.body = new QWidget;
    v.doneRow = new QWidget;
    v.doneLabel = qrWrapping(13, Palette::ink());
    v.doneLabel->setMaximumWidth(412);
    v.undoButton = qrPill(qrText("dictation.quickRegister.undo"), Palette::font(13), Palette::ink(), 6, {12, 4});
    v.keyFlow->setViews(keyHints());
}

std::vector<QWidget*> QuickRegisterController::keyHints() const {
    // Keys named as everywhere on this desktop: "Shift+→", not a shift glyph.
    const std::pair<std::string, const char*> hints[] = {
        {"←→", "dictation.quickRegister.keys.pick"},
        {KeyNames::modifiers(KeyNames::shift) + "→", "dictation.quickRegister.keys.join"},
        {KeyNames::key(48), "dictation.quickRegister.keys.candidates"},
        {"↑↓", "dictation.quickRegister.keys.history"},
        {KeyNames::key(53), "dictation.quickRegister.keys.close"},
    };
    std::vector<QWidget*> views;
    for (const auto& [cap, key] : hints) {
        auto* label = new QuickRegisterLabel(Palette::muted(), Palette::font(11));
        label->setText(qrText(key));
        QWidget* hint = qrRow({new QuickRegisterKeyCap(QString::fromStdString(cap)), label}, 5);
        static_cast<QHBoxLayout*>(hint->layout())->setAlignment(Qt::AlignVCenter);
        views.push_back(hint);
    }
    return views;
}

double QuickRegisterController::tallestHint() const {
    const QFontMetricsF metrics(Palette::font(11.5));
    double tallest = 0;
    for (const QString& text : {qrText("dictation.quickRegister.hint.pick"), qrText("dictation.quickRegister.hint.fieldFix"),
                                qrText("dictation.quickRegister.hint.suspect", {"改修作業"})}) {
        const QRectF bounds = metrics.boundingRect(QRectF(0, 0, columnWidth, 1e6), Qt::TextWordWrap, text);
        tallest = std::max(tallest, std::ceil(bounds.height()));
    }
    return tallest;
}

void QuickRegisterController::build() {
    auto* panel = new AppPanel;
    panel->setObjectName("quickRegisterPanel");
    panel->setWindowTitle(qrText("dictation.quickRegister.title"));
    AppWindowChrome::applyTranslucentPanelStyle(*panel, floatingWindowLevel);
    panel->setFixedWidth(panelWidth);
    panel->onResignKey = weakly([](QuickRegisterController& self) {
        if (!self.window_ || !self.window_->isVisible() || self.closed_) return;
        self.parksOnClose_ = true;
        self.close();
    });
    panel->onEscape = [weak = std::weak_ptr<QuickRegisterController*>(self_)] {
        auto self = weak.lock();
        if (!self || !*self || (*self)->composing_) return false;
        (*self)->closeGivingFocusBack();
        return true;
    };
    panel->installEventFilter(new QuickRegisterPanelEvents(panel, weakly([](QuickRegisterController& self) { self.windowWillClose(); })));
    panel->setContentView(content_);
    // The panel's height is set from the content (and the screen), never forced by its minimum.
    panel->layout()->setSizeConstraint(QLayout::SetNoConstraint);
    content_->setMinimumSize(1, 1);
    window_ = panel;
}

QWidget* QuickRegisterController::makeContent() {
    QuickRegisterViews& v = views_;
    // Square without a compositor, where rounded corners would show black.
    auto* content = new QuickRegisterBox(Palette::ground(), std::nullopt, desktopComposites() ? 12 : 0);
    content->setObjectName("quickRegisterContent");

    QWidget* header = qrRow({v.titleLabel, v.sourceLabel}, 8);
    auto* headerLayout = static_cast<QHBoxLayout*>(header->layout());
    headerLayout->addStretch(1);
    headerLayout->addWidget(v.dictionaryLink);
    headerLayout->addSpacing(12);
    headerLayout->addWidget(v.olderButton);
    headerLayout->addSpacing(2 - 8);
    headerLayout->addWidget(v.newerButton);

    auto* cardLayout = new QVBoxLayout(v.wordsCard);
    cardLayout->setContentsMargins(8, 8, 8, 8);
    cardLayout->addWidget(v.wordsScroll);

    auto* misheardLayout = new QHBoxLayout(v.misheardBox);
    misheardLayout->setContentsMargins(8, 3, 8, 3);
    misheardLayout->addWidget(v.misheardLabel);
    v.misheardBox->setMaximumWidth(180);
    v.misheardBox->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    auto* arrow = new QuickRegisterLabel(Palette::muted(), Palette::font(14));
    arrow->setText("→");
    v.field->setPlaceholderText(qrText("dictation.quickRegister.placeholder"));
    v.field->setAccessibleName(qrText("dictation.quickRegister.placeholder"));
    v.field->setFont(Palette::font(14));
    QWidget* entry = qrRow({v.misheardBox, arrow, v.field, v.registerButton}, 8);

    v.hintLabel->setMinimumHeight(int(tallestHint()));
    v.candidateFlow->setMinimumHeight(22);
    v.afterLabel->setMinimumHeight(int(2 * std::ceil(QFontMetricsF(v.afterLabel->font()).lineSpacing())));
    auto* body = new QVBoxLayout(v.body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(6);
    for (QWidget* line : {static_cast<QWidget*>(v.wordsCard), static_cast<QWidget*>(v.hintLabel), entry,
                          static_cast<QWidget*>(v.candidateFlow), static_cast<QWidget*>(v.afterLabel),
                          static_cast<QWidget*>(v.warnLabel), static_cast<QWidget*>(v.optIn)}) {
        line->setFixedWidth(columnWidth);
        body->addWidget(line);
        if (line == v.hintLabel) body->addSpacing(10 - 6);
    }

    auto* done = new QHBoxLayout(v.doneRow);
    done->setContentsMargins(0, 0, 0, 0);
    done->setSpacing(10);
    done->addWidget(v.doneLabel, 1, Qt::AlignVCenter);
    done->addWidget(v.undoButton, 0, Qt::AlignVCenter);
    v.doneRow->setFixedWidth(columnWidth);
    v.doneRow->hide();

    auto* separator = new QuickRegisterBox(Palette::cardLine(), std::nullopt, 0);
    separator->setFixedSize(columnWidth, 1);

    auto* stack = new QVBoxLayout(content);
    stack->setSizeConstraint(QLayout::SetNoConstraint);
    stack->setContentsMargins(14, 12, 14, 10);
    stack->setSpacing(9);
    header->setFixedWidth(columnWidth);
    stack->addWidget(header);
    stack->addWidget(v.body);
    stack->addStretch(1);
    stack->addWidget(v.doneRow);
    stack->addStretch(1);
    stack->addWidget(separator);
    v.keyFlow->setFixedWidth(columnWidth);
    stack->addWidget(v.keyFlow);

    v.field->installEventFilter(new QuickRegisterFieldKeys(
        v.field, [weak = std::weak_ptr<QuickRegisterController*>(self_)](int key, bool shift) {
            auto self = weak.lock();
            return self && *self && (*self)->fieldKey(key, shift);
        },
        [weak = std::weak_ptr<QuickRegisterController*>(self_)](bool composing) {
            if (auto self = weak.lock(); self && *self) (*self)->composing_ = composing;
        }));
    return content;
}

std::string QuickRegisterController::relative(double date, double now) {
    const double seconds = std::min(date, now) - now;  // zero or negative: earlier than now
    const double magnitude = -seconds;
    struct Unit {
        double size;
        URelativeDateTimeUnit unit;
    };
    static const Unit units[] = {{365 * 86400.0, UDAT_REL_UNIT_YEAR}, {30 * 86400.0, UDAT_REL_UNIT_MONTH},
                                 {7 * 86400.0, UDAT_REL_UNIT_WEEK},  {86400.0, UDAT_REL_UNIT_DAY},
                                 {3600.0, UDAT_REL_UNIT_HOUR},      {60.0, UDAT_REL_UNIT_MINUTE}};
    Unit chosen{1, UDAT_REL_UNIT_SECOND};
    for (const Unit& unit : units)
        if (magnitude >= unit.size) {
            chosen = unit;
            break;
        }
    UErrorCode status = U_ZERO_ERROR;
    const std::string locale = L10n::currentLocale().identifier;
    URelativeDateTimeFormatter* formatter =
        ureldatefmt_open(locale.c_str(), nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, &status);
    if (U_FAILURE(status)) return {};
    UChar buffer[128];
    const double offset = -std::floor(magnitude / chosen.size);
    const int32_t length = ureldatefmt_formatNumeric(formatter, offset, chosen.unit, buffer, 128, &status);
    ureldatefmt_close(formatter);
    if (U_FAILURE(status)) return {};
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer), length).toStdString();
}

std::string QuickRegisterController::sourceText(double date, double now) {
    if (now - date < 60) return L10n::localized("dictation.quickRegister.source.justNow");
    return L10n::localized("dictation.quickRegister.source", {relative(date, now)});
}

void QuickRegisterController::place(std::optional<Rect> visibleFrame) {
    double h0 = 300;
    if (content_) {
        content_->layout()->activate();
        h0 = content_->layout()->totalHeightForWidth(panelWidth);
    }
    heightFloor_ = h0;
    std::optional<Rect> area = visibleFrame;
    if (!area)
        if (QScreen* screen = ScreenPlacement::screenUnderMouse()) area = ScreenPlacement::visibleFrame(*screen);
    if (!area) {
        window_->resize(panelWidth, int(h0));
        return;
    }
    const double height = std::min(area->height, h0);
    const double y = std::max(std::min(area->y + area->height - height, area->y + 96), area->y);
    const double x = area->x + area->width / 2 - panelWidth / 2.0;
    placedArea_ = *area;
    ScreenPlacement::setFrame(*window_, {std::round(x), std::round(y), panelWidth, height});
}

void QuickRegisterController::fitHeight() {
    if (!window_ || !content_) return;
    content_->layout()->activate();
    std::optional<Rect> area = placedArea_;
    if (!area && window_->screen()) area = ScreenPlacement::visibleFrame(*window_->screen());
    double wanted = std::max(double(content_->layout()->totalHeightForWidth(panelWidth)), heightFloor_);
    if (area) wanted = std::min(wanted, area->height);
    heightFloor_ = wanted;
    Rect frame = ScreenPlacement::frameOf(*window_);
    if (std::abs(wanted - frame.height) <= 0.5) return;
    double y = frame.y + frame.height - wanted;  // the top edge stays
    if (area) y = std::max(std::min(y, area->y + area->height - wanted), area->y);
    ScreenPlacement::setFrame(*window_, {frame.x, y, frame.width, wanted});
}

}  // namespace varnoli
