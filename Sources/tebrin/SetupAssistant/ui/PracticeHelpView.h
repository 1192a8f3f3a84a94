#pragma once
#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QStackedLayout;
class QVBoxLayout;
class QBoxLayout;
class QButtonGroup;

namespace varnoli {

class OnboardingLink;
class PracticeMeterView;

// The practice help: the microphone with a live level, the key in use with a link to change it,
// a hint for when another program holds Right Ctrl, more help and skipping the practice. 360 wide.
class PracticeHelpView : public QWidget {
public:
    struct Actions {
        std::function<void(QWidget* sender)> changeKey;
        std::function<void()> more, skip;
    };
    explicit PracticeHelpView(Actions actions, QWidget* parent = nullptr);

    QComboBox& microphonePopUp() { return *microphonePopUp_; }
    PracticeMeterView& meter() { return *meter_; }
    QLabel& keyLabel() { return *keyLabel_; }
    // The key in use, in as many lines as it takes.
    void setKeyLine(const QString& line);
    OnboardingLink& changeKey() { return *changeKey_; }
    QWidget& globeRow() { return *globeRow_; }
    OnboardingLink& more() { return *more_; }
    OnboardingLink& skip() { return *skip_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QComboBox* microphonePopUp_;
    PracticeMeterView* meter_;
    QLabel* keyLabel_;
    OnboardingLink* changeKey_;
    QWidget* globeRow_;
    OnboardingLink* more_;
    OnboardingLink* skip_;
};

// The trouble help: numbered fixes for three problems, chosen by a row of three segments, with the
// buttons that go with each. Buttons whose action is not given are left out. It is as tall as its
// tallest topic, so that the segments stay in place from one topic to the next.
class TroubleHelp : public QWidget {
public:
    enum class Topic { mic, hotkey, log };
    struct Actions {
        std::function<void()> openMicrophoneSettings, openLogFolder, openContact, close;
    };
    explicit TroubleHelp(Topic initial, Actions actions = {}, QWidget* parent = nullptr);

    void showTopic(Topic topic);
    Topic topic() const { return topic_; }
    // Says under the topic's buttons that opening something failed: `message`, then `place` (a
    // path or an address) in a read-only field, selected, where it can be copied by hand. The
    // field, or none while no failure is shown.
    void showOpenFailure(const QString& message, const QString& place);
    QPlainTextEdit* failurePlace() const;
    // The step texts and button titles on show now.
    std::vector<QString> stepTexts() const;
    std::vector<QString> buttonTitles() const;
    bool actionsStacked() const;
    // Whether buttons of these widths (and an 8-point gap) stack vertically in 320 points.
    static bool stacks(const std::vector<int>& widths);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void run(const std::function<void()>& action, bool closesHelp);
    Actions given_;
    Topic topic_;
    QButtonGroup* segments_;
    QVBoxLayout* steps_;
    QWidget* actionsHolder_;
    QBoxLayout* actions_;
    QBoxLayout* body_;
    QWidget* stepsHolder_;
    QWidget* failure_ = nullptr;
    int stepsHeight_ = 0;  // the tallest topic's steps and buttons
    Topic failureTopic_ = Topic::log;
};

}  // namespace varnoli
