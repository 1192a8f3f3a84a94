/*
 * Plays one armed dictation through a real StickyNoteController and reports what it sees as
 * "sticky: " lines on standard output. runStickyDemo applies the config, restores the board,
 * builds the menu rows and routes the transcript, then runs the scene named in the environment
 * before it waits, closes the notes and saves. The scene functions share a StickyStage, which
 * borrows the controller and the screen and must not outlive them. Regions are computed with y
 * growing upwards and flipped just before they are printed.
 */
#include "tebrin/Dictation/Sticky/ui/StickyDemo.h"

#include "Platform/Pasteboard.h"
#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Desktop/WindowPlacement.h"
#include "tebrin/Desktop/ui/ScreenPlacement.h"
#include "tebrin/Desktop/WindowLevelRules.h"
#include "tebrin/Dictation/HUD/ui/HUDDemoBackdrop.h"
#include "tebrin/Dictation/Insertion/TextInserter.h"
#include "tebrin/Dictation/Sticky/ui/StickyNoteController.h"
#include "tebrin/Dictation/Sticky/ui/StickyNotePanel.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Settings/Config.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace varnoli {
namespace {

// Flushed line by line: output to a pipe is buffered in blocks, and a tool that waits for a line
// before it captures would get it too late.
void stickyLine(const std::string& line) {
    std::puts(("sticky: " + line).c_str());
    std::fflush(stdout);
}

// A nested event loop instead of a sleep, so that windows go on painting and timers such as the
// board's delayed save go on firing. The time is cut to whole milliseconds.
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

// Grows the rectangle on both sides, so the size gains twice the margin: {100, 100, 200, 50} by 10
// and 5 becomes {90, 95, 220, 60}.
Rect stickyWidened(const Rect& r, double dx, double dy) { return {r.x - dx, r.y - dy, r.width + 2 * dx, r.height + 2 * dy}; }

// The region in top-left coordinates, as a screen-capture tool takes it.
void stickyCaptureLine(const Rect& r, double height) {
    HUDDemoBackdrop::waitUntilDrawn();
    const Rect topLeft = WindowPlacement::toTopLeft(r, height);
    stickyLine("capture -R " + std::to_string(int64_t(topLeft.x)) + "," + std::to_string(int64_t(topLeft.y)) + "," +
               std::to_string(int64_t(topLeft.width)) + "," + std::to_string(int64_t(topLeft.height)));
}

const char* const stickySceneNotes[] = {"買い物：牛乳、卵、食パン", "来週の出張の新幹線を予約する",
                                        "請求書の金額を確認してから、月末までに経理へ回す"};

// What the scenes share: the controller, the screen and the backdrop made last.
struct StickyStage {
    StickyNoteController& controller;
    QScreen& screen;
    std::string backdropKind;  // "doc", "editor" or anything else: none
    std::unique_ptr<QWidget> backdrop;

    Rect visible() const { return ScreenPlacement::visibleFrame(screen); }
    // The full height, not that of the visible frame, because flipping y needs the distance from
    // the screen's own edge.
    double height() const { return screen.geometry().height(); }
    // A backdrop made before moves behind the region: the old one goes, a new one comes.
    void moveBackdrop(const Rect& region, int level) {
        if (!backdrop) return;
        backdrop.reset();
        backdrop = HUDDemoBackdrop::makeText(backdropKind == "editor", region, level);
    }
};

// The pointer over the note: its close and colour buttons show as the face shows them on hover.
void stickyHover(StickyNotePanel& panel) {
    // The event goes straight to the face, so the real pointer need not move. sendEvent delivers
    // it before returning, which is why it can live on the stack.
    QWidget* face = panel.content();
    if (!face) return;
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), face->mapToGlobal(QPointF(1, 1)));
    QCoreApplication::sendEvent(face, &enter);
}

void stickyTagScene(StickyStage& stage, const std::string& scene, const std::string& noteId) {
    StickyNoteController& controller = stage.controller;
    if (scene == "tag") {
        controller.notes.close(noteId);
    } else {
        // These two are closed together with the demo's note and any notes restored at the start,
        // so the tag stands for several notes at once.
        for (int i = 0; i < 2; ++i) controller.notes.create(stickySceneNotes[i], std::nullopt);
        controller.notes.closeAll();
    }
    auto tag = controller.undoTag.onScreen();
    if (!tag) return;
    const Rect r = stickyWidened(tag->frame, 150, 40);
    stage.moveBackdrop(stickyWidened(r, 30, 30), 2);
    stickyLine("tag text=" + tag->message + " button=" + tag->button);
    // Cuts off what lies below the visible frame and keeps the top edge: with a visible bottom of
    // 40, a region at y 10 with height 100 becomes y 40 with height 70, and the top is 110 both
    // times.
    const double bottom = std::max(stage.visible().y, r.y);
    stickyCaptureLine({r.x, bottom, r.width, r.y + r.height - bottom}, stage.height());
}

