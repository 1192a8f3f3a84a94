/*
 * Lays out one row of a settings card: title and captions on the left, controls on the right or
 * below, and an optional full-width view underneath. SettingsCardRowLayout sends both size
 * questions and real geometry to SettingsCardRow::arrange, which either measures and restores what
 * it touched or applies the frames. Wrap widths travel as a property on the labels, written by
 * SettingsCards::wrap and read by viewSize. The row watches its captions and controls, and
 * relayouts when one is shown or hidden. SettingsCheckbox can also keep a switch in step with
 * itself.
 */
#include "tebrin/Settings/ui/SettingsCardRow.h"

#include "tebrin/Settings/SettingsFormRules.h"
#include "tebrin/Settings/ui/SettingsCards.h"
#include "tebrin/Settings/ui/SettingsPalette.h"

#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QAbstractSpinBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>

#include <algorithm>
#include <cmath>

namespace varnoli {
namespace {

// Serves as the width for the layout's size hint and whenever arrange is given a width of zero or
// less.
constexpr double kUnwrapped = 640;

// A control that shows a value and no title of its own: a screen reader would read its value, or
// nothing, where a user reads the row's title beside it.
bool untitledValue(const QWidget& widget) {
    // A text field whose parent is a combo box or spin box is that control's own editor. Counting
    // it would make one editable pop-up look like two controls, and nameTheValueControl would then
    // leave it unnamed.
    return widget.accessibleName().isEmpty() &&
           (qobject_cast<const QComboBox*>(&widget) || qobject_cast<const QSlider*>(&widget) ||
            qobject_cast<const QAbstractSpinBox*>(&widget) || qobject_cast<const QPlainTextEdit*>(&widget) ||
            (qobject_cast<const QLineEdit*>(&widget) && !qobject_cast<const QComboBox*>(widget.parentWidget()) &&
             !qobject_cast<const QAbstractSpinBox*>(widget.parentWidget())));
}

// The row's title names the one such control among its views (a pop-up, a slider with its end
// labels, a number field with its stepper and unit); a row of several leaves them as they are.
void nameTheValueControl(QLabel& title, const std::vector<QWidget*>& views) {
    std::vector<QWidget*> found;
    for (QWidget* view : views) {
        // The constructor passes the full-width view along even when the row has none, so null
        // entries are expected.
        if (!view) continue;
        if (untitledValue(*view)) found.push_back(view);
        for (QWidget* inside : view->findChildren<QWidget*>())
            if (untitledValue(*inside)) found.push_back(inside);
    }
    if (found.size() != 1) return;
    QString name = title.text().trimmed();
    if (name.endsWith(u':') || name.endsWith(u'：')) name.chop(1);  // a form's title ends in a colon
    // A pop-up is read by its value on this desktop and labelled by the title beside it.
    found.front()->setAccessibleName(name);
    title.setBuddy(found.front());
    // An editable pop-up's text field is a control of its own to a screen reader.
    if (auto* combo = qobject_cast<QComboBox*>(found.front()); combo && combo->lineEdit())
        combo->lineEdit()->setAccessibleName(name);
}  // the row width texts are laid out for before the row has one

// The size of a view given at most `maxWidth`: labels wrap at their wrap width, other views keep
// their preferred width and take the height that width needs.
QSize viewSize(QWidget* view, int maxWidth) {
    maxWidth = std::max(maxWidth, 1);
    if (auto* label = qobject_cast<QLabel*>(view); label && label->wordWrap() && label->pixmap().isNull()) {
        double wrap = SettingsCards::wrapWidth(label);
        int limit = wrap > 0 ? std::min(maxWidth, int(wrap)) : maxWidth;
        // The rectangle is tall enough that only the width limits the text. Two pixels are added
        // to the measured width, within the limit: text 120 wide under a limit of 300 gives 122.
        QRect bounds = label->fontMetrics().boundingRect(QRect(0, 0, limit, 100000), Qt::TextWordWrap, label->text());
        int width = std::min(limit, bounds.width() + 2);
        int height = label->heightForWidth(width);
        return {width, height > 0 ? height : bounds.height()};
    }
    if (SettingsCards::stackLayout(view) && SettingsCards::isCaptionLike(view)) {
        // A caption with its info buttons: as wide as its parts on one line, each caption at its
        // own wrap width (a wrapping label alone would ask for a narrow column of its own choice).
        QBoxLayout* stack = SettingsCards::stackLayout(view);
        auto parts = SettingsCards::arrangedSubviews(view);
        QMargins margins = stack->contentsMargins();
        // Margins, the gaps between parts and the parts' own widths add up: a caption of 200 and a
        // button of 16 with spacing 6 and no margins give 222, cut to maxWidth if that is less.
        int width = margins.left() + margins.right() + stack->spacing() * std::max(0, int(parts.size()) - 1);
        for (QWidget* part : parts) width += viewSize(part, maxWidth).width();
        width = std::min(maxWidth, width);
        int height = view->hasHeightForWidth() ? view->heightForWidth(width) : view->sizeHint().height();
        return {width, height};
    }
    // The largest of the preferred and the two minimum sizes is used, so a view is not laid out
    // below its minimum unless maxWidth forces it.
    QSize hint = view->sizeHint().expandedTo(view->minimumSizeHint()).expandedTo(view->minimumSize());
    int width = std::min(maxWidth, hint.width());
    int height = view->hasHeightForWidth() ? view->heightForWidth(width) : hint.height();
    return {width, height > 0 ? height : hint.height()};
}

}  // namespace

// --- the switch and the checkbox -------------------------------------------------------------

SettingsSwitch::SettingsSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SettingsSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The one-pixel inset leaves room for the smoothed edge, and a radius of half the height gives
    // round ends. In a widget of 38 by 22 the track is 20 high and the knob 16 wide, drawn at x 3
    // when off and at x 19 when on.
    QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    double radius = track.height() / 2;
    QColor on = SettingsPalette::accent(*this), off = SettingsPalette::separator(*this);
    // The separator colour is made 2.5 times as opaque for the off track, with a cap at full
    // opacity: 0.2 becomes 0.5, and 0.5 becomes 1.
    off.setAlphaF(std::min(1.f, off.alphaF() * 2.5f));
    QColor fill = isChecked() ? on : off;
    if (!isEnabled()) fill.setAlphaF(fill.alphaF() * 0.45f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, radius, radius);
    double knob = track.height() - 4;
    double x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    painter.setBrush(QColor(255, 255, 255, isEnabled() ? 255 : 200));
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}

