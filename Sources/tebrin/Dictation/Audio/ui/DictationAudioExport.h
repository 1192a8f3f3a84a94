#pragma once
#include "tebrin/Dictation/Audio/DictationAudio.h"

#include <filesystem>
#include <memory>
#include <string>

class QComboBox;
class QFileDialog;
class QLineEdit;
class QMessageBox;

namespace varnoli {

struct ClipEntry;

// The export of a kept recording: a save panel with the format choice under it, then the file
// written, or an alert that says why it was not. One at a time: a new one replaces the panel of
// the last. Main thread only.
class DictationAudioExport {
public:
    // Starts the export of the row's recording; a row whose recording is missing only beeps.
    static void run(const ClipEntry& entry);
    // The export whose panel is open; none when none is.
    static DictationAudioExport* current();

    QFileDialog& panel() { return *panel_; }
    QComboBox& formatPopUp() { return *formatPopUp_; }
    DictationAudio::ExportFormat selectedFormat() const;
    // The panel's name field.
    QLineEdit* nameField() const;
    // The alert of a failed export.
    static std::unique_ptr<QMessageBox> failureAlert(const std::string& reason);

    ~DictationAudioExport();

private:
    explicit DictationAudioExport(std::filesystem::path source);
    void begin(const std::string& suggestedName);
    void applyFormat();
    void finished(bool confirmed);

    std::filesystem::path source_;
    QFileDialog* panel_ = nullptr;
    QComboBox* formatPopUp_ = nullptr;
};

}  // namespace varnoli
