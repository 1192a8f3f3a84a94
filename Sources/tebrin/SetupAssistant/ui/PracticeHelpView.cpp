/*
 * Builds the two help panels of the setup assistant as plain Qt widgets: a compact one with a
 * microphone menu, a level meter, the voice key's line and links, and a larger one that switches
 * between three trouble topics. Neither does any work itself; clicks on the links and action
 * buttons go to callbacks passed in at construction. The larger panel rebuilds its steps and
 * buttons from scratch at each change of topic, and its constructor runs through all topics once
 * to find the height it must reserve. A place that could not be opened is added below the steps,
 * and the panel then grows by that block.
 */
#include "tebrin/SetupAssistant/ui/PracticeHelpView.h"

#include "tebrin/Desktop/ui/WizardBox.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Home/ui/HomeKit.h"
#include "tebrin/SetupAssistant/ui/OnboardingColor.h"
#include "tebrin/SetupAssistant/ui/OnboardingControls.h"
#include "tebrin/SetupAssistant/ui/PracticeViews.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace varnoli {
namespace {

QString helpText(const std::string& text) { return QString::fromStdString(text); }

// A wrapped label's own size hint guesses its width: the height of all its lines at its fixed
// width is set here, so that a layout never gives it less. A label that has had no text yet has
// no height for a width (Qt answers -1): it gets one with its text.
void fitHeight(QLabel& label) {
    // The label's fixed width is read back as its minimum width, so setFixedWidth() has to come
    // first.
    const int height = label.heightForWidth(label.minimumWidth());
    if (height >= 0) label.setFixedHeight(height);
}

QLabel* wrappingLabel(const QString& text, double size, const QColor& color, int width) {
    auto* label = HomeKit::plainLabel(text, HomeKit::font(size), nullptr);
    label->setWordWrap(true);
    label->setFixedWidth(width);
    // Needs the font, the wrapping and the width set above; a change to one of them afterwards
    // would leave the fixed height stale.
    fitHeight(*label);
    HomeKit::setTextColor(*label, color);
    return label;
}

// How many lines a text takes at that width when it may break between any two characters.
int wrappedLines(const QString& text, const QFont& font, double width) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    // createLine() gives an invalid line once the text is used up. Each line needs its width
    // before the next is asked for, since the width decides where the next one starts.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    // At least one line is reported, so a field sized by this count never collapses to nothing.
    return std::max(1, lines);
}

// Creating the layout with an owner installs it there, so the owner must not have a layout yet.
// The margins are cleared because the style would otherwise add its own and upset the fixed widths
// used here.
template <typename Layout>
Layout* tightLayout(QWidget* owner, int spacing) {
    auto* layout = new Layout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

}  // namespace

// ---- PracticeHelpView ----