// The rows of a menu as the status menu shows them: hidden rows left out.
void stickyAddRows(QMenu& menu, const std::vector<StatusMenuRow>& rows) {
    for (const StatusMenuRow& row : rows) {
        if (!row.visible) continue;
        if (row.isSeparator()) menu.addSeparator();
        else menu.addAction(QString::fromStdString(row.title));
    }
}

// Every note closed, oldest first, and the closed notes' submenu of `menu` (the rows the controller
// keeps up to date) held open for `seconds`.
void stickyMenuScene(StickyStage& stage, std::vector<StatusMenuRow>& menu, double seconds) {
    StickyNoteController& controller = stage.controller;
    for (const char* text : stickySceneNotes) controller.notes.create(text, std::nullopt);
    // A copy, because each close erases from the manager's own list while the loop below runs.
    std::vector<StickyNote> open = controller.notes.notes();
    std::stable_sort(open.begin(), open.end(), [](const StickyNote& a, const StickyNote& b) { return a.createdAt < b.createdAt; });
    for (const StickyNote& note : open) controller.notes.close(note.id);
    // The closes above bring up the undo tag, which could otherwise stand in the capture.
    controller.undoTag.hide();
    if (menu.empty()) return;
    controller.refreshMenuItems(stickyDemoNow());
    // Looked up after the refresh, because a refresh replaces the rows of this submenu.
    const StatusMenuRow* closed = nullptr;
    for (const StatusMenuRow& row : menu.front().submenu)
        if (!closed && row.kind == StatusMenuRow::Kind::submenu && row.visible) closed = &row;
    if (!closed) return;
    std::vector<std::string> titles;
    for (const StatusMenuRow& row : closed->submenu) titles.push_back(row.title);
    stickyLine("closed menu rows=" + stickyQuotedList(titles));
    const Rect v = stage.visible();
    // The popup's corner lies 40 inside this region: the region starts 200 left of the centre and
    // the popup 160, the region's top is 160 above the centre (260 - 100) and the popup's 120.
    const Rect m{v.x + v.width / 2 - 200, v.y + v.height / 2 - 100, 460, 260};
    stage.moveBackdrop(stickyWidened(m, 20, 20), 0);
    QMenu popup;
    stickyAddRows(popup, closed->submenu);
    // Printed once the menu is up, so that a capture taken on the line shows it.
    QTimer::singleShot(0, &popup, [m, height = stage.height()] { stickyCaptureLine(m, height); });
    // exec blocks until the menu closes, so this timer ends the scene if nobody does it by hand.
    // runStickyDemo then waits the same time once more.
    QTimer::singleShot(std::chrono::milliseconds(int64_t(seconds * 1000)), &popup, &QMenu::close);
    const Rect at = WindowPlacement::toTopLeft({v.x + v.width / 2 - 160, v.y + v.height / 2 + 120, 0, 0}, stage.height());
    popup.exec(QPoint(int(at.x), int(at.y)));
}

}  // namespace

