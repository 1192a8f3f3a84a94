// `varnoli outcome-demo`: what the user sees after a dictation. A real status item with the cancel
// and maintenance rows walks the tables of endings and insertion decisions and must show each
// planned message; then real dictation services are cancelled and the sticky-note request is spent.
#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Control/DemoCommands.h"
#include "tebrin/Control/DemoSession.h"
#include "tebrin/Control/OutcomeDemo.h"
#include "Platform/MainQueue.h"
#include "tebrin/Dictation/HUD/MiniHUDMessage.h"
#include "tebrin/Dictation/Service/DictationOutcomeDisplay.h"
#include "tebrin/Dictation/Service/DictationStatusItems.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/Foundations/SocketIO.h"
#include "tebrin/Shell/MaintenanceMenuItems.h"
#include "tebrin/Shell/StatusItemController.h"

namespace varnoli {
namespace {

using Phase = DictationStateMachine::Phase;
using Ending = RecognitionRoutingDecision::Ending;
namespace Display = DictationOutcomeDisplay;

void outcomeLine(const std::string& line) { demo::print("outcome: " + line); }
std::string framed(const std::string& title) { return "「" + title + "」"; }

std::string phaseLabel(const Phase& phase) {
    switch (phase.kind) {
    case Phase::Kind::idle: return "idle";
    case Phase::Kind::recording: return "recording/" + std::string(rawValue(phase.mode));
    case Phase::Kind::processing: return "processing/" + std::string(rawValue(phase.mode));
    }
    return "idle";
}

const char* rowName(DictationCancelItem::Row row) {
    switch (row) {
    case DictationCancelItem::Row::unavailable: return "unavailable";
    case DictationCancelItem::Row::cancelDictation: return "cancelDictation";
    case DictationCancelItem::Row::cancelProcessing: return "cancelProcessing";
    }
    return "unavailable";
}

// The status item of the run and the check that it shows what a plan says.
struct Checker {
    OutcomeDemo& demo;
    StatusItemController& statusItem;

