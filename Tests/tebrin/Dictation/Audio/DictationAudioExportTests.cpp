#include "tebrin/Dictation/Audio/ui/DictationAudioExport.h"

#include "Platform/WavFile.h"
#include "Support/QtWidgetsTestApplication.h"
#include "Support/TestSupport.h"
#include "tebrin/Desktop/ui/Alerts.h"
#include "tebrin/Dictation/Audio/Recorder.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/History/ClipEntry.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <gtest/gtest.h>

#include <ctime>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;

// A dictation row whose recording lies in the data folder's audio folder.
ClipEntry keptRow(const std::string& audio) {
    ClipEntry row;
    row.kind = "text";
    row.text = "spoken";
    row.uid = "00000000-0000-4000-8000-000000000047";
    row.tsms = 1700000000123;
    row.audio = audio;
    return row;
}

TEST(DictationAudioExportPanel, TheFormatChoiceNamesTheFileAndTheChosenFormatIsWritten) {
    auto app = test::makeOffscreenApplication();
    UnitTestRun::setActive(true);
    test::ScopedEnv zone("TZ", "UTC");
    ::tzset();
    test::TempDir out;
    const ClipEntry row = keptRow("00000000-0000-4000-8000-000000000047-0000abcd.wav");
    fs::create_directories(Paths::resolvedHome().home / "audio");
    std::vector<int16_t> tone(8000);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t(i % 80 < 40 ? 3000 : -3000);
    test::writeFile(*row.audioURL(), Recorder::wavData(tone, 16000));

    DictationAudioExport::run(row);
    DictationAudioExport* exporting = DictationAudioExport::current();
    ASSERT_NE(exporting, nullptr);
    EXPECT_TRUE(exporting->panel().isVisible());
    QLineEdit* name = exporting->nameField();
    ASSERT_NE(name, nullptr);
    QComboBox& formats = exporting->formatPopUp();
    ASSERT_EQ(formats.count(), 2);
    EXPECT_EQ(formats.itemText(0).toStdString(), L10n::localized("popup.audio.export.formatM4A"));
    EXPECT_EQ(formats.itemText(1).toStdString(), L10n::localized("popup.audio.export.formatWAV"));
    EXPECT_EQ(name->text(), "Varnoli 2023-11-14 221320.m4a");
    EXPECT_EQ(exporting->panel().selectedNameFilter(), "*.m4a");

    // Choosing a format renames the file and lists only files of that format.
    formats.setCurrentIndex(1);
    EXPECT_EQ(name->text(), "Varnoli 2023-11-14 221320.wav");
    EXPECT_EQ(exporting->panel().selectedNameFilter(), "*.wav");
    name->setText("memo.mp3");
    formats.setCurrentIndex(0);
    EXPECT_EQ(name->text(), "memo.mp3.m4a");
    formats.setCurrentIndex(1);
    EXPECT_EQ(name->text(), "memo.mp3.wav");

    // Confirmed: the WAV is written where the panel points, and the panel is gone.
    exporting->panel().setDirectory(QString::fromStdString(out.path().string()));
    name->setText("memo");
    static_cast<QDialog&>(exporting->panel()).accept();  // as the Save button does
    EXPECT_EQ(DictationAudioExport::current(), nullptr);
    auto written = WavFile::open(out / "memo.wav");
    ASSERT_TRUE(written);
    EXPECT_EQ(written->format().sampleRate, 16000u);
    EXPECT_EQ(written->frames(), tone.size());

    // A place that cannot take the file: the export fails, says why, and leaves nothing.
    DictationAudioExport::run(row);
    exporting = DictationAudioExport::current();
    ASSERT_NE(exporting, nullptr);
    exporting->panel().setDirectory(QString::fromStdString(out.path().string()));
    exporting->nameField()->setText(QString::fromStdString((out / "memo.wav" / "inside.m4a").string()));
    static_cast<QDialog&>(exporting->panel()).accept();  // as the Save button does
    appLog().flush();
    EXPECT_NE(test::readFile(appLog().fileURL()).find("[WARN] dictation: could not export a kept recording: "), std::string::npos);
    const auto alert = DictationAudioExport::failureAlert("why");
    EXPECT_EQ(alert->text().toStdString(), L10n::localized("popup.audio.export.failed"));
    EXPECT_EQ(alert->informativeText(), "why");
    EXPECT_EQ(std::distance(fs::directory_iterator(out.path()), fs::directory_iterator()), 1);

    // A row whose recording is gone opens no panel.
    DictationAudioExport::run(keptRow("00000000-0000-4000-8000-000000000047-0000ffff.m4a"));
    EXPECT_EQ(DictationAudioExport::current(), nullptr);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