int runStickyDemo(double seconds) {
    const char* textVariable = std::getenv("VARNOLI_STICKY_DEMO_TEXT");
    const char* sceneVariable = std::getenv("VARNOLI_STICKY_DEMO_SCENE");
    const char* backdropVariable = std::getenv("VARNOLI_STICKY_DEMO_BACKDROP");
    const char* hoverVariable = std::getenv("VARNOLI_STICKY_DEMO_HOVER");
    const std::string transcript =
        textVariable && *textVariable ? textVariable : "付箋のテストです。これが画面に出ていれば成功。";
    const std::string scene = sceneVariable ? sceneVariable : "";
    // The status menu's rows: the controller keeps them up to date as long as it lives, so they are
    // made before it and go after it.
    std::vector<StatusMenuRow> menu;
    auto pasteboard = makeSystemPasteboard();
    StickyNoteController controller(*pasteboard);
    controller.notes.marksFirstUse = false;
    std::vector<std::string> flashes;
    controller.onFlash = [&flashes](const std::string& message, double) { flashes.push_back(message); };
    // The controller's default hook copies nothing; with this one the demo puts the transcript on
    // the system pasteboard.
    controller.copyToClipboard = [&pasteboard](const std::string& text) { return TextInserter::copy(text, *pasteboard); };

    const Config config = Config::reload();
    // Comes before the restore, which already needs the note limit and the panel settings.
    controller.applyConfig(config);
    controller.notes.restoreAtLaunch();
    stickyLine("sticky_mode=" + config.stickyMode + " max=" + std::to_string(controller.notes.maxCount) +
               " restored=" + std::to_string(controller.noteCount()));
    const int inserted = controller.buildMenuItems(menu, 0);
    stickyLine("menu rows=" + std::to_string(inserted) + " visible=" + stickyVisibleRows(menu) + " heading=" + stickyHeadingOf(menu));

    // A request wins over the sticky mode, so a note is expected even when the mode is "off".
    controller.noteRequested = true;
    appLog().log(LogLevel::info, "sticky hotkey: armed next dictation");
    const auto decision = controller.routeFinishedTranscript(transcript, std::nullopt, std::nullopt);
    stickyLine("routing -> " + (decision ? std::string(label(*decision)) : "conventional"));
    // The restored board may already hold a note with this text, so the latest one is taken; with
    // equal times the later one in the list wins.
    const StickyNote* newest = nullptr;
    for (const StickyNote& note : controller.notes.notes())
        if (note.text == transcript && (!newest || note.createdAt >= newest->createdAt)) newest = &note;
    StickyNotePanel* panel = newest ? controller.notes.openPanel(newest->id) : nullptr;
    if (decision != TypingDecision::stickyNote || !panel) {
        std::fputs("varnoli: no sticky note came up\n", stderr);
        return 1;
    }
    // Copied, because `newest` points into the manager's list, which the scenes change.
    const std::string noteId = newest->id;
    stickyLine("note frame=" + stickyFrameText(panel->frame()) + " visible=" + (panel->isVisible() ? "true" : "false") +
               " count=" + std::to_string(controller.noteCount()));
    controller.refreshMenuItems(stickyDemoNow());
    stickyLine("menu after the note — visible rows=" + stickyVisibleRows(menu) + " heading=" + stickyHeadingOf(menu));
    stickyLine(std::string("armed again after use = ") + (controller.noteRequested ? "true" : "false"));

    QScreen* screen = QGuiApplication::primaryScreen();
    std::optional<StickyStage> stage;
    if (screen) stage.emplace(StickyStage{controller, *screen, backdropVariable ? backdropVariable : "", nullptr});
    if (stage && (stage->backdropKind == "doc" || stage->backdropKind == "editor")) {
        // The same level as the note, so that raising the note afterwards is enough to put it in
        // front.
        const int level = panel->panel().windowFlags().testFlag(Qt::WindowStaysOnTopHint) ? floatingWindowLevel : normalWindowLevel;
        stage->backdrop = HUDDemoBackdrop::makeText(stage->backdropKind == "editor", stickyWidened(panel->frame(), 90, 70), level);
        panel->orderFrontRegardless();  // the note stays above its backdrop
    }
    if (hoverVariable && std::string(hoverVariable) == "1") stickyHover(*panel);
    if (stage) {
        if (scene == "tag" || scene == "tag-many") stickyTagScene(*stage, scene, noteId);
        else if (scene == "menu") stickyMenuScene(*stage, menu, seconds);
        else stickyCaptureLine(stickyWidened(panel->frame(), 60, 40), stage->height());
    }

    stickyWait(seconds);
    // Looked up again by id: a scene or the user may have closed the note, and the old pointer
    // would then dangle.
    StickyNotePanel* still = controller.notes.openPanel(noteId);
    // The scenes close notes themselves, so with a scene named the note need not be on screen any
    // more.
    const bool result = (still && still->isVisible()) || !scene.empty();
    controller.notes.closeAll();
    // closeAll only starts the timer that saves the board, and no event loop runs here any more to
    // let it fire.
    controller.notes.saveImmediately();
    stickyLine(std::string("still on screen at the end = ") + (result ? "true" : "false") + "; count after Close All = " +
               std::to_string(controller.noteCount()) + "; reopenable = " + (controller.notes.trash().empty() ? "false" : "true"));
    if (!flashes.empty()) stickyLine("flashes=" + stickyQuotedList(flashes));
    return result ? 0 : 1;
}

}  // namespace varnoli