SettingsCheckbox::SettingsCheckbox(const QString& title, QWidget* parent) : QCheckBox(title, parent) {
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        // Carries changes made on the checkbox, by code or by the user, over to the switch.
        // setChecked does not emit clicked, so this does not run mirrorChanged in turn.
        if (mirror_ && mirror_->isChecked() != on) mirror_->setChecked(on);
    });
}

SettingsSwitch* SettingsCheckbox::makeMirror() {
    // One checkbox has at most one mirror, and later calls return the same switch. It is created
    // without a parent, so the caller has to place it in a widget.
    if (mirror_) return mirror_;
    mirror_ = new SettingsSwitch;
    mirror_->setChecked(isChecked());
    mirror_->setEnabled(isEnabled());
    mirror_->setToolTip(toolTip());
    mirror_->setAccessibleName(text());
    connect(mirror_, &QAbstractButton::clicked, this, [this] { mirrorChanged(); });
    return mirror_;
}

void SettingsCheckbox::mirrorChanged() {
    // The switch has already toggled itself when this runs. After the checkbox takes over the
    // state, the switch reads it back, so both agree even if a toggled handler set the checkbox
    // differently. clicked is emitted by hand because setChecked emits only toggled, and listeners
    // of the checkbox wait for a user's click.
    setChecked(mirror_->isChecked());
    mirror_->setChecked(isChecked());
    emit clicked(isChecked());
}

void SettingsCheckbox::setTitle(const QString& title) {
    setText(title);
    if (mirror_) mirror_->setAccessibleName(title);
    if (onTitleChange) onTitleChange(title);
}

void SettingsCheckbox::changeEvent(QEvent* event) {
    QCheckBox::changeEvent(event);
    // Qt also sends this event when an ancestor is enabled or disabled, so the mirror follows the
    // checkbox's effective state wherever the mirror itself is placed.
    if (event->type() == QEvent::EnabledChange) {
        if (mirror_) mirror_->setEnabled(isEnabled());
        if (onEnabledChange) onEnabledChange(isEnabled());
    }
}

bool SettingsCheckbox::event(QEvent* event) {
    bool handled = QCheckBox::event(event);
    if (event->type() == QEvent::ToolTipChange && mirror_) mirror_->setToolTip(toolTip());
    return handled;
}

// --- the layout --------------------------------------------------------------------------------

