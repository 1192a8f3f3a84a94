/*
 * Carries a question from a blocked connection thread to a panel on the main thread, and the
 * answer back. ask() registers a gate and posts show(), which builds a Prompt; a button, Return or
 * a closed window settles the gate and wakes ask(), while a time-out settles it from the asking
 * side and has the panel withdrawn. Prompt::current() is used on the main thread and keeps a shown
 * prompt alive, whereas the callbacks hold only weak pointers to it. The mutex covers the list of
 * open gates and the stopped flag.
 */
#include "tebrin/API/ui/RevealPromptWindow.h"

#include "Platform/MainQueue.h"
#include "tebrin/API/RevealPromptGate.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Desktop/WindowLevelRules.h"
#include "tebrin/Desktop/ui/AppWindow.h"
#include "tebrin/Desktop/ui/ScreenPlacement.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace varnoli {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// What the panel reports to its prompt: being closed by other means than the prompt's own close
// (the window manager, Escape), and Return or Enter (the deny button's key).
class PanelEvents final : public QObject {
public:
    using QObject::QObject;
    std::function<void()> onWillClose;
    std::function<void()> onReturn;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Close:
            // The hook is moved into a local before it runs, so a second close event finds none. A
            // moved-from function has no promised state, hence the explicit null afterwards.
            if (auto hook = std::move(onWillClose)) hook();
            onWillClose = nullptr;
            break;
        case QEvent::KeyPress: {
            int key = static_cast<QKeyEvent*>(event)->key();
            if ((key == Qt::Key_Return || key == Qt::Key_Enter) && onReturn) {
                onReturn();
                return true;
            }
            break;
        }
        default: break;
        }
        return QObject::eventFilter(watched, event);
    }
};

// One question on screen: its panel, and the gate through which the answer reaches the asker.
class Prompt final : public std::enable_shared_from_this<Prompt> {
public:
    Prompt(RevealPrompt::Kind kind, std::string summary, std::shared_ptr<RevealPromptGate> gate)
        : kind_(kind), summary_(std::move(summary)), gate_(std::move(gate)) {}

    // The prompt being shown; it keeps the prompt alive until its panel closes.
    static std::shared_ptr<Prompt>& current() {
        static std::shared_ptr<Prompt> prompt;
        return prompt;
    }

    AppPanel* panel() const { return panel_.data(); }

    void show() {
        AppPanel* panel = makePanel();
        std::weak_ptr<Prompt> weak = weak_from_this();
        // The gate stores this callback and the prompt owns the gate, so a strong pointer here
        // would tie the two in a cycle until the gate is settled.
        if (!gate_->attach([weak] {
                if (auto self = weak.lock()) self->close();
            })) {
            delete panel;  // the asker gave up before the panel came up
            return;
        }
        panel_ = panel;
        // From here on this is the only lasting owner; the pointer made in
        // RevealPromptWindow::show() ends when that call returns.
        current() = shared_from_this();

        panel->setFixedWidth(RevealPromptWindow::panelWidth);
        panel->layout()->activate();
        // Wrapped text makes the height depend on the width, so the width is fixed first. When the
        // layout reports no such height, the result is not positive and the size hint is used.
        int height = panel->heightForWidth(RevealPromptWindow::panelWidth);
        panel->setFixedSize(RevealPromptWindow::panelWidth, height > 0 ? height : panel->sizeHint().height());
        ScreenPlacement::placeUnderMouse(*panel, true);
        panel->show();
        panel->raise();
    }

    void allowPressed() {
        gate_->settle(RevealPrompt::Answer::allowed);
        close();
    }

    void denyPressed() {
        gate_->settle(RevealPrompt::Answer::denied);
        close();
    }

    // Takes the panel down without counting it as an answer.
    void close() {
        // forget() may drop the last lasting reference, so this local one keeps the object alive
        // until the method returns.
        auto self = shared_from_this();
        QPointer<AppPanel> panel = panel_;
        if (!panel) return;
        // Cleared before the panel closes, so that a nested call returns at the check above. The
        // hook is cleared as well, or the close event would come back as windowWillClose().
        panel_ = nullptr;
        if (events_) events_->onWillClose = nullptr;
        panel->close();
        forget();
    }

private:
    // The panel went by other means than the buttons: that is a no.
    void windowWillClose() {
        auto self = shared_from_this();
        // If the gate is settled already, this denial changes nothing, because the first answer
        // stands.
        gate_->settle(RevealPrompt::Answer::denied);
        panel_ = nullptr;
        forget();
    }

    void forget() {
        if (current().get() == this) current().reset();
    }