    void show(const std::string& label, const Display::Plan& plan) {
        statusItem.clearFlash();
        for (const Display::Flash& flash : plan.flashes) statusItem.flash(flash.message, flash.seconds);
        demo.session.wait(0.05);
        const std::optional<std::string> shown = statusItem.transientMessage();
        std::string line = paddedColumn(label, 22) + " -> " + (shown ? framed(*shown) : "(nothing)");
        if (!plan.flashes.empty()) line += " [" + std::to_string(int64_t(plan.flashes.back().seconds)) + "s]";
        if (plan.overlay) switch (plan.overlay->kind) {
            case Display::Overlay::Kind::copiedFinalText: line += " +overlay:copied"; break;
            case Display::Overlay::Kind::copiedRescuedText: line += " +overlay:copied(rescued)"; break;
            case Display::Overlay::Kind::warning: line += " +overlay:warning"; break;
            }
        outcomeLine(line);
        const std::optional<std::string> expected =
            plan.flashes.empty() ? std::nullopt : std::optional(plan.flashes.back().message);
        if (shown != expected) demo.failures.push_back(label + ": the menu bar does not show what the table said");
    }
};

void cancelRows(OutcomeDemo& demo, DictationCancelItem& cancelItem, Phase& phaseBox) {
    outcomeLine("— キャンセル行 —");
    const Phase phases[] = {{Phase::Kind::idle, DictationMode::fast},
                            {Phase::Kind::recording, DictationMode::fast},
                            {Phase::Kind::processing, DictationMode::format}};
    for (const Phase& phase : phases) {
        phaseBox = phase;
        cancelItem.refreshMenuItems();
        const StatusMenuRow* row = cancelItem.menuItem();
        if (!row) {
            demo.failures.push_back("cancel row: the row was never inserted into the menu");
            break;
        }
        outcomeLine(paddedColumn(phaseLabel(phase), 22) + " -> " + (row->visible ? framed(row->title) : "(hidden)"));
        const DictationCancelItem::Row expected = DictationCancelItem::rowFor(phase);
        if (row->visible != (expected != DictationCancelItem::Row::unavailable))
            demo.failures.push_back("cancel row: " + phaseLabel(phase) + " is " + (row->visible ? "shown" : "hidden") +
                                    " but the table says " + rowName(expected));
    }
    phaseBox = Phase{};
    cancelItem.refreshMenuItems();
}

void maintenanceRows(OutcomeDemo& demo, StatusItemController& statusItem) {
    MaintenanceMenuItems maintenance;
    std::vector<std::string> chosen;
    maintenance.onReloadConfig = [&chosen] { chosen.push_back("reload"); };
    maintenance.onOpenConfigFolder = [&chosen] { chosen.push_back("folder"); };
    maintenance.onOpenLog = [&chosen] { chosen.push_back("log"); };
    StatusMenuModel& menu = statusItem.menu();
    if (menu.indexOf(StatusMenuModel::slotEndId(StatusMenuModel::Slot::maintenance))) {
        statusItem.insert(StatusMenuModel::Slot::maintenance,
                          [&maintenance](std::vector<StatusMenuRow>& rows, size_t at) { maintenance.buildMenuItems(rows, at, false); });
        menu.collapseSeparators();
    }
    outcomeLine("— 保守行 (Alt) —");
    for (bool option : {false, true}) {
        std::string titles;
        int visible = 0;
        for (const StatusMenuRow& built : maintenance.menuItems())
            if (StatusMenuRow* row = menu.row(built.id)) row->visible = option;
        for (const StatusMenuRow& row : menu.rows)
            if (row.visible && std::ranges::any_of(maintenance.menuItems(), [&](const StatusMenuRow& r) { return r.id == row.id; })) {
                titles += framed(row.title);
                ++visible;
            }
        outcomeLine(paddedColumn(std::string("option=") + demo::boolText(option), 22) + " -> " + (visible ? titles : "(all hidden)"));
        if ((option && visible != 3) || (!option && visible == 3))
            demo.failures.push_back("the Alt gesture does not decide the maintenance rows");
    }
    for (const StatusMenuRow& built : maintenance.menuItems()) {
        const StatusMenuRow* row = menu.row(built.id);
        if (row && row->action)
            row->action();
        else
            demo.failures.push_back("a maintenance row sends nothing");
    }
    outcomeLine("rows chosen -> " + demo::listText(chosen));
    const std::string logFile = appLog().fileURL().string();
    outcomeLine(framed(L10n::localized("dictation.menu.openLog")) + " -> " + logFile);
    outcomeLine(framed(L10n::localized("dictation.menu.openConfigFolder")) + " -> " + Paths::dictationDir().string());
    if (const std::string opened = MaintenanceMenuItems::logFile().string(); opened != logFile)
        demo.failures.push_back("there is more than one log file again: " + logFile + " and " + opened);
    if (chosen != std::vector<std::string>{"reload", "folder", "log"})
        demo.failures.push_back("the maintenance rows do not reach their own handlers");
    for (const StatusMenuRow& built : maintenance.menuItems())
        if (StatusMenuRow* row = menu.row(built.id)) row->visible = false;
}

void displayPlans(Checker& check) {
    const Display::PillWidth width = [](const std::string& message) { return MiniHUDMessage::warningWidth(message); };
    auto endingPlan = [](const Ending& ending) { return Display::Plan{std::nullopt, {Display::flash(ending)}, std::nullopt}; };
    outcomeLine("— 認識の出口 (no transcript) —");
    check.show("failed", endingPlan(Ending::failed(L10n::localized("dictation.flash.whisperError"))));
    check.show("failed", endingPlan(Ending::failed(L10n::localized("dictation.flash.recognitionError"))));
    check.show("nothingTranscribed", endingPlan(Ending::nothingTranscribed()));
    check.show("cancelled", endingPlan(Ending::cancelled()));
    check.show("keptForRetry", endingPlan(Ending::keptForRetry("unreachable")));

    outcomeLine("— 挿入の出口 (TypingDecision) —");
    for (TypingDecision decision : allTypingDecisions)
        check.show(std::string(label(decision)), Display::plan(decision, std::nullopt, std::nullopt, std::nullopt, false, width));
    outcomeLine("— 挿入の出口 (Store edition) —");
    for (TypingDecision decision : {TypingDecision::stickyNote, TypingDecision::copiedForPaste, TypingDecision::copyFailed})
        check.show("store/" + std::string(label(decision)),
                   Display::plan(decision, std::nullopt, std::nullopt, std::nullopt, true, width));

    outcomeLine("— 整形・翻訳が失敗したとき —");
    const std::string cutoff = "dictation.error.cutoff.maxDuration";
    const FormatReason failure{L10n::english(cutoff), L10n::localized(cutoff), cutoff};
    check.show("format skipped", Display::plan(TypingDecision::type, "no api key", std::nullopt, std::nullopt, false, width));
    check.show("translation failed", Display::plan(TypingDecision::type, std::nullopt, std::nullopt, failure, false, width));
    check.show("history only", Display::plan(std::nullopt, "no api key", std::nullopt, std::nullopt, false, width));
}

}  // namespace

int runOutcomeDemo(double seconds) {
    DemoSession session;
    OutcomeDemo demo{session, {}};
    MainQueue& main = session.mainQueue();
    StatusItemController statusItem([&main](double after, std::function<void()> work) {
        main.postAfter(std::chrono::milliseconds(int64_t(after * 1000)), std::move(work));
    });
    Phase phaseBox;
    DictationCancelItem cancelItem;
    cancelItem.phase = [&phaseBox] { return phaseBox; };
    if (statusItem.menu().indexOf(StatusMenuModel::slotEndId(StatusMenuModel::Slot::situational))) {
        statusItem.insert(StatusMenuModel::Slot::situational,
                          [&cancelItem](std::vector<StatusMenuRow>& rows, size_t at) { cancelItem.buildMenuItems(rows, at); });
        statusItem.menu().collapseSeparators();
    }
    Checker check{demo, statusItem};
    cancelRows(demo, cancelItem, phaseBox);
    maintenanceRows(demo, statusItem);
    displayPlans(check);
    runOutcomeDemoServices(demo, seconds);

    statusItem.clearFlash();
    for (const std::string& failure : demo.failures) SocketIO::printError("varnoli: " + failure);
    return demo.failures.empty() ? 0 : 1;
}

}  // namespace varnoli