SettingsCardRowLayout::SettingsCardRowLayout(SettingsCardRow& row) : QLayout(&row), row_(row) {
    setContentsMargins(0, 0, 0, 0);
}

QSize SettingsCardRowLayout::sizeHint() const { return {int(kUnwrapped), heightForWidth(int(kUnwrapped))}; }
QSize SettingsCardRowLayout::minimumSize() const { return {120, 0}; }
// Only measures: Qt may ask for widths the row never gets, so nothing may be moved here.
int SettingsCardRowLayout::heightForWidth(int width) const { return row_.arrange(width, false); }
void SettingsCardRowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    row_.arrange(rect.width(), true);
}

// --- the row -----------------------------------------------------------------------------------

SettingsCardRow::SettingsCardRow(const std::optional<QString>& title, std::vector<QWidget*> captions,
                                 std::vector<QWidget*> controls, QWidget* fullWidth, QWidget* parent)
    : QWidget(parent), captions_(std::move(captions)), controls_(std::move(controls)), fullWidth_(fullWidth) {
    if (title && !title->isEmpty()) {
        title_ = SettingsCards::titleLabel(*title);
        title_->setParent(this);
    }
    for (QWidget* caption : captions_) {
        caption->setParent(this);
        observe(caption);
    }
    // Sums the controls' preferred widths with gaps of 8. Controls of 28 and 28 come to 64 and
    // still count as narrow, while 30 and 30 come to 68 and do not. The pop-ups are restyled
    // first, because that changes their preferred width.
    int fitting = 0;
    for (QWidget* control : controls_) {
        SettingsCards::makeTrailingPopUps(control);
        control->setParent(this);
        fitting += (fitting ? 8 : 0) + control->sizeHint().width();
        narrowControls_ = fitting <= 64;
        observe(control);
    }
    if (title_) {
        std::vector<QWidget*> views = controls_;
        views.push_back(fullWidth_);
        nameTheValueControl(*title_, views);
    }
    if (fullWidth_) {
        fullWidth_->setParent(this);
        // A text field that its form gave a fixed width stretches across the row instead.
        if (qobject_cast<QLineEdit*>(fullWidth_)) {
            fullWidth_->setMinimumWidth(0);
            fullWidth_->setMaximumWidth(QWIDGETSIZE_MAX);
        }
    }
    auto* layout = new SettingsCardRowLayout(*this);
    setLayout(layout);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag a parent layout would not ask for a height that fits the width, and
    // wrapped captions could be cut off.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    arrange(int(kUnwrapped), false);
}

void SettingsCardRow::observe(QWidget* view) { view->installEventFilter(this); }

bool SettingsCardRow::eventFilter(QObject* watched, QEvent* event) {
    // These events report a view's own show or hide, even while the row is not on screen, so a row
    // on a closed page stays up to date.
    if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) {
        syncOwnVisibility();
        if (layout()) layout()->invalidate();
        updateGeometry();
    }
    return QWidget::eventFilter(watched, event);
}

void SettingsCardRow::syncOwnVisibility() {
    // A title or full-width view keeps the row in place whatever its controls and captions do.
    if (title_ || fullWidth_) return;
    std::vector<QWidget*> content = controls_;
    content.insert(content.end(), captions_.begin(), captions_.end());
    if (content.empty()) return;
    bool anyVisible = std::any_of(content.begin(), content.end(), [](QWidget* v) { return !SettingsCards::isHiddenFlag(v); });
    // The row shows itself again only if it was hidden here for lack of content; a row hidden from
    // outside stays hidden when a control reappears.
    if (anyVisible && hiddenForEmptiness_) {
        hiddenForEmptiness_ = false;
        show();
    } else if (!anyVisible && !SettingsCards::isHiddenFlag(this)) {
        hiddenForEmptiness_ = true;
        hide();
    }
}

bool SettingsCardRow::hasVisibleControls() const {
    return std::any_of(controls_.begin(), controls_.end(), [](QWidget* v) { return !SettingsCards::isHiddenFlag(v); });
}

int SettingsCardRow::controlsWidth() const {
    int width = 0, count = 0;
    for (QWidget* control : controls_) {
        if (SettingsCards::isHiddenFlag(control)) continue;
        // The gap of 8 goes only between visible controls: widths of 100 and 60 give 168. arrange
        // relies on this sum when it places the controls so that the last one ends at the right
        // margin.
        width += viewSize(control, QWIDGETSIZE_MAX).width() + (count++ ? 8 : 0);
    }
    return width;
}

