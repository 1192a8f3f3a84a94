#include "tebrin/SetupAssistant/ui/PracticePage.h"

#include "tebrin/Foundations/L10n.h"
#include "tebrin/Home/ui/HomeKeyFrameView.h"
#include "tebrin/SetupAssistant/ui/FittingLabel.h"
#include "tebrin/SetupAssistant/ui/OnboardingCards.h"
#include "tebrin/SetupAssistant/ui/OnboardingColor.h"
#include "tebrin/SetupAssistant/ui/OnboardingControls.h"
#include "tebrin/SetupAssistant/ui/PracticeViews.h"
#include "tebrin/SetupAssistant/ui/SetupSuccessMark.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>

namespace varnoli {
namespace {

QString practiceText(const std::string& text) { return QString::fromStdString(text); }

std::string withLabel(const char* key, const QString& label) { return L10n::localized(key, {label.toStdString()}); }

// The page's views placed as the practice page lays them out: the figure, the title and lead, the
// sentence, the field and the row under it, all centred; the server-trouble box over the field.
class PracticePageView final : public OnboardingPageView {
public:
    HomeKeyFrameView* keyView = nullptr;
    QWidget *title = nullptr, *lead = nullptr, *sayLine = nullptr, *field = nullptr, *under = nullptr, *notice = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override {
        OnboardingPageView::resizeEvent(event);
        place();
    }
    void showEvent(QShowEvent* event) override {
        OnboardingPageView::showEvent(event);
        place();
    }

private:
    void centre(QWidget* view, int top, int width, int height) {
        if (!view) return;
        view->setGeometry((this->width() - width) / 2, int(shift) + top, width, height);
    }
    void centreHint(QWidget* view, int top) {
        if (!view) return;
        const QSize hint = view->sizeHint();
        const int width = std::min(hint.width(), this->width());
        centre(view, top, width, hint.height());
    }
    void place() {
        if (keyView) keyView->setFrame(QRect((width() - 220) / 2, int(shift) + 120 - 64, 220, 128));
        centreHint(title, 204);
        centreHint(lead, 244);
        centre(sayLine, 290, 560, 40);
        centre(field, 340, 560, 64);
        centre(under, 414, 560, 24);
        if (notice) centre(notice, 340, notice->sizeHint().width() > 0 ? notice->sizeHint().width() : 560,
                           std::max(notice->sizeHint().height(), 88));
    }
};

}  // namespace

PracticePage::PracticePage(SetupStepID id, QString sample, QWidget* notice)
    : id_(id), sample_(std::move(sample)), notice_(notice) {}

PracticePage::~PracticePage() = default;

OnboardingLink& PracticePage::link() {
    if (!link_) {
        link_ = new OnboardingLink(QString(), OnboardingColor::ink(), 12.5, false, nullptr);
        link_->hide();
    }
    return *link_;
}

OnboardingPageView* PracticePage::build() {
    if (view_) return view_;
    auto* view = new PracticePageView;
    keyView_ = new HomeKeyFrameView(view);
    title_ = new FittingLabel(24, 18, QFont::DemiBold, OnboardingColor::text(), 816, 1, 18, Qt::AlignHCenter, view);
    lead_ = new FittingLabel(14, 13, QFont::Normal, OnboardingColor::secondary(), 760, 2, 13, Qt::AlignHCenter, view);
    sayLine_ = new PracticeSayLine(sample_, view);
    field_ = new PracticeFieldView(false, view);
    under_ = new QWidget(view);
    stateLabel_ = new FittingLabel(12.5, 11, QFont::Normal, OnboardingColor::secondary(), 470, 1, 11, Qt::AlignLeft);
    success_ = new SuccessLine(practiceText(L10n::localized("dictation.setupAssistant.practice.ok")), 13);
    success_->hide();
    meter_ = new PracticeMeterView;
    meter_->hide();
    auto* row = new QHBoxLayout(under_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(stateLabel_, 0, Qt::AlignVCenter);
    row->addWidget(success_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(meter_, 0, Qt::AlignVCenter);
    row->addWidget(&link(), 0, Qt::AlignVCenter);
    view->keyView = keyView_;
    view->title = title_;
    view->lead = lead_;
    view->sayLine = sayLine_;
    view->field = field_;
    view->under = under_;
    if (notice_) {
        notice_->setParent(view);
        notice_->raise();
        view->notice = notice_;
    }
    view_ = view;
    return view;
}

std::pair<QString, QString> PracticePage::instructions(const QString& label, std::optional<HomeVoiceKey::Gesture> gesture,
                                                       bool optional) {
    using Gesture = HomeVoiceKey::Gesture;
    std::string title, lead;
    if (gesture == Gesture::doublePress) {
        title = withLabel("dictation.setupAssistant.practice.title.double", label);
        lead = withLabel("dictation.setupAssistant.practice.lead.double", label);
    } else if (gesture == Gesture::press) {
        title = withLabel("dictation.setupAssistant.practice.title.once", label);
        lead = withLabel("dictation.setupAssistant.practice.lead.once", label);
    } else {
        title = withLabel("dictation.setupAssistant.practice.title.hold", label);
        lead = L10n::localized("dictation.setupAssistant.practice.lead.hold");
    }
    if (optional)
        lead = L10n::localized("dictation.setupAssistant.practice.lead.joined",
                               {lead, L10n::localized("dictation.setupAssistant.practice.lead.optional")});
    return {practiceText(title), practiceText(lead)};
}

void PracticePage::render(const State& state) {
    build();
    using Gesture = HomeVoiceKey::Gesture;
    keyView_->setKey(state.key);
    keyView_->setDown(state.keyDown);
    keyView_->setBadge(state.key.gesture == Gesture::doublePress
                           ? std::optional<QString>(practiceText(L10n::localized("dictation.setupAssistant.practice.twice")))
                           : std::nullopt);
    const QString label = QString::fromStdString(state.key.label);
    if (state.heard) {
        title_->setText(practiceText(L10n::localized("dictation.setupAssistant.practice.title.done")));
        lead_->setText(practiceText(L10n::localized("dictation.setupAssistant.practice.lead.done")));
    } else {
        const auto [title, lead] = instructions(label, state.key.gesture, state.optional);
        title_->setText(title);
        lead_->setText(lead);
    }
    const char* placeholder = state.recognizing ? "dictation.setupAssistant.practice.recognizing"
                                                : "dictation.setupAssistant.practice.placeholder";
    field_->show(state.heard, practiceText(L10n::localized(placeholder)), state.listening);

    if (!state.heard) {
        shownDone_ = false;
        success_->hide();
    } else {
        success_->setVisible(true);
        if (!shownDone_) {
            shownDone_ = true;
            // Rendered again after a success: the finished mark, not a new animation.
            success_->mark().show(false);
            success_->text().setVisible(true);
        }
    }

    meter_->setVisible(state.listening);
    if (!state.listening) meter_->setShown(0);

    OnboardingLink& row = link();
    row.hide();
    row.setToolTip(QString());
    stateLabel_->setVisible(!state.heard);
    stateLabel_->setColor(OnboardingColor::secondary());
    auto showLink = [&](const char* key, std::function<void()> action) {
        row.setText(practiceText(L10n::localized(key)), OnboardingColor::ink(), 12.5, false);
        row.setAction(std::move(action));
        row.show();
    };
    auto stateText = [&](const QString& text, const DynamicColor& color, QFont::Weight weight) {
        stateLabel_->weight = weight;
        stateLabel_->setColor(color);
        stateLabel_->setText(text);
    };
    if (state.heard) {
        showLink("dictation.setupAssistant.practice.again", [this] {
            if (onTryAgain) onTryAgain();
        });
    } else if (state.listening) {
        stateText(practiceText(L10n::localized("dictation.setupAssistant.practice.listening")), OnboardingColor::ink(),
                  QFont::DemiBold);
    } else if (state.missed) {
        stateText(*state.missed, OnboardingColor::warn(), QFont::Normal);
    } else if (state.fnMissing) {
        stateText(practiceText(L10n::localized("dictation.setupAssistant.keys.fnMissing")), OnboardingColor::warn(),
                  QFont::Normal);
        showLink("dictation.setupAssistant.keys.useOption", [this] {
            if (onUseOption) onUseOption();
        });
        row.setToolTip(practiceText(L10n::localized("dictation.setupAssistant.keys.useOption.note")));
    } else if (state.key.gesture == Gesture::hold) {
        stateText(practiceText(withLabel("dictation.setupAssistant.practice.hint.hold", label)),
                  OnboardingColor::secondary(), QFont::Normal);
    } else {
        stateText(QString(), OnboardingColor::secondary(), QFont::Normal);
    }

    const bool noticeShown = notice_ && !notice_->isHidden();
    field_->setVisible(!noticeShown);
    under_->setVisible(!noticeShown);
}

}  // namespace varnoli
