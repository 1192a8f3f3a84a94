#pragma once
#include "tebrin/Dictation/Setup/SetupStep.h"
#include "tebrin/Home/HomeVoiceKey.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

class QWidget;

namespace varnoli {

class FittingLabel;
class HomeKeyFrameView;
class OnboardingLink;
class OnboardingPageView;
class PracticeFieldView;
class PracticeMeterView;
class PracticeSayLine;
class SuccessLine;

// One practice page: the voice-key figure, what to do with the key, the sentence to say, the field
// the heard words land in, and a row under it with the state, the success line, a small meter and
// a link. Rendered afresh from a State on every change; the practice flow decides the state.
class PracticePage {
public:
    struct State {
        HomeVoiceKey key;
        bool optional = false;
        bool listening = false;
        bool recognizing = false;  // the try's words are being recognised
        bool keyDown = false;
        std::optional<QString> heard;
        std::optional<QString> copied;  // nothing fills it
        std::optional<QString> missed;
        bool fnMissing = false;
        bool still = false;  // no still picture of the assistant is made
    };

    // The page's step, its sentence, and the server-trouble box it shows over its field.
    PracticePage(SetupStepID id, QString sample, QWidget* notice);
    ~PracticePage();

    SetupStepID id() const { return id_; }
    const QString& sample() const { return sample_; }
    // What the row's link does: try again after a success, use Alt when Right Ctrl does not arrive.
    std::function<void()> onTryAgain, onUseOption;

    // Makes the page's views once; the page view is the caller's to place.
    OnboardingPageView* build();
    void render(const State& state);

    // The title and lead for a key's label and gesture; the optional remark joins the lead.
    static std::pair<QString, QString> instructions(const QString& label, std::optional<HomeVoiceKey::Gesture> gesture,
                                                    bool optional);

    // The parts, for the practice flow and for tests.
    HomeKeyFrameView& keyView() { return *keyView_; }
    FittingLabel& title() { return *title_; }
    FittingLabel& lead() { return *lead_; }
    PracticeFieldView& field() { return *field_; }
    PracticeMeterView& meter() { return *meter_; }
    SuccessLine& success() { return *success_; }
    FittingLabel& stateLabel() { return *stateLabel_; }
    OnboardingLink& link();
    QWidget& under() { return *under_; }
    bool shownDone() const { return shownDone_; }

private:
    SetupStepID id_;
    QString sample_;
    QPointer<QWidget> notice_;
    QPointer<OnboardingPageView> view_;
    HomeKeyFrameView* keyView_ = nullptr;
    FittingLabel* title_ = nullptr;
    FittingLabel* lead_ = nullptr;
    PracticeSayLine* sayLine_ = nullptr;
    PracticeFieldView* field_ = nullptr;
    PracticeMeterView* meter_ = nullptr;
    SuccessLine* success_ = nullptr;
    FittingLabel* stateLabel_ = nullptr;
    OnboardingLink* link_ = nullptr;
    QWidget* under_ = nullptr;
    bool shownDone_ = false;
};

}  // namespace varnoli