int SettingsCardRow::controlsHeight() const {
    int height = 0;
    for (QWidget* control : controls_)
        if (!SettingsCards::isHiddenFlag(control)) height = std::max(height, viewSize(control, QWIDGETSIZE_MAX).height());
    return height;
}

double SettingsCardRow::titleMinimumWidth() const {
    if (!title_) return 0;
    std::vector<double> widths;
    for (const auto& word : titleWords(title_->text().toStdString()))
        widths.push_back(title_->fontMetrics().horizontalAdvance(QString::fromStdString(word)));
    // The qualifier is needed, since the member's name hides the free function that turns the word
    // widths into one minimum.
    return varnoli::titleMinimumWidth(widths);
}

// Returns the row's height for a width. With apply false it leaves frames, wrap widths and
// controlsBelow_ as they were; with apply true it stores the decision and moves the views. Both
// modes share the same arithmetic, so the measured height matches what is later drawn.
int SettingsCardRow::arrange(int width, bool apply) {
    const bool hasTitle = title_ != nullptr, anyControl = hasVisibleControls();
    const int kw = controlsWidth(), kh = controlsHeight();
    // A titled row decides afresh for any real width. Without one, an applied pass keeps its last
    // decision and a measuring pass assumes the controls stand beside the title.
    bool below = apply ? controlsBelow_ : false;
    if (hasTitle && width > 0) below = anyControl && controlsGoBelow(width, leadingIndent_, kw, titleMinimumWidth());
    if (apply && hasTitle && width > 0) controlsBelow_ = below;
    // Replaced only after the decision above, so that a row with no width yet does not store a
    // choice based on the default.
    if (width <= 0) width = int(kUnwrapped);

    // Wrap widths follow the row width; labels keep them for their own size hints.
    double taken = (!anyControl || below) ? 0 : kw + 12;
    // Visible controls beside the text cost their width plus a gap of 12, so controls 100 wide
    // take 112; controls below take nothing.
    RowWrapWidths wraps = rowWrapWidths(width, leadingIndent_, taken, hasTitle, narrowControls_);
    SettingsCards::WrapUndo measured;
    SettingsCards::WrapUndo* measuring = apply ? nullptr : &measured;
    if (title_) SettingsCards::wrap(title_, std::max(wraps.title, double(titleFloor_)) + 4, measuring);  // 4 points of slack
    for (QWidget* caption : captions_) SettingsCards::wrap(caption, std::max(wraps.caption, 40.0), measuring);

    // At width 640 with controls 100 wide and no icon, the text starts at 20, the right edge is
    // 620 and the controls start at 520. A title beside them may then be 488 wide instead of 600.
    const int x0 = 20 + int(leadingIndent_), right = width - 20, kLeft = right - kw;
    const bool beside = !below;
    QSize titleSize;
    if (title_) {
        int limit = right - x0;
        if (beside && anyControl) limit = std::min(limit, kLeft - 12 - x0);
        titleSize = viewSize(title_, limit);
    }
    const int captionTop = hasTitle ? 11 + titleSize.height() + 2 : 11;
    // At width 640 the first term gives 510, less than the 600 between the margins. Controls 100
    // wide beside the text lower it to 488. Narrow controls leave a caption under a title its full
    // limit, but a row without a title has its captions right beside the controls, so they make
    // way for any visible control.
    int captionLimit = std::min(int(0.85 * width - 34), right - x0);
    if (anyControl && (!hasTitle || (!narrowControls_ && beside))) captionLimit = std::min(captionLimit, kLeft - 12 - x0);
    int captionY = captionTop, shown = 0;
    std::vector<std::pair<QWidget*, QRect>> captionFrames;
    for (QWidget* caption : captions_) {
        if (SettingsCards::isHiddenFlag(caption)) continue;
        // The gap of 4 comes before every visible caption but the first, so hidden captions leave
        // no hole.
        if (shown++) captionY += 4;
        QSize size = viewSize(caption, captionLimit);
        captionFrames.push_back({caption, QRect(x0, captionY, size.width(), size.height())});
        captionY += size.height();
    }
    // The lower end of the text block, from which controls below, the full-width view and the
    // row's height are measured. It is 0 when the row has neither title nor captions.
    const int anchor = !captions_.empty() ? captionY : hasTitle ? 11 + titleSize.height() : 0;
    int controlsTop = 6;
    // Controls beside a title are centred on the title alone, not on the captions, and start no
    // higher than 6: a title 16 high with controls 24 high gives 11 + 8 - 12 = 7, while controls
    // 28 high would give 5 and start at 6.
    if (hasTitle) controlsTop = below ? anchor + 6 : std::max(6, 11 + titleSize.height() / 2 - kh / 2);
    else if (!captions_.empty()) controlsTop = std::max(6, captionTop + (captionY - captionTop) / 2 - kh / 2);

    int height = 0, fullTop = 0;
    QSize fullSize;
    if (fullWidth_) {
        // A full-width view on its own gets the plain top margin of 11. Otherwise it starts 8
        // below whichever reaches lower, the text or the visible controls.
        bool bare = !hasTitle && captions_.empty() && controls_.empty();
        fullTop = bare ? 11 : std::max(anchor + 8, anyControl ? controlsTop + kh + 8 : anchor + 8);
        fullSize = viewSize(fullWidth_, width - 40);
        height = fullTop + fullSize.height() + 11;
    } else if (hasTitle || !captions_.empty()) {
        // Text keeps 11 below it and controls keep 6; whichever reaches lower sets the height.
        height = std::max(anchor + 11, anyControl ? controlsTop + kh + 6 : 0);
    } else {
        height = controlsTop + kh + 6;
    }
    if (!apply) {
        // The heights above depend on the trial wrap widths, so those are put back only once
        // everything is measured.
        SettingsCards::undoWraps(measured);
        return height;
    }

    if (title_) title_->setGeometry(x0, 11, titleSize.width(), titleSize.height());
    if (icon_ && title_) {
        // Centres the icon on the middle of the small letters, not on the label's box, so it stays
        // beside the first line of a wrapped title. With ascent 12, x-height 7 and an icon 16
        // high, the top is 11 + 12 - 4 - 8 = 11.
        int iconY = 11 + title_->fontMetrics().ascent() - int(std::ceil(title_->fontMetrics().xHeight() / 2.0)) -
                    icon_->height() / 2;
        icon_->move(20, iconY);
    }
    for (auto& [caption, frame] : captionFrames) caption->setGeometry(frame);
    int x = kLeft;
    for (QWidget* control : controls_) {
        // Skips the same controls as controlsWidth does, so the visible ones close up and still
        // end at the right margin.
        if (SettingsCards::isHiddenFlag(control)) continue;
        QSize size = viewSize(control, QWIDGETSIZE_MAX);
        control->setGeometry(x, controlsTop + (kh - size.height()) / 2, size.width(), size.height());
        x += size.width() + 8;
    }
    if (fullWidth_) fullWidth_->setGeometry(20, fullTop, width - 40, fullSize.height());
    return height;
}

