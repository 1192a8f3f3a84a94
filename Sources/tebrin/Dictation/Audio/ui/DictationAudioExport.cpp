/*
 * Saves a kept recording through a Qt save panel with an added format choice. Starting an export
 * replaces the one still open, builds the panel and shows it without blocking; the rest happens in
 * signal handlers. Changing the format rewrites the panel's filter, suffix and typed name
 * together. When the panel finishes, the recording is exported if the user accepted, and the
 * object deletes itself.
 */
#include "tebrin/Dictation/Audio/ui/DictationAudioExport.h"

#include "tebrin/Desktop/ui/Alerts.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/History/ClipEntry.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>

namespace varnoli {
namespace {

// The one live export, or null. The destructor clears it, so it does not outlast the object it
// points to.
DictationAudioExport* openExport = nullptr;

QString text(const char* key) { return QString::fromStdString(L10n::localized(key)); }

// The panel's own list of file types, which the format choice drives.
QString typeFilter(DictationAudio::ExportFormat format) {
    return QStringLiteral("*.") + QString::fromLatin1(DictationAudio::extension(format));
}

}  // namespace

DictationAudioExport* DictationAudioExport::current() { return openExport; }

void DictationAudioExport::run(const ClipEntry& entry) {
    const std::optional<std::filesystem::path> url = entry.audioURL();
    std::error_code error;
    // The error_code overload turns a failed check into "does not exist" instead of an exception.
    if (!url || !std::filesystem::exists(*url, error)) {
        QApplication::beep();
        return;
    }
    // Deleting first matters: the old destructor disconnects its panel and clears the pointer
    // before the new export is stored there.
    delete openExport;
    openExport = new DictationAudioExport(*url);
    openExport->begin(DictationAudio::suggestedName(entry.tsms));
}

DictationAudioExport::DictationAudioExport(std::filesystem::path source) : source_(std::move(source)) {
    panel_ = new QFileDialog(nullptr);
    // Qt's own dialog is required, since the code below finds child widgets by their object names
    // and adds a row to the grid layout; a native dialog offers neither.
    panel_->setOption(QFileDialog::DontUseNativeDialog);
    panel_->setAcceptMode(QFileDialog::AcceptSave);
    panel_->setFileMode(QFileDialog::AnyFile);
    formatPopUp_ = new QComboBox;
}

DictationAudioExport::~DictationAudioExport() {
    if (openExport == this) openExport = nullptr;
    // The disconnect stops the panel from calling back into a deleted object. The deletion is
    // deferred because this destructor can run inside the panel's own `finished` signal.
    panel_->disconnect();
    panel_->deleteLater();
}

void DictationAudioExport::begin(const std::string& suggestedName) {
    formatPopUp_->setObjectName("exportFormat");
    // The order is a contract with `selectedFormat`, which reads index 1 as WAV and anything else
    // as M4A. Both items go in before the signal is connected, as adding the first one changes the
    // current index and would call `applyFormat` before the filters exist.
    formatPopUp_->addItem(text("popup.audio.export.formatM4A"));
    formatPopUp_->addItem(text("popup.audio.export.formatWAV"));
    QObject::connect(formatPopUp_, &QComboBox::currentIndexChanged, panel_, [this] { applyFormat(); });
    // The format choice stands where the panel's own list of file types stood.
    QStringList filters;
    // Built by the same function that `applyFormat` uses to select one, so the strings match.
    for (DictationAudio::ExportFormat format : DictationAudio::exportFormats) filters << typeFilter(format);
    panel_->setNameFilters(filters);
    for (const char* name : {"fileTypeCombo", "fileTypeLabel"})
        if (QWidget* own = panel_->findChild<QWidget*>(name)) own->hide();
    auto* accessory = new QWidget;
    auto* row = new QHBoxLayout(accessory);
    row->setSpacing(8);
    row->setContentsMargins(16, 8, 16, 8);
    row->addWidget(new QLabel(text("popup.audio.export.format")));
    row->addWidget(formatPopUp_);
    row->addStretch();
    // Goes into a new row below the last and spans all columns. The layout makes the panel the
    // accessory's parent, so the format choice is destroyed with the panel.
    if (auto* grid = qobject_cast<QGridLayout*>(panel_->layout())) grid->addWidget(accessory, grid->rowCount(), 0, 1, -1);
    // Set before `applyFormat`, which puts the chosen extension on whatever name it finds.
    if (QLineEdit* name = nameField()) name->setText(QString::fromStdString(suggestedName));
    applyFormat();
    QObject::connect(panel_, &QFileDialog::finished, panel_, [this](int result) { finished(result == QDialog::Accepted); });
    panel_->show();
    panel_->raise();
    panel_->activateWindow();
    // The name is ready to be typed over, its extension left standing.
    if (QLineEdit* name = nameField()) {
        name->setFocus();
        // For "talk.m4a" the last dot is at 4, so the four characters of "talk" are selected.
        name->setSelection(0, int(name->text().lastIndexOf('.')));
    }
}

DictationAudio::ExportFormat DictationAudioExport::selectedFormat() const {
    return formatPopUp_->currentIndex() == 1 ? DictationAudio::ExportFormat::wav : DictationAudio::ExportFormat::m4a;
}

QLineEdit* DictationAudioExport::nameField() const { return panel_->findChild<QLineEdit*>("fileNameEdit"); }

// Only the chosen format's files are listed, and the name takes its extension.
void DictationAudioExport::applyFormat() {
    const DictationAudio::ExportFormat format = selectedFormat();
    QLineEdit* name = nameField();
    // Read before the filter changes, so the new name is derived from what the user typed even if
    // the panel alters the field when its filter is switched.
    const std::string typed = name ? name->text().toStdString() : "";
    panel_->selectNameFilter(typeFilter(format));
    panel_->setDefaultSuffix(QString::fromLatin1(DictationAudio::extension(format)));
    if (name) name->setText(QString::fromStdString(DictationAudio::nameWithFormat(typed, format)));
}

std::unique_ptr<QMessageBox> DictationAudioExport::failureAlert(const std::string& reason) {
    auto alert = std::make_unique<QMessageBox>(QMessageBox::Warning, text("popup.audio.export.failed"),
                                               text("popup.audio.export.failed"));
    alert->setInformativeText(QString::fromStdString(reason));
    return alert;
}

// Runs for both accepting and cancelling, and ends the object's life in either case: nothing may
// use a member after the last line.
void DictationAudioExport::finished(bool confirmed) {
    const QStringList chosen = panel_->selectedFiles();
    if (confirmed && !chosen.isEmpty()) {
        const DictationAudio::ExportFormat format = selectedFormat();
        // A name typed with another extension than the chosen format's gets the format's too.
        std::filesystem::path destination = chosen.front().toStdString();
        destination.replace_filename(DictationAudio::nameWithFormat(destination.filename().string(), format));
        // A failure arrives as an exception, and its description goes to both the log and the
        // alert. Catching it here also lets the deletion below run.
        try {
            DictationAudio::exportFile(source_, format, destination);
            appLog().log(LogLevel::info, std::string("dictation: exported a kept recording as ") + DictationAudio::extension(format));
        } catch (const std::exception& error) {
            appLog().log(LogLevel::warn, "dictation: could not export a kept recording: " + describe(error));
            Alerts::runInFront(*failureAlert(describe(error)));
        }
    }
    delete this;
}

}  // namespace varnoli