    AppPanel* makePanel() {
        auto* panel = new AppPanel;
        panel->setWindowTitle(QCoreApplication::applicationName());
        AppWindowChrome::applyTranslucentPanelStyle(*panel, floatingWindowLevel);
        // Up front without taking the keyboard from the application the user works in; a click on
        // the panel gives it the keyboard, and Return then answers.
        panel->setAttribute(Qt::WA_ShowWithoutActivating);
        // Qt deletes the panel after it closes, so the prompt holds it in a QPointer, which then
        // turns null by itself. The event object is the panel's child and goes with it.
        panel->setAttribute(Qt::WA_DeleteOnClose);
        panel->resize(RevealPromptWindow::panelWidth, 140);

        std::weak_ptr<Prompt> weak = weak_from_this();
        auto* events = new PanelEvents(panel);
        events->onWillClose = [weak] {
            if (auto self = weak.lock()) self->windowWillClose();
        };
        events->onReturn = [weak] {
            if (auto self = weak.lock()) self->denyPressed();
        };
        panel->installEventFilter(events);
        events_ = events;
        QWidget* content = makeContent();
        panel->setContentView(content);
        return panel;
    }

    QPushButton* button(const char* key, const char* name, void (Prompt::*action)()) {
        auto* button = new QPushButton(q(L10n::localized(key)));
        button->setObjectName(name);
        // Without the focus a button gets no Space or Return, so key presses are left to the panel
        // and its event filter.
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoDefault(false);
        std::weak_ptr<Prompt> weak = weak_from_this();
        QObject::connect(button, &QPushButton::clicked, button, [weak, action] {
            if (auto self = weak.lock()) ((*self).*action)();
        });
        return button;
    }

    QWidget* makeContent() {
        QWidget* backdrop = WindowBackdrop::make();
        auto* stack = new QVBoxLayout(backdrop);
        stack->setContentsMargins(18, 18, 18, 18);
        stack->setSpacing(16);

        auto* top = new QHBoxLayout;
        top->setSpacing(12);
        auto* icon = new QLabel;
        icon->setFixedSize(40, 40);
        icon->setAlignment(Qt::AlignCenter);
        QIcon appIcon = QApplication::windowIcon();
        if (!appIcon.isNull()) icon->setPixmap(appIcon.pixmap(40, 40));
        top->addWidget(icon, 0, Qt::AlignTop);
        const bool copy = kind_ == RevealPrompt::Kind::copy;
        auto* text = new QLabel(q(L10n::localized(copy ? "settings.ai.copyPrompt" : "settings.ai.revealPrompt", {summary_})));
        text->setObjectName("prompt");
        // The summary comes from the clipboard: shown as it is, never read as markup.
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        // This is what the row leaves for the text: 380 less two margins of 18, the icon's 40 and
        // the gap of 12 is 292.
        text->setMaximumWidth(292);
        text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        top->addWidget(text, 1);
        stack->addLayout(top);

        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(8);
        buttons->addStretch(1);
        buttons->addWidget(button(copy ? "settings.ai.copyAllow" : "settings.ai.revealAllow", "allow", &Prompt::allowPressed));
        QPushButton* deny = button("settings.ai.revealDeny", "deny", &Prompt::denyPressed);
        deny->setDefault(true);
        buttons->addWidget(deny);
        stack->addLayout(buttons);
        return backdrop;
    }

    RevealPrompt::Kind kind_;
    std::string summary_;
    std::shared_ptr<RevealPromptGate> gate_;
    QPointer<AppPanel> panel_;
    QPointer<PanelEvents> events_;
};

}  // namespace

RevealPromptWindow::RevealPromptWindow(MainQueue& mainQueue) : mainQueue_(mainQueue) {}

RevealPrompt::Answer RevealPromptWindow::ask(Kind kind, const std::string& summary, std::chrono::seconds timeout) {
    auto gate = std::make_shared<RevealPromptGate>(mainQueue_);
    {
        std::lock_guard guard(lock_);
        // The check and the registration share one lock with stop(): either the gate is in the
        // list that stop() copies, or ask() sees the flag and returns without posting a panel.
        if (stopped_) return Answer::timedOut;
        open_.push_back(gate);
    }
    // The lambda shares the gate and copies the summary, since it may run after ask() has timed
    // out and returned; attach() then refuses and no panel is shown.
    mainQueue_.post([gate, kind, summary] { show(gate, kind, summary); });
    Answer answer = gate->wait(timeout);
    std::lock_guard guard(lock_);
    open_.erase(std::remove(open_.begin(), open_.end(), gate), open_.end());
    return answer;
}

void RevealPromptWindow::stop() {
    std::vector<std::shared_ptr<RevealPromptGate>> open;
    {
        std::lock_guard guard(lock_);
        stopped_ = true;
        open = open_;
    }
    // The gates are settled from a copy and outside the lock, because each woken asker takes that
    // lock to remove its own gate from the list.
    for (const auto& gate : open) gate->settle(Answer::timedOut);
    // The withdrawals posted by the gates need a running loop; this may run after it ended.
    if (auto prompt = Prompt::current()) prompt->close();
}

void RevealPromptWindow::show(std::shared_ptr<RevealPromptGate> gate, Kind kind, const std::string& summary) {
    std::make_shared<Prompt>(kind, summary, std::move(gate))->show();
}

AppPanel* RevealPromptWindow::currentPanel() {
    auto prompt = Prompt::current();
    return prompt ? prompt->panel() : nullptr;
}

}  // namespace varnoli