void SettingsCardRow::setLeadingIcon(const QImage& image, double gap) {
    if (!title_) return;
    icon_ = new QLabel(this);
    icon_->setPixmap(QPixmap::fromImage(image));
    icon_->setFixedSize(image.size());
    // The indent moves title and captions alike and narrows their space: an image 16 wide with a
    // gap of 6 starts the text at 42 instead of 20.
    leadingIndent_ = gap + image.width();
    if (layout()) layout()->invalidate();
    updateGeometry();
}

void SettingsCardRow::setTitleFloor(int width) {
    // Raises only the wrap width; arrange still limits the title to the space its controls leave.
    titleFloor_ = width;
    if (layout()) layout()->invalidate();
    updateGeometry();
}

void SettingsCardRow::mousePressEvent(QMouseEvent* event) {
    // Accepting the press makes Qt send the release to this row; an ignored press would pass to
    // the parent and onClick would not run.
    if (onClick) event->accept();
    else QWidget::mousePressEvent(event);
}

void SettingsCardRow::mouseReleaseEvent(QMouseEvent* event) {
    if (!onClick) return QWidget::mouseReleaseEvent(event);
    event->accept();
    // A press that is dragged off the row and released outside it does not count as a click.
    if (rect().contains(event->position().toPoint())) onClick();
}

// --- helpers -----------------------------------------------------------------------------------

QLabel* SettingsCards::titleLabel(const QString& text) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    // Shows markup characters in a title as they are instead of interpreting them.
    label->setTextFormat(Qt::PlainText);
    // The existing policy is changed, not replaced, since word wrap has turned on its
    // height-for-width flag.
    QSizePolicy policy = label->sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Preferred);
    label->setSizePolicy(policy);
    return label;
}

