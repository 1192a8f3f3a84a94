// Export and import of pins from the pins pane: the actions button, the export (secret-looking
// pins asked about, the save panel, the notice), the import (the open panel, the plan, the import
// sheet or an alert when there is nothing to do, selecting what was added), and their alerts.
#include "tebrin/ClipboardSettings/ui/SettingsWindowController.h"

#include "Platform/BoundedFile.h"
#include "TebrinAPI/Foundations/PrivateFiles.h"
#include "TebrinAPI/Pins/PinImportPlanner.h"
#include "tebrin/ClipboardSettings/ui/PinImportSheet.h"
#include "tebrin/Settings/ui/SettingsText.h"
#include "tebrin/ClipboardSettings/ui/SettingsWindowControls.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/History/History.h"
#include "tebrin/Pins/PinSyncSettings.h"
#include "tebrin/Pins/PinsCLI.h"
#include "tebrin/Pins/PinsTransfer.h"
#include "tebrin/Settings/ui/SettingsSymbols.h"
#include "tebrin/Settings/ui/SettingsUI.h"
#include "tebrin/Desktop/ui/Alerts.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>

namespace varnoli {
namespace {

// The dialog filter offers the pin document's own extension and plain .json. The extension is
// passed by pointer and length, so it needs no terminating zero.
const QString pinsFilter() {
    return "Varnoli pins (*." + QString::fromUtf8(PinsDocument::fileExtension.data(), int(PinsDocument::fileExtension.size())) +
           " *.json)";
}

// A file panel as a sheet of the window; `chosen` gets the path when it ends with one.
QFileDialog* filePanel(QWidget& window, QFileDialog::AcceptMode mode, const QString& title,
                       std::function<void(const std::string&)> chosen) {
    // Returns as soon as the panel is open; the answer arrives later through `chosen`. The panel
    // deletes itself on closing, so a caller may still adjust it right after the call, as
    // saveExport does, but must not count on it living longer.
    auto* panel = new QFileDialog(&window, title, QDir::homePath(), pinsFilter());
    panel->setObjectName("pinsFilePanel");
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowModality(Qt::WindowModal);
    panel->setAcceptMode(mode);
    // A save may name a file that does not exist yet, while an import has to pick one that does.
    panel->setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // Qt's own panel: the same on every desktop, and one a test can drive.
    panel->setOption(QFileDialog::DontUseNativeDialog);
    // Qt emits fileSelected when the panel is accepted, so cancelling it runs nothing and needs no
    // handling by the callers.
    QObject::connect(panel, &QFileDialog::fileSelected, panel,
                     [chosen = std::move(chosen)](const QString& path) { chosen(path.toStdString()); });
    panel->open();
    return panel;
}

// Whether applying the plan would change anything: a new pin, a row to pin, a name to replace.
bool hasWork(const PinImportPlanner::Plan& plan) {
    // A plan can hold many items and still have no work: a document whose pins are all here
    // already, pinned and with nothing to rename, gives false, and previewImport then shows an
    // alert instead of the sheet.
    return plan.addCount() > 0 || plan.renamableCount() > 0 ||
           std::any_of(plan.items.begin(), plan.items.end(), [](const PinImportPlanner::Item& item) {
               // The item's content is already in the history but its row is not pinned yet, so
               // importing it still changes something.
               return item.disposition.kind == PinImportPlanner::Disposition::Kind::existing && item.disposition.starsRow;
           });
}

// Whole mebibytes for the message about an export that is too large; the integer division drops a
// fraction, so a limit of 2.5 MiB would read "2".
const std::string maxMegabytes = std::to_string(PinsDocument::maxBytes / (1024 * 1024));

}  // namespace

// Builds the button with its menu. The entry for the selected pins is kept in the controls because
// its text and visibility follow the table's selection; the other two entries stay as they are
// made here.
QPushButton* SettingsWindowController::makePinActionsMenuButton() {
    std::weak_ptr<SettingsWindowController*> weak = self_;
    // Turns a member function into a menu callback. The weak pointer leads to the controller's own
    // pointer, hence the double dereference, and a callback that outlives the controller does
    // nothing.
    auto act = [weak](void (SettingsWindowController::*action)()) {
        return [weak, action] {
            if (auto self = weak.lock()) ((**self).*action)();
        };
    };
    auto* button = new QPushButton();
    button->setObjectName("pinActions");
    button->setIcon(SettingsSymbols::icon("ellipsis.circle"));
    button->setToolTip(tx("settings.pins.actions.tip"));
    button->setAccessibleName(tx("settings.pins.actions.tip"));
    auto* menu = new QMenu(button);
    menu->addAction(tx("settings.pins.export.all"), act(&SettingsWindowController::handleExportAllPins));
    // Created without a text: updatePinActionsMenu below fills it in and hides it while nothing is
    // selected.
    c_->pinExportSelectedItem = menu->addAction(QString(), act(&SettingsWindowController::handleExportSelectedPins));
    menu->addSeparator();
    menu->addAction(tx("settings.pins.import.menu"), act(&SettingsWindowController::handleImportPins));
    button->setMenu(menu);
    updatePinActionsMenu();
    return button;
}

// Run through updatePinButtonStates on each selection change and reload, so the count in the menu
// text matches the table. The early return covers calls made before the menu exists.
void SettingsWindowController::updatePinActionsMenu() {
    if (!c_->pinExportSelectedItem) return;
    const size_t selected = selectedPinRows().size();
    c_->pinExportSelectedItem->setText(txCount("settings.pins.export.selected", int64_t(selected), {int64_t(selected)}));
    c_->pinExportSelectedItem->setVisible(selected > 0);
}

// No set of uids stands for every pin, whatever the filter shows at the moment.
void SettingsWindowController::handleExportAllPins() { exportPins(std::nullopt); }

// Table rows are turned into uids, since a row number means something only for the current filter.
// With three rows selected the set holds their three uids; an empty selection would pass nullopt,
// the same as exporting all, but the menu entry is hidden then.
void SettingsWindowController::handleExportSelectedPins() {
    std::set<std::string> uids;
    for (int row : selectedPinRows()) uids.insert(c_->pinRows[size_t(row)].uid);
    exportPins(uids.empty() ? std::nullopt : std::optional(uids));
}

// The first of three steps: build the document here, let the user decide about secret-looking
// pins, then go on to saveExport and, once a path is chosen, writeExport. A document with no such
// pins skips the question.
void SettingsWindowController::exportPins(const std::optional<std::set<std::string>>& uids) {
    if (!c_->window) return;
    PinsTransfer::ExportBuild build = PinsTransfer::buildExport(history_, uids);
    if (build.document.pins.empty()) {
        std::optional<std::string> detail;
        // The reason is added only when files were skipped; a history without pins gets the title
        // alone.
        if (build.skippedFiles > 0)
            detail = L10n::localizedCount("settings.pins.export.skippedFiles", "settings.pins.export.skippedFiles.one", int64_t(build.skippedFiles),
                                          {int64_t(build.skippedFiles)});
        showPinTransferAlert(L10n::localized("settings.pins.export.nothing"), detail);
        return;
    }
    if (build.secretKeys.empty()) return saveExport(std::move(build));
    auto* question = new QMessageBox(QMessageBox::Warning, {},
                                     txCount("settings.pins.export.secrets.title", int64_t(build.secretKeys.size()), {int64_t(build.secretKeys.size())}),
                                     QMessageBox::NoButton, c_->window);
    question->setObjectName("pinExportSecrets");
    question->setInformativeText(tx("settings.pins.export.secrets.detail"));
    QPushButton* exclude = question->addButton(tx("settings.pins.export.secrets.exclude"), QMessageBox::AcceptRole);
    QPushButton* include = question->addButton(tx("settings.pins.export.secrets.include"), QMessageBox::AcceptRole);
    question->addButton(tx("common.cancel"), QMessageBox::RejectRole);
    // Return picks the answer that leaves the secret-looking pins out; including them takes a
    // deliberate click.
    question->setDefaultButton(exclude);
    std::weak_ptr<SettingsWindowController*> weak = self_;
    // The closure owns a copy of the build, and is mutable so it can drop pins from that copy and
    // then move it on. What gets saved is therefore what was collected when the question was
    // asked, not the history at the time of the answer.
    QObject::connect(question, &QMessageBox::finished, question, [weak, question, exclude, include, build]() mutable {
        auto self = weak.lock();
        if (!self) return;
        if (question->clickedButton() == exclude) {
            // Matched by pin key: with keys a, b and c in the document and b in secretKeys, a and
            // c remain.
            std::erase_if(build.document.pins,
                          [&](const PortablePin& pin) { return build.secretKeys.contains(pin.key); });
            if (build.document.pins.empty()) return;  // every pin was one of them: nothing to save
        } else if (question->clickedButton() != include) {
            // Cancel, or closing the question, ends the export without a file.
            return;
        }
        // After this sheet has gone: the save panel is the next one.
        QTimer::singleShot(0, qApp, [weak, build = std::move(build)]() mutable {
            if (auto self = weak.lock()) (*self)->saveExport(std::move(build));
        });
    });
    Alerts::presentAsSheet(*question, *c_->window);
    c_->openSheet = question;
}

// Encodes and measures the document before the save panel opens, so the user isn't asked for a
// file name when the result could not be written anyway.
void SettingsWindowController::saveExport(PinsTransfer::ExportBuild build) {
    if (!c_->window) return;
    std::optional<std::string> data = build.document.encoded();
    if (!data) return;
    // The same limit that previewImport reads with. A document of exactly maxBytes still passes
    // here.
    if (data->size() > PinsDocument::maxBytes) {
        showPinTransferAlert(L10n::localized("settings.pins.export.tooLarge", {maxMegabytes}), std::nullopt);
        return;
    }
    std::weak_ptr<SettingsWindowController*> weak = self_;
    // Counted after any secret-looking pins were removed, so the notice tells how many pins the
    // file really holds.
    const int count = int(build.document.pins.size());
    QFileDialog* panel = filePanel(*c_->window, QFileDialog::AcceptSave, tx("settings.pins.export.all"),
                                   [weak, data = std::move(*data), count, files = build.skippedFiles,
                                    images = build.skippedImages](const std::string& path) {
                                       if (auto self = weak.lock()) (*self)->writeExport(path, data, count, files, images);
                                   });
    // A name typed without an extension gets the pin document's own.
    panel->setDefaultSuffix(QString::fromUtf8(PinsDocument::fileExtension.data(), int(PinsDocument::fileExtension.size())));
    panel->selectFile(QString::fromStdString(PinsTransfer::defaultFileName()));
    c_->filePanel = panel;
}

void SettingsWindowController::writeExport(const std::string& path, const std::string& data, int count,
                                           int skippedFiles, int skippedImages) {
    // A failed write shows the system's message and returns, so the notice and the log line below
    // appear only for a file that was written.
    try {
        // Pins may hold anything the user copied: the document is the user's alone.
        PrivateFiles::write(data, path, PrivateFiles::WriteOptions::atomic);
    } catch (const std::filesystem::filesystem_error& failure) {
        showPinTransferAlert(L10n::localized("settings.pins.export.failed"), failure.code().message());
        return;
    }
    showPinTransferNotice(PinsTransfer::exportNotice(count, skippedFiles, skippedImages));
    appLog().log(LogLevel::info, "pins: exported " + std::to_string(count));
}

// Refuses to start while the pin editor or an import sheet is open. The panel only supplies a
// path; previewImport reads the file.
void SettingsWindowController::handleImportPins() {
    if (!c_->window || c_->editorSheet || c_->pinImportSheet) return;
    std::weak_ptr<SettingsWindowController*> weak = self_;
    c_->filePanel = filePanel(*c_->window, QFileDialog::AcceptOpen, tx("settings.pins.import.menu"),
                              [weak](const std::string& path) {
                                  // After the panel has gone: the sheet or alert is the next one.
                                  QTimer::singleShot(0, qApp, [weak, path] {
                                      if (auto self = weak.lock()) (*self)->previewImport(path);
                                  });
                              });
}

void SettingsWindowController::previewImport(const std::string& path) {
    if (!c_->window) return;
    // A regular file only, read without waiting, and never more than a document may hold.
    BoundedFile::Contents contents = BoundedFile::read(path, int64_t(PinsDocument::maxBytes));
    // Stays empty when the file could not be read at all. A file over the limit and a document
    // that does not decode each set a kind, and PinsTransfer::readError turns any of these cases,
    // the empty one included, into the alert's text.
    std::optional<PinsDocument::ReadError::Kind> refusal;
    std::optional<PinsDocument> document;
    if (contents.status == BoundedFile::Status::tooLarge) {
        refusal = PinsDocument::ReadError::Kind::tooLarge;
    } else if (contents.ok()) {
        auto decoded = PinsDocument::decode(contents.bytes);
        // Decoding yields either an error or a document, so exactly one of `refusal` and
        // `document` is set here.
        if (auto* error = std::get_if<PinsDocument::ReadError>(&decoded)) refusal = error->kind;
        else document = std::move(std::get<PinsDocument>(decoded));
    }
    if (!document) {
        showPinTransferAlert(L10n::localized("settings.pins.import.failed"), PinsTransfer::readError(refusal));
        return;
    }
    // Only compares the document with what the history holds. The history is not changed before
    // applyImport, which runs once the sheet hands back a request.
    const PinImportPlanner::Plan plan = PinImportPlanner::plan(*document, history_.importFacts());
    if (!hasWork(plan)) {
        // The first figure is a fixed 0 because hasWork has just ruled out new pins; the others
        // count the pins already here and the unreadable ones.
        showPinTransferAlert(L10n::localized("settings.pins.import.nothingNew"),
                             L10n::localized("settings.pins.import.summary",
                                             {int64_t(0), int64_t(plan.existingCount()), int64_t(plan.unreadableCount())}));
        return;
    }
    auto* sheet = new PinImportSheet(plan, PinSyncSettings::shared().folderPath().has_value(), c_->window);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    std::weak_ptr<SettingsWindowController*> weak = self_;
    // Finishing without a request means no import. The sheet pointer is cleared first in either
    // case, because handleImportPins refuses to start while it is set.
    sheet->onFinish = [weak](std::optional<PinImportRequest> request) {
        auto self = weak.lock();
        if (!self || !(*self)->c_->window) return;
        (*self)->c_->pinImportSheet = nullptr;
        if (request) (*self)->applyImport(*request);
    };
    c_->pinImportSheet = sheet;
    sheet->open();
}

// Imports, rebuilds the table, then selects what came in. The reload has to come before the loop,
// which looks the returned uids up in the fresh pinRows.
void SettingsWindowController::applyImport(const PinImportRequest& request) {
    Unsaved unsaved;
    const std::vector<std::string> uids = history_.importPins(request, PinsCLI::imageMaterializer(), &unsaved);
    reloadPins();
    // The old selection is dropped at the first match only, so later matches add to the new one.
    // If the filter hides all imported pins, nothing matches and the selection kept by reloadPins
    // stays.
    bool first = true;
    for (size_t row = 0; row < c_->pinRows.size(); ++row) {
        if (std::find(uids.begin(), uids.end(), c_->pinRows[row].uid) == uids.end()) continue;
        if (first) c_->pinTable->clearSelection();
        c_->pinTable->selectionModel()->select(c_->pinTable->model()->index(int(row), 0),
                                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
        if (first) c_->pinTable->scrollToItem(c_->pinTable->item(int(row), 0));
        first = false;
    }
    // Logged before the check for unsaved pins, so the line appears even when saving to disk
    // failed.
    appLog().log(LogLevel::info, "pins: imported " + std::to_string(request.add.size()) + " new, " +
                                     std::to_string(request.existing.size()) + " existing");
    if (unsaved) {
        // The pins are in the running history, but not on disk: the user is told, not thanked.
        showPinTransferAlert(L10n::localized("settings.pins.import.failed"), unsaved->reason);
        return;
    }
    showPinTransferNotice(L10n::localizedCount("settings.pins.import.done", "settings.pins.import.done.one", int64_t(request.add.size()), {int64_t(request.add.size())}));
}

// Shows a sheet on the settings window, or a stand-alone alert in front when there is no window.
// `fill` gives both the same icon, texts and button.
void SettingsWindowController::showPinTransferAlert(const std::string& title, const std::optional<std::string>& detail) {
    auto fill = [&](QMessageBox& alert) {
        alert.setIcon(QMessageBox::Information);
        alert.setText(QString::fromStdString(title));
        if (detail) alert.setInformativeText(QString::fromStdString(*detail));
        alert.addButton(tx("settings.shortcuts.invalid.ok"), QMessageBox::AcceptRole);
    };
    if (!c_->window) {
        QMessageBox alert;
        fill(alert);
        Alerts::runInFront(alert);
        return;
    }
    auto* alert = new QMessageBox(c_->window);
    alert->setObjectName("pinTransferAlert");
    fill(*alert);
    Alerts::presentAsSheet(*alert, *c_->window);
    c_->openSheet = alert;
}

// Shows a short message under the pins card for eight seconds. Without the label, before the pane
// is built, the message is dropped.
void SettingsWindowController::showPinTransferNotice(const std::string& message) {
    QLabel* notice = c_->pinTransferNotice;
    if (!notice) return;
    const QString text = QString::fromStdString(message);
    notice->setText(text);
    notice->show();
    QPointer<QLabel> guard(notice);
    // The timer hides the label only if it still shows this message. With an export notice at 0 s
    // and an import notice at 5 s, the timer at 8 s finds another text and leaves it; the import's
    // own timer hides it at 13 s. The label is also the timer's context, so the timer ends with
    // it.
    QTimer::singleShot(8000, notice, [guard, text] {
        if (guard && guard->text() == text) guard->hide();
    });
}

}  // namespace varnoli
