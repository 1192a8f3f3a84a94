/*
 * Opens and closes real but fully transparent windows and compares the activation policy after
 * each step with the expected one. ActivationWalk owns the windows, counts the stages and collects
 * the labels of those that failed; runActivationDemo() holds the script and turns the result into
 * an exit code. The steps depend on order, since each starts from the policy and the open windows
 * the previous ones left. check() also runs the event loop, without which a deferred demotion
 * would not happen.
 */
#include "tebrin/Shell/ui/ActivationDemo.h"

#include "TebrinAPI/Foundations/Text.h"
#include "TebrinAPI/History/RandomUUID.h"
#include "tebrin/Desktop/ui/ActivationPolicy.h"
#include "tebrin/Desktop/ui/AppWindow.h"
#include "tebrin/Desktop/ui/WindowLevels.h"
#include "tebrin/Dictation/Sticky/ui/StickyNotePanel.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/ui/SettingsUI.h"

#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <memory>

namespace varnoli {
namespace {

void activationLine(const std::string& line) {
    std::puts(("activation: " + line).c_str());
    // Flushed line by line, so progress shows at once even when the output is a pipe.
    std::fflush(stdout);
}

// What the system's own window controllers do when a window will close.
class ActivationCloser final : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close) ActivationPolicy::restore(qobject_cast<QWidget*>(watched));
        // The event is only observed: returning false lets the window go on and close.
        return false;
    }
};

// The closer is declared before the windows and so outlives them. Closed windows stay in the list
// until the walk ends, which keeps the raw pointers given to the script usable.
struct ActivationWalk {
    ActivationCloser closer;
    std::vector<std::unique_ptr<QWidget>> windows;
    std::vector<std::string> failures;
    int stages = 0;

    void prepare(QWidget& window, const char* title) {
        window.setWindowTitle(QString::fromUtf8(title));
        window.resize(200, 140);
        // Zero opacity keeps the demo from flashing on the screen, while isVisible(), which the
        // policy asks, still reports the window as shown.
        window.setWindowOpacity(0);
        window.installEventFilter(&closer);
    }
    QWidget* openAppWindow(const char* title) {
        auto window = std::make_unique<AppWindow>();
        prepare(*window, title);
        ActivationPolicy::manage(window.get());
        WindowLevels::track(window.get());
        ActivationPolicy::promote();
        WindowLevels::raise(window.get());
        return showFront(std::move(window));
    }
    QWidget* openSettingsPanel(const char* title) {
        auto panel = std::make_unique<SettingsPanel>();  // managed and tracked by its constructor
        prepare(*panel, title);
        ActivationPolicy::promote();
        return showFront(std::move(panel));
    }
    QWidget* showFront(std::unique_ptr<QWidget> window) {
        window->show();
        window->raise();
        window->activateWindow();
        windows.push_back(std::move(window));
        return windows.back().get();
    }
    void check(const char* label, ActivationPolicy::Policy expected, const char* note = nullptr) {
        // The policy is read after 50 ms of event loop, because restore() merely queues its check
        // with a zero timer; read straight after close(), it would still be regular.
        QEventLoop loop;
        QTimer::singleShot(std::chrono::milliseconds(50), &loop, &QEventLoop::quit);
        loop.exec();
        const ActivationPolicy::Policy policy = ActivationPolicy::current();
        ++stages;
        std::string line = std::string(policy == expected ? "ok  " : "FAIL") + " " + paddedColumn(label, 46) + " -> " +
                           std::string(ActivationPolicy::word(policy));
        if (policy != expected) {
            line += " (expected " + std::string(ActivationPolicy::word(expected)) + ")";
            failures.emplace_back(label);
        }
        if (note) line += std::string("   ") + note;
        activationLine(line);
    }
};

}  // namespace

int runActivationDemo() {
    using enum ActivationPolicy::Policy;
    ActivationWalk walk;
    walk.check("起動直後（ウィンドウなし）", accessory);
    QWidget* settings = walk.openAppWindow("varnoli 設定");
    walk.check("varnoli の設定を開く", regular);
    QWidget* dictation = walk.openSettingsPanel("音声入力の設定");
    walk.check("音声入力の設定も開く", regular);
    // The settings window is still visible, so the check that this close queues keeps regular;
    // closing that one too leaves no reason and gives accessory.
    dictation->close();
    walk.check("音声入力の設定だけ閉じる", regular, "★ 二重所有のときはここで accessory に落ちていた");
    settings->close();
    walk.check("varnoli の設定も閉じる", accessory);
    dictation = walk.openSettingsPanel("音声入力の設定");
    walk.check("音声入力の設定を開く", regular);
    QWidget* about = walk.openAppWindow("varnoli について");
    walk.check("varnoli の About も開く", regular);
    about->close();
    walk.check("About だけ閉じる", regular, "★ 逆向きの二重所有バグ");
    dictation->close();
    walk.check("音声入力の設定も閉じる", accessory);

    StickyNote note;
    note.id = newUppercaseUUID();
    note.text = "活性化ポリシーには触らない";
    // Milliseconds divided by 1000 give seconds with a fraction: 1500 becomes 1.5.
    note.createdAt = double(std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch()).count()) / 1000;
    note.size = {320, 120};
    // The note is placed far off the screen and bypasses the walk's open methods, so the script
    // itself neither manages nor promotes it. The policy was accessory before, and any change
    // would come from the panel.
    StickyNotePanel sticky(note, Rect{-20000, -20000, 320, 120}, Config());
    sticky.orderFrontRegardless();
    walk.check("付箋を1枚開く", accessory, "付箋は昇格させない");
    sticky.orderOut();
    sticky.detachContent();
    walk.check("付箋を閉じる", accessory);

    QWidget* before = walk.openSettingsPanel("音声入力の設定（差し替え前）");
    walk.check("差し替え前のウィンドウを開く", regular);
    // No check() may come between this close and the next open. The demotion is then still queued
    // when the new window is shown, and finds it visible; an event loop run in between would drop
    // the policy to accessory first.
    before->close();
    QWidget* after = walk.openSettingsPanel("音声入力の設定（差し替え後）");
    walk.check("同じターンで閉じて開き直す", regular, "★ 遅延降格: 谷で accessory に落ちない");
    after->close();
    walk.check("差し替えたウィンドウを閉じる", accessory);

    if (walk.failures.empty()) {
        activationLine("全 " + std::to_string(walk.stages) + " 段とも期待どおりでした。");
        return 0;
    }
    std::string labels;
    for (const std::string& label : walk.failures) labels += (labels.empty() ? "" : ", ") + label;
    activationLine(std::to_string(walk.failures.size()) + " 段が期待と違いました: " + labels);
    return 1;
}

}  // namespace varnoli