double SettingsCards::wrapWidth(const QWidget* label) {
    QVariant value = label->property("settingsWrapWidth");
    // Zero means that no wrap width was set; viewSize then wraps at the width it is given.
    return value.isValid() ? value.toDouble() : 0;
}

bool SettingsCards::wrap(QWidget* view, double width, WrapUndo* measuring) {
    if (auto* label = qobject_cast<QLabel*>(view)) {
        double target = labelWrapWidth(width);
        // Differences of up to half a point count as unchanged, so a repeated layout with the same
        // width does not ask for yet another one.
        if (std::abs(wrapWidth(label) - target) <= 0.5) return false;
        // The old value is recorded before it is overwritten, and a measuring pass skips
        // updateGeometry, which would start a new layout from inside a size question.
        if (measuring) measuring->emplace_back(label, label->property("settingsWrapWidth"));
        label->setProperty("settingsWrapWidth", target);
        if (!measuring) label->updateGeometry();
        return true;
    }
    QBoxLayout* stack = stackLayout(view);
    if (!stack) return false;
    bool changed = false;
    auto views = arrangedSubviews(view);
    if (stack->direction() == QBoxLayout::TopToBottom || stack->direction() == QBoxLayout::BottomToTop) {
        // wrap stands first in the expression so that it runs for every view, even after one has
        // already changed.
        for (QWidget* sub : views) changed = wrap(sub, width, measuring) || changed;
        return changed;
    }
    // In a horizontal stack the captions get what the gaps and other views leave: at width 400, a
    // button of 16 and one gap of 6 leave 378.
    double used = stack->spacing() * std::max(0, int(views.size()) - 1);
    for (QWidget* sub : views)
        if (!isCaption(sub)) used += sub->sizeHint().width();
    for (QWidget* sub : views) {
        if (!isCaption(sub)) continue;
        changed = wrap(sub, width - used, measuring) || changed;
        // Beside its info button a wrapping label would take the narrow column Qt picks for it:
        // it keeps the width its text needs at its wrap width.
        if (auto* label = qobject_cast<QLabel*>(sub); label && !measuring)
            label->setMinimumWidth(viewSize(label, int(wrapWidth(label))).width());
    }
    return changed;
}

void SettingsCards::undoWraps(const WrapUndo& measuring) {
    // Going backwards, a label recorded twice ends with its oldest value. A label that had no wrap
    // width gets an invalid value, with which Qt removes the property again.
    for (auto it = measuring.rbegin(); it != measuring.rend(); ++it) it->first->setProperty("settingsWrapWidth", it->second);
}

void SettingsCards::makeTrailingPopUps(QWidget* view) {
    if (auto* popUp = qobject_cast<QComboBox*>(view)) {
        popUp->setFrame(false);
        popUp->setMinimumWidth(0);
        popUp->setMaximumWidth(300);
        popUp->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        popUp->updateGeometry();
        return;
    }
    QBoxLayout* stack = stackLayout(view);
    // Pop-ups are looked for in horizontal stacks only, at any depth; those in a vertical stack
    // keep their frame and size rules.
    if (stack && (stack->direction() == QBoxLayout::LeftToRight || stack->direction() == QBoxLayout::RightToLeft))
        for (QWidget* sub : arrangedSubviews(view)) makeTrailingPopUps(sub);
}

bool SettingsCards::isCaption(const QWidget* view) {
    auto* label = qobject_cast<const QLabel*>(view);
    if (!label || label->textInteractionFlags() & Qt::TextEditable) return false;
    if (label->objectName() == "settings.caption" || label->property("settingsSecondaryText").toBool()) return true;
    // A label without either mark counts as a caption if its font is more than one point below the
    // application's: with 10 points, 8.5 qualifies and 9 does not.
    return label->font().pointSizeF() < QApplication::font().pointSizeF() - 1;
}

QBoxLayout* SettingsCards::stackLayout(const QWidget* view) {
    return view ? qobject_cast<QBoxLayout*>(view->layout()) : nullptr;
}

std::vector<QWidget*> SettingsCards::arrangedSubviews(const QWidget* stack) {
    std::vector<QWidget*> views;
    if (QBoxLayout* layout = stackLayout(stack))
        for (int i = 0; i < layout->count(); ++i)
            if (QWidget* widget = layout->itemAt(i)->widget()) views.push_back(widget);
    return views;
}

bool SettingsCards::isHiddenFlag(const QWidget* view) {
    return view->isHidden() && (view->testAttribute(Qt::WA_WState_ExplicitShowHide) || view->isWindow());
}

}  // namespace varnoli