PracticeHelpView::PracticeHelpView(Actions actions, QWidget* parent) : QWidget(parent) {
    // The 332 of each row plus the 14 of margin on both sides.
    setFixedWidth(360);
    const QColor secondary = OnboardingColor::secondary().resolve(*this), text = OnboardingColor::text().resolve(*this);
    auto caption = [&](const std::string& label) {
        auto* view = HomeKit::plainLabel(helpText(label), HomeKit::font(13), nullptr);
        HomeKit::setTextColor(*view, secondary);
        return view;
    };
    QLabel* micCaption = caption(L10n::localized("dictation.common.microphone"));
    QLabel* keyCaption = caption(L10n::localized("dictation.setupAssistant.help.key"));
    // Both captions share the wider one's width, never under 52, so that the menu and the key line
    // start at the same x. Hints of 60 and 48 give c = 60.
    const int c = std::max({52, int(std::ceil(micCaption->sizeHint().width())), int(std::ceil(keyCaption->sizeHint().width()))});
    micCaption->setFixedWidth(c);
    keyCaption->setFixedWidth(c);

    auto link = [&](const std::string& title, const DynamicColor& color, std::function<void()> action) {
        return new OnboardingLink(helpText(title), color, 12.5, false, std::move(action));
    };
    changeKey_ = link(L10n::localized("dictation.setupAssistant.keys.change"), OnboardingColor::ink(), nullptr);
    // The action is set only after the link exists, because it hands the link itself to the
    // callback. The callback is copied into the lambda, as the constructor's argument is gone by
    // the time of a click.
    changeKey_->setAction([this, change = actions.changeKey] {
        if (change) change(changeKey_);
    });
    more_ = link(L10n::localized("dictation.setupAssistant.help.more"), OnboardingColor::ink(), actions.more);
    skip_ = link(L10n::localized("dictation.setupAssistant.help.skip"), OnboardingColor::secondary(), actions.skip);

    auto* micRow = new QWidget;
    auto* micLayout = tightLayout<QHBoxLayout>(micRow, 10);
    microphonePopUp_ = new QComboBox;
    microphonePopUp_->setFont(HomeKit::font(12));
    // With c = 60 the menu is 214 wide. Of the 58 held back, 20 go to the two gaps of the row and
    // 38 remain for the meter.
    microphonePopUp_->setFixedWidth(332 - c - 58);
    microphonePopUp_->setAccessibleName(micCaption->text());
    meter_ = new PracticeMeterView;
    micLayout->addWidget(micCaption, 0, Qt::AlignVCenter);
    micLayout->addWidget(microphonePopUp_, 0, Qt::AlignVCenter);
    micLayout->addWidget(meter_, 0, Qt::AlignVCenter);
    micLayout->addStretch(1);

    auto* keyRow = new QWidget;
    auto* keyLayout = tightLayout<QHBoxLayout>(keyRow, 10);
    // What the caption and the link leave over, so the link must be made before this label. With c
    // = 60 and a link 90 wide, the text gets 150. The label starts empty and gets its height in
    // setKeyLine().
    keyLabel_ = wrappingLabel(QString(), 13, text, 332 - c - changeKey_->sizeHint().width() - 32);
    keyLayout->addWidget(keyCaption, 0, Qt::AlignVCenter);
    keyLayout->addWidget(keyLabel_, 0, Qt::AlignVCenter);
    keyLayout->addStretch(1);
    keyLayout->addWidget(changeKey_, 0, Qt::AlignVCenter);

    // Another program may hold Right Ctrl: this desktop has no settings page to send the user to.
    globeRow_ = wrappingLabel(helpText(L10n::localized("dictation.setupAssistant.help.globe")), 12.5, text, 332);

    auto* divider = new WizardBox(OnboardingColor::edge().resolve(*this), std::nullopt, 0);
    divider->setFixedSize(332, 1);

    auto* footer = new QWidget;
    auto* footerLayout = tightLayout<QHBoxLayout>(footer, 0);
    footerLayout->addWidget(more_, 0, Qt::AlignVCenter);
    footerLayout->addStretch(1);
    footerLayout->addWidget(skip_, 0, Qt::AlignVCenter);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(10);
    // The cast is there because the braced list must have a single element type, QWidget*.
    for (QWidget* part : {micRow, keyRow, globeRow_, static_cast<QWidget*>(divider), footer}) {
        part->setFixedWidth(332);
        layout->addWidget(part);
    }
}

void PracticeHelpView::setKeyLine(const QString& line) {
    // The label's height is fixed, so it has to be measured again for each new text; a line that
    // wraps further would otherwise be cut off.
    keyLabel_->setText(line);
    fitHeight(*keyLabel_);
}

void PracticeHelpView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
}

// ---- TroubleHelp ----

