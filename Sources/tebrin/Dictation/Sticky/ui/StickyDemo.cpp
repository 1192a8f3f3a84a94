#include "tebrin/Dictation/Sticky/ui/StickyDemo.h"

#include "Platform/Pasteboard.h"
#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Desktop/WindowPlacement.h"
#include "tebrin/Desktop/ui/ScreenPlacement.h"
#include "tebrin/Dictation/Insertion/TextInserter.h"
#include "tebrin/Dictation/Sticky/ui/StickyNoteController.h"
#include "tebrin/Dictation/Sticky/ui/StickyNotePanel.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Settings/Config.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace varnoli {
namespace {

void stickyLine(const std::string& line) {
    std::puts(("sticky: " + line).c_str());
    std::fflush(stdout);
}

void stickyWait(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(std::chrono::milliseconds(int64_t(seconds * 1000)), &loop, &QEventLoop::quit);
    loop.exec();
}

std::string stickyFrameText(const Rect& r) {
    return "(" + shortestDecimal(r.x) + ", " + shortestDecimal(r.y) + ", " + shortestDecimal(r.width) + ", " +
           shortestDecimal(r.height) + ")";
}

std::string stickyQuotedList(const std::vector<std::string>& items) {
    std::string text = "[";
    for (size_t i = 0; i < items.size(); ++i) text += (i ? ", \"" : "\"") + items[i] + "\"";
    return text + "]";
}

double stickyDemoNow() {
    return double(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count()) /
           1000;
}

// The number of visible rows of a menu, and the title of its second row.
std::string stickyVisibleRows(const std::vector<StatusMenuRow>& rows) {
    int visible = 0;
    for (const StatusMenuRow& row : rows) visible += row.visible ? 1 : 0;
    return std::to_string(visible);
}
std::string stickyHeadingOf(const std::vector<StatusMenuRow>& rows) { return rows.size() < 2 ? "<none>" : rows[1].title; }

Rect stickyWidened(const Rect& r, double dx, double dy) { return {r.x - dx, r.y - dy, r.width + 2 * dx, r.height + 2 * dy}; }

// The region in top-left coordinates, as a screen-capture tool takes it.
void stickyCaptureLine(const Rect& r, double height) {
    const Rect topLeft = WindowPlacement::toTopLeft(r, height);
    stickyLine("capture -R " + std::to_string(int64_t(topLeft.x)) + "," + std::to_string(int64_t(topLeft.y)) + "," +
               std::to_string(int64_t(topLeft.width)) + "," + std::to_string(int64_t(topLeft.height)));
}

const char* const stickySceneNotes[] = {"買い物：牛乳、卵、食パン", "来週の出張の新幹線を予約する"};

}  // namespace

int runStickyDemo(double seconds) {
    const char* textVariable = std::getenv("VARNOLI_STICKY_DEMO_TEXT");
    const char* sceneVariable = std::getenv("VARNOLI_STICKY_DEMO_SCENE");
    const std::string transcript =
        textVariable && *textVariable ? textVariable : "付箋のテストです。これが画面に出ていれば成功。";
    const std::string scene = sceneVariable ? sceneVariable : "";
    auto pasteboard = makeSystemPasteboard();
    StickyNoteController controller(*pasteboard);
    std::vector<std::string> flashes;
    controller.onFlash = [&flashes](const std::string& message, double) { flashes.push_back(message); };
    controller.copyToClipboard = [&pasteboard](const std::string& text) { return TextInserter::copy(text, *pasteboard); };

    const Config config = Config::reload();
    controller.applyConfig(config);
    controller.notes.restoreAtLaunch();
    stickyLine("sticky_mode=" + config.stickyMode + " max=" + std::to_string(controller.notes.maxCount) +
               " restored=" + std::to_string(controller.noteCount()));
    std::vector<StatusMenuRow> menu;
    const int inserted = controller.buildMenuItems(menu, 0);
    stickyLine("menu rows=" + std::to_string(inserted) + " visible=" + stickyVisibleRows(menu) + " heading=" + stickyHeadingOf(menu));

    controller.noteRequested = true;
    appLog().log(LogLevel::info, "sticky hotkey: armed next dictation");
    const auto decision = controller.routeFinishedTranscript(transcript, std::nullopt, std::nullopt);
    stickyLine("routing -> " + (decision ? std::string(label(*decision)) : "conventional"));
    const StickyNote* newest = nullptr;
    for (const StickyNote& note : controller.notes.notes())
        if (note.text == transcript && (!newest || note.createdAt >= newest->createdAt)) newest = &note;
    StickyNotePanel* panel = newest ? controller.notes.openPanel(newest->id) : nullptr;
    if (decision != TypingDecision::stickyNote || !panel) {
        std::fputs("varnoli: no sticky note came up\n", stderr);
        return 1;
    }
    const std::string noteId = newest->id;
    stickyLine("note frame=" + stickyFrameText(panel->frame()) + " visible=" + (panel->isVisible() ? "true" : "false") +
               " count=" + std::to_string(controller.noteCount()));
    controller.refreshMenuItems(stickyDemoNow());
    stickyLine("menu after the note — visible rows=" + stickyVisibleRows(menu) + " heading=" + stickyHeadingOf(menu));
    stickyLine(std::string("armed again after use = ") + (controller.noteRequested ? "true" : "false"));

    QScreen* screen = QGuiApplication::primaryScreen();
    const double screenHeight = screen ? screen->geometry().height() : 0;
    if (screen) {
        if (scene == "tag" || scene == "tag-many") {
            if (scene == "tag") {
                controller.notes.close(noteId);
            } else {
                for (const char* text : stickySceneNotes) controller.notes.create(text, std::nullopt);
                controller.notes.closeAll();
            }
            if (auto tag = controller.undoTag.onScreen()) {
                stickyLine("tag text=" + tag->message + " button=" + tag->button);
                const Rect r = stickyWidened(tag->frame, 150, 40);
                const Rect visible = ScreenPlacement::visibleFrame(*screen);
                const Rect clipped{r.x, std::max(visible.y, r.y), r.width, r.y + r.height - std::max(visible.y, r.y)};
                stickyCaptureLine(clipped, screenHeight);
            }
        } else {
            stickyCaptureLine(stickyWidened(panel->frame(), 60, 40), screenHeight);
        }
    }

    stickyWait(seconds);
    StickyNotePanel* still = controller.notes.openPanel(noteId);
    const bool result = (still && still->isVisible()) || !scene.empty();
    controller.notes.closeAll();
    controller.notes.saveImmediately();
    stickyLine(std::string("still on screen at the end = ") + (result ? "true" : "false") + "; count after Close All = " +
               std::to_string(controller.noteCount()) + "; reopenable = " + (controller.notes.trash().empty() ? "false" : "true"));
    if (!flashes.empty()) stickyLine("flashes=" + stickyQuotedList(flashes));
    return result ? 0 : 1;
}

}  // namespace varnoli