TroubleHelp::TroubleHelp(Topic initial, Actions actions, QWidget* parent)
    : QWidget(parent), given_(std::move(actions)), topic_(initial) {
    // The 320 of the content plus the 22 of margin on both sides.
    setFixedWidth(364);
    auto* selector = new QWidget;
    selector->setFixedWidth(320);
    auto* selectorLayout = tightLayout<QHBoxLayout>(selector, 0);
    segments_ = new QButtonGroup(this);
    const char* titles[] = {"dictation.setupAssistant.trouble.mic", "dictation.setupAssistant.trouble.hotkey",
                            "dictation.setupAssistant.trouble.log"};
    for (int i = 0; i < 3; ++i) {
        auto* segment = new QPushButton(helpText(L10n::localized(titles[i])));
        segment->setCheckable(true);
        // The id is the topic's number: showTopic() finds the button by int(topic), and the click
        // handler below maps the id back. The order of the titles, the ids and the values of Topic
        // must stay in step.
        segments_->addButton(segment, i);
        selectorLayout->addWidget(segment, 1);
    }
    // idClicked comes only from a click, not from the setChecked() in showTopic(), so the two do
    // not call each other in a loop.
    connect(segments_, &QButtonGroup::idClicked, this,
            [this](int id) { showTopic(id == 2 ? Topic::log : id == 1 ? Topic::hotkey : Topic::mic); });
    // The steps and their buttons, as tall as the tallest topic's and drawn from the top.
    auto* body = new QWidget;
    auto* bodyLayout = body_ = tightLayout<QVBoxLayout>(body, 18);
    stepsHolder_ = new QWidget;
    steps_ = tightLayout<QVBoxLayout>(stepsHolder_, 12);
    actionsHolder_ = new QWidget;
    actions_ = tightLayout<QHBoxLayout>(actionsHolder_, 8);
    bodyLayout->addWidget(stepsHolder_);
    bodyLayout->addWidget(actionsHolder_);
    bodyLayout->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 22, 22, 22);
    layout->setSpacing(18);
    layout->addWidget(selector);
    layout->addWidget(body);
    int tallest = 0;
    // Every topic is built once just to be measured, which needs both holders and their layouts in
    // place. Steps of 120 with buttons of 32 count as 120 + 18 + 32 = 170, where 18 is the body's
    // spacing; a topic without buttons counts its steps alone.
    for (Topic each : {Topic::mic, Topic::hotkey, Topic::log}) {
        showTopic(each);
        const int buttons = actions_->count() ? 18 + actions_->sizeHint().height() : 0;
        tallest = std::max(tallest, steps_->sizeHint().height() + buttons);
    }
    stepsHeight_ = tallest;
    // Holding the body at the tallest topic's height keeps the panel from shrinking and growing as
    // the user switches topics.
    body->setMinimumHeight(tallest);
    // The measuring loop ended on the log topic, so the requested one has to be built again.
    showTopic(initial);
}

void TroubleHelp::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
}

void TroubleHelp::run(const std::function<void()>& action, bool closesHelp) {
    // With no close callback, or for a button that keeps the help up, the action alone runs.
    if (closesHelp && given_.close) given_.close();
    if (action) action();
}

// Whether buttons of these widths, with gaps of 8, are too wide for one row of 320. Widths of 150
// and 160 make 318 and stay side by side; 160 and 160 make 328 and stack. Exactly 320 still fits.
// The check for an empty list keeps the unsigned size() - 1 from wrapping round.
bool TroubleHelp::stacks(const std::vector<int>& widths) {
    int total = 0;
    for (int width : widths) total += width;
    if (!widths.empty()) total += 8 * int(widths.size() - 1);
    return total > 320;
}

void TroubleHelp::showTopic(Topic topic) {
    topic_ = topic;
    segments_->button(int(topic))->setChecked(true);
    // An opener's button leaves the help up until the opener has ended: where nothing opened the
    // place, the help says so in itself.
    struct Action {
        const char* title;
        // Points into given_, which lives as long as this widget, so the pointer stays valid after
        // this function returns.
        std::function<void()>* callback;
        bool closesHelp = true;
    };
    std::vector<const char*> stepKeys;
    std::vector<Action> actionList;
    switch (topic) {
    case Topic::mic:
        stepKeys = {"dictation.setupAssistant.trouble.mic.step1", "dictation.setupAssistant.trouble.mic.step2",
                    "dictation.setupAssistant.trouble.mic.step3"};
        actionList = {{"dictation.setupAssistant.trouble.mic.open", &given_.openMicrophoneSettings}};
        break;
    case Topic::hotkey:
        stepKeys = {"dictation.setupAssistant.trouble.hotkey.step1", "dictation.setupAssistant.trouble.hotkey.step2"};
        break;
    case Topic::log:
        stepKeys = {"dictation.setupAssistant.trouble.log.step1", "dictation.setupAssistant.trouble.log.step2"};
        actionList = {{"dictation.setupAssistant.trouble.log.show", &given_.openLogFolder, false},
                      {"dictation.setupAssistant.trouble.log.contact", &given_.openContact, false}};
        break;
    }
    // takeAt() hands over the layout item but leaves the widget with its parent, so both are
    // deleted. The widget goes at once rather than by deleteLater(), since stepTexts() searches
    // the holder's children and would still find the old labels.
    while (QLayoutItem* item = steps_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QColor label = palette().color(QPalette::WindowText);
    for (size_t i = 0; i < stepKeys.size(); ++i) {
        auto* row = new QWidget;
        auto* rowLayout = tightLayout<QHBoxLayout>(row, 10);
        // A faint tint of the text colour, so the badge fits a light and a dark palette alike.
        QColor wash = label;
        wash.setAlphaF(0.08f);
        auto* badge = new WizardBox(wash, std::nullopt, 10);
        badge->setFixedSize(20, 20);
        QFont digits = HomeKit::font(11, QFont::DemiBold);
        digits.setStyleHint(QFont::Monospace);
        auto* number = HomeKit::plainLabel(QString::number(i + 1), digits, nullptr);
        number->setAlignment(Qt::AlignCenter);
        badge->wrap(number, QMargins());
        rowLayout->addWidget(badge, 0, Qt::AlignTop);
        // Badge 20, gap 10 and text 280 make 310, which stays inside the 320 of the content.
        rowLayout->addWidget(wrappingLabel(helpText(L10n::localized(stepKeys[i])), 13, label, 280), 0, Qt::AlignTop);
        rowLayout->addStretch(1);
        steps_->addWidget(row);
    }
    while (QLayoutItem* item = actions_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    std::vector<QPushButton*> buttons;
    std::vector<int> widths;
    for (const Action& action : actionList) {
        // An action whose callback is unset gets no button at all.
        if (!*action.callback) continue;
        auto* button = new QPushButton(helpText(L10n::localized(action.title)));
        // The pointer is copied out because the list of actions is local and gone before a click;
        // capturing its element by reference would dangle.
        std::function<void()>* callback = action.callback;
        const bool closes = action.closesHelp;
        connect(button, &QPushButton::clicked, this, [this, callback, closes] { run(*callback, closes); });
        buttons.push_back(button);
        widths.push_back(button->sizeHint().width());
    }
    actions_->setDirection(stacks(widths) ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    for (QPushButton* button : buttons) actions_->addWidget(button, 0, Qt::AlignLeft);
    // A hidden holder also drops its gap in the body, in line with the constructor counting no
    // height for a topic without buttons.
    actionsHolder_->setVisible(!buttons.empty());
    // A failure to open belongs to the topic whose button it followed.
    if (failure_) failure_->setVisible(topic == failureTopic_);
}

// The place is a path or an address without spaces: it wraps at any character, so that all of it
// shows in the popover's width, and what is copied is the place itself.
void TroubleHelp::showOpenFailure(const QString& message, const QString& place) {
    // Only the latest failure is kept; deleting the old block also takes it out of the body's
    // layout.
    delete failure_;
    failure_ = new QWidget;
    auto* layout = tightLayout<QVBoxLayout>(failure_, 6);
    layout->addWidget(wrappingLabel(message, 13, OnboardingColor::warn().resolve(*this), 320));
    auto* field = new QPlainTextEdit(place);
    field->setObjectName(QStringLiteral("setupAssistant.troubleHelp.place"));
    field->setAccessibleName(message);
    field->setReadOnly(true);
    field->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    field->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Must match the wrapping in wrappedLines(), or the height worked out below would not fit the
    // lines the field really shows.
    field->setWordWrapMode(QTextOption::WrapAnywhere);
    field->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    field->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    field->setFont(HomeKit::font(12.5));
    field->setFixedWidth(320);
    // As tall as its lines at that width: nothing of the place scrolls out of sight.
    const double margin = field->document()->documentMargin(), frame = field->frameWidth();
    // The inner width with 2 to spare. For a margin of 4 and a frame of 1 that is 320 - 10 - 2 =
    // 308; three lines of 16.5 then need 49.5 + 10, rounded up to 60, plus 2, so the field is 62
    // high.
    const int lines = wrappedLines(place, field->font(), 320 - 2 * (margin + frame) - 2);
    field->setFixedHeight(int(std::ceil(lines * QFontMetricsF(field->font()).lineSpacing() + 2 * (margin + frame))) + 2);
    // Everything is selected beforehand, so that a copy takes the whole place without the user
    // marking it.
    field->selectAll();
    layout->addWidget(field);
    // showTopic() compares with this to hide the block under the other topics and bring it back on
    // return.
    failureTopic_ = topic_;
    // Index 0 is the steps and 1 the buttons; a hidden button holder keeps its index, so 2 is
    // right for every topic and stays above the stretch.
    body_->insertWidget(2, failure_);  // under the steps and their buttons
    // A widget added to a parent already on screen stays hidden until shown, and a hidden one
    // would take no room in the layout pass below.
    failure_->show();
    // The help grows by it at once, for its window to be sized to it: the body's least height was
    // set for the tallest topic's steps alone (the steps' own hints fall short while their
    // wrapping labels are laid out anew).
    QWidget* body = body_->parentWidget();
    // Worked out from the stored steps' height and not from the current minimum, so repeated
    // failures do not add up. Steps of 170, a gap of 18 and a block of 90 give 278.
    body->setMinimumHeight(stepsHeight_ + body_->spacing() + failure_->sizeHint().height());
    body->updateGeometry();
    // Qualified because the local variable layout hides the method. Activating now applies the new
    // minimum without waiting for the event loop.
    QWidget::layout()->activate();
    updateGeometry();
}

QPlainTextEdit* TroubleHelp::failurePlace() const {
    // isVisibleTo() asks whether the block would show if this panel did, so the answer holds even
    // while the panel is off screen. Null when there was no failure or another topic is showing.
    return failure_ && failure_->isVisibleTo(this) ? failure_->findChild<QPlainTextEdit*>() : nullptr;
}

std::vector<QString> TroubleHelp::stepTexts() const {
    std::vector<QString> texts;
    // The badges' numbers are labels in the same holder; only the step texts wrap, which tells
    // them apart.
    for (QLabel* label : stepsHolder_->findChildren<QLabel*>())
        if (label->wordWrap()) texts.push_back(label->text());
    return texts;
}

std::vector<QString> TroubleHelp::buttonTitles() const {
    std::vector<QString> titles;
    for (int i = 0; i < actions_->count(); ++i)
        if (auto* button = qobject_cast<QPushButton*>(actions_->itemAt(i)->widget())) titles.push_back(button->text());
    return titles;
}

bool TroubleHelp::actionsStacked() const { return actions_->direction() == QBoxLayout::TopToBottom; }

}  // namespace varnoli
