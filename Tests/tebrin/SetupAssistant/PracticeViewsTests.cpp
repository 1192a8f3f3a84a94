// The practice views and the help's level meter: the field's caret and kept text, the sentence's
// size, the bar meter's decay and value, the help's key line, the trouble help's topics and button
// layout, and the microphone level measured on a capture engine and delivered on the main queue.
#include "Platform/fake/FakeAudioCapture.h"
#include "Platform/fake/FakeAudioDevices.h"
#include "Platform/fake/ManualMainQueue.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/SetupAssistant/MicLevelMeter.h"
#include "tebrin/SetupAssistant/ui/PracticeHelpView.h"
#include "tebrin/SetupAssistant/ui/PracticeViews.h"

#include "Support/QtWidgetsTestApplication.h"
#include "Support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QAccessible>
#include <QLineEdit>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

// The flush comes first so that lines still buffered are in the file when it is read.
std::string logSoFar() {
    appLog().flush();
    return test::readFile(appLog().fileURL());
}

// The search resumes one character after the last hit, not after its end, so overlapping matches
// would count too. The text need not be a whole line: a fragment is enough.
int occurrences(const std::string& text, const std::string& line) {
    int n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
}

// Samples are interleaved. Channel 0 carries a 440 Hz tone at 16,000 samples a second, and further
// channels a constant 0.5, so a level that mixes channels in comes out visibly wrong.
std::vector<float> sine(double amplitude, size_t frames, int channels) {
    std::vector<float> samples;
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            samples.push_back(c == 0 ? float(amplitude * std::sin(2 * M_PI * 440 * double(i) / 16000)) : 0.5f);
    return samples;
}

TEST(PracticeFieldView, ACaretWhileListeningAndTheWordsOnceHeard) {
    auto app = test::makeOffscreenApplication();
    // False makes a read-only label, true further down an editable field. The last argument of
    // show differs in effect: here it means listening and brings up the caret, for the field it
    // means the user has the focus.
    PracticeFieldView label(false);
    label.show(std::nullopt, "Your words appear here", false);
    EXPECT_EQ(label.text(), "Your words appear here");
    EXPECT_FALSE(label.caretVisible());
    label.show(std::nullopt, "Your words appear here", true);
    EXPECT_EQ(label.text(), "");
    EXPECT_TRUE(label.caretVisible());
    // Words that were heard win over the listening flag, so the caret goes although the flag is
    // still true.
    label.show(QString("<b>Hello</b>"), "Your words appear here", true);
    EXPECT_EQ(label.text(), "<b>Hello</b>");  // plain text, never markup
    EXPECT_FALSE(label.caretVisible());

    PracticeFieldView field(true);
    // The cast is valid only because the view was made editable.
    auto& edit = static_cast<QLineEdit&>(field.textView());
    QString edited;
    field.onEdit = [&](const QString& text) { edited = text; };
    edit.setText("typed");
    // QLineEdit sends textEdited for the user's typing and not for setText, so the signal is
    // emitted by hand to reach onEdit.
    emit edit.textEdited("typed");
    EXPECT_EQ(edited, "typed");
    field.show(std::nullopt, "placeholder", true);
    EXPECT_EQ(field.text(), "typed");  // focused: what the user typed stays
    EXPECT_FALSE(field.caretVisible());
    // Without focus, no heard text means an empty field, and the hint moves to the line edit's own
    // placeholder.
    field.show(std::nullopt, "placeholder", false);
    EXPECT_EQ(field.text(), "");
    EXPECT_EQ(edit.placeholderText(), "placeholder");
}

TEST(PracticeViews, SentenceSizeAndMeterBars) {
    // At 13 the sentence is 520 wide and fits in 529; at 14 it would be 560. The answer stays
    // within 12 and 16: a sentence too wide at 12 still gets 12, and a short one does not grow
    // past 16.
    auto widthAt = [](double size) { return size * 40; };  // 529 fits up to 13.2
    EXPECT_EQ(PracticeSayLine::fittedSize(widthAt), 13);
    EXPECT_EQ(PracticeSayLine::fittedSize([](double) { return 2000.0; }), 12);
    EXPECT_EQ(PracticeSayLine::fittedSize([](double) { return 100.0; }), 16);
    // Eight bars, rounded to the nearest: 0.9375 * 8 = 7.5 lights 8, and 0.93 * 8 = 7.44 lights 7.
    // At the low end 0.5 lights one bar and 0.48 none.
    EXPECT_EQ(PracticeMeterView::litBars(0.9375), 8);
    EXPECT_EQ(PracticeMeterView::litBars(0.93), 7);
    EXPECT_EQ(PracticeMeterView::litBars(0.0625), 1);
    EXPECT_EQ(PracticeMeterView::litBars(0.06), 0);

    auto app = test::makeOffscreenApplication();
    PracticeMeterView meter;
    // A louder level shows at once, while a quieter one lets the bar fall to 0.8 of what it
    // showed: 1, then 0.8, then 0.64. This keeps the meter from flickering between syllables.
    meter.feed(1.0);
    meter.feed(0);
    EXPECT_DOUBLE_EQ(meter.shown(), 0.8);
    meter.feed(0);
    EXPECT_NEAR(meter.shown(), 0.64, 1e-12);
    meter.feed(3);  // held to 1
    EXPECT_DOUBLE_EQ(meter.shown(), 1);
    // Screen readers get the value through this interface, so it has to follow the shown level and
    // not the raw input: 3 was fed, 1 is read.
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&meter);
    ASSERT_NE(element, nullptr);
    ASSERT_NE(element->valueInterface(), nullptr);
    EXPECT_EQ(element->valueInterface()->currentValue().toDouble(), 1.0);
    EXPECT_EQ(element->text(QAccessible::Name).toStdString(), L10n::localized("dictation.setupAssistant.microphone.level.a11y"));
    // Sets the level directly, without the decay; feeding 0 here would have left 0.8.
    meter.setShown(0);
    EXPECT_EQ(element->valueInterface()->currentValue().toDouble(), 0.0);
}

// The warnings Qt gives while `work` runs.
std::vector<std::string> qtWarnings(const std::function<void()>& work) {
    // Qt takes a plain function pointer as its handler, so the lambda below cannot capture
    // anything. A static variable is reachable without a capture.
    static std::vector<std::string>* sink = nullptr;
    std::vector<std::string> warnings;
    sink = &warnings;
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        // Other message types are swallowed while the handler is in place, as nothing is passed on
        // to the previous one.
        if (type == QtWarningMsg && sink) sink->push_back(message.toStdString());
    });
    work();
    qInstallMessageHandler(previous);
    // The vector is a local, so the pointer must not outlive this call.
    sink = nullptr;
    return warnings;
}

// The key line is made empty and given its text when the help opens: it asked Qt for a negative
// height then, and now takes the height of its lines with its text.
TEST(PracticeHelpView, TheKeyLineIsAsTallAsItsLines) {
    auto app = test::makeOffscreenApplication();
    // Declared outside the lambda so that the view lives on for the checks after the warnings were
    // collected.
    std::unique_ptr<PracticeHelpView> view;
    const std::vector<std::string> warnings = qtWarnings([&] {
        view = std::make_unique<PracticeHelpView>(PracticeHelpView::Actions{});
        view->setKeyLine("Hold Right Ctrl");
    });
    // front() is evaluated only when the check fails, and then the list has an entry.
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    QLabel& key = view->keyLabel();
    // Equal minimum and maximum heights fix the label at what its text needs at the minimum width;
    // the longer line below wraps and has to raise both.
    const int oneLine = key.heightForWidth(key.minimumWidth());
    EXPECT_EQ(key.minimumHeight(), oneLine);
    EXPECT_EQ(key.maximumHeight(), oneLine);
    view->setKeyLine("Hold Right Ctrl and speak, then let it go; or press it twice for hands-free dictation");
    EXPECT_GT(key.minimumHeight(), oneLine);
    view->show();
    QApplication::processEvents();
    EXPECT_EQ(key.height(), key.heightForWidth(key.width()));
}

TEST(TroubleHelp, TopicsStepsAndButtonsThatStackWhenTooWide) {
    // Widths of 200 and 130 come to 330 and are stacked, 150 and 150 come to 300 and stay side by
    // side. An empty list never stacks.
    EXPECT_TRUE(TroubleHelp::stacks({200, 130}));
    EXPECT_FALSE(TroubleHelp::stacks({150, 150}));
    EXPECT_FALSE(TroubleHelp::stacks({}));
    auto app = test::makeOffscreenApplication();
    // Given no actions, the help leaves out the buttons that would have nothing to run, yet still
    // lists its steps.
    TroubleHelp bare(TroubleHelp::Topic::mic);
    EXPECT_EQ(bare.stepTexts().size(), 3u);
    EXPECT_TRUE(bare.buttonTitles().empty());  // no way to open the microphone settings was given
    std::vector<std::string> calls;
    TroubleHelp::Actions actions;
    actions.close = [&] { calls.push_back("close"); };
    actions.openLogFolder = [&] { calls.push_back("log"); };
    actions.openContact = [&] { calls.push_back("contact"); };
    // Opened at the log topic, its buttons are there from the start.
    TroubleHelp help(TroubleHelp::Topic::log, actions);
    EXPECT_EQ(help.buttonTitles().size(), 2u);
    // Every topic's steps are whole, and the segments stay where they are from topic to topic.
    help.show();
    // Empty on the first pass, where the position is compared with itself; later passes compare
    // with the topic before.
    std::optional<int> segmentsAt;
    for (auto topic : {TroubleHelp::Topic::mic, TroubleHelp::Topic::hotkey, TroubleHelp::Topic::log}) {
        help.showTopic(topic);
        // The size is adjusted and the events are run before measuring, or the geometry could
        // still be the previous topic's.
        help.adjustSize();
        QApplication::processEvents();
        const int top = help.findChildren<QPushButton*>().front()->mapTo(&help, QPoint(0, 0)).y();
        EXPECT_EQ(top, segmentsAt.value_or(top));
        segmentsAt = top;
        for (QLabel* label : help.findChildren<QLabel*>())
            if (label->wordWrap()) {
                // A wrapped label must be as tall as its text needs at its real width, and its
                // lower edge must lie inside the help; failing either would cut off the last line.
                EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
                EXPECT_LE(label->mapTo(&help, QPoint(0, label->height())).y(), help.height());
            }
    }
    help.showTopic(TroubleHelp::Topic::log);
    EXPECT_EQ(help.topic(), TroubleHelp::Topic::log);
    EXPECT_EQ(help.stepTexts().size(), 2u);
    const auto titles = help.buttonTitles();
    ASSERT_EQ(titles.size(), 2u);
    EXPECT_EQ(titles[0].toStdString(), L10n::localized("dictation.setupAssistant.trouble.log.show"));
    for (auto* button : help.findChildren<QAbstractButton*>())
        if (button->text() == titles[0]) button->click();
    // An opener leaves the help up: where nothing opens the place, the help shows it in itself.
    EXPECT_EQ(calls, (std::vector<std::string>{"log"}));
    // The actions are still set, but this topic offers no button for them.
    help.showTopic(TroubleHelp::Topic::hotkey);
    EXPECT_EQ(help.stepTexts().size(), 2u);
    EXPECT_TRUE(help.buttonTitles().empty());
}

TEST(MicLevelMeter, MeasuresTheFirstChannelAndDeliversOnTheMainQueue) {
    // The level maps -60 to 0 dBFS onto 0 to 1, using the root mean square. A full sine has 1 /
    // sqrt(2), about -3 dBFS, so (-3 + 60) / 60 = 0.95. Silence, anything below -60 and an empty
    // buffer give 0, with no logarithm of zero or division by no frames reaching the result.
    EXPECT_NEAR(MicLevelMeter::level(sine(1.0, 2048, 1).data(), 2048, 1), 0.95, 0.002);  // -3 dBFS
    EXPECT_EQ(MicLevelMeter::level(std::vector<float>(2048, 0).data(), 2048, 1), 0);
    EXPECT_EQ(MicLevelMeter::level(sine(0.001, 2048, 1).data(), 2048, 1), 0);  // -63 dBFS
    EXPECT_EQ(MicLevelMeter::level(nullptr, 0, 1), 0);
    // The second channel, loud here, is not measured.
    EXPECT_NEAR(MicLevelMeter::level(sine(0.1, 2048, 2).data(), 2048, 2), (20 * std::log10(0.1 / std::sqrt(2)) + 60) / 60, 0.002);

    // The fakes, the queue and the list are declared outside the inner block because the meter and
    // its callback refer to them and the meter has to go first.
    FakeAudioCapture capture;
    FakeAudioDevices devices;
    devices.devices.push_back({7, "alsa_input.usb-mic", "USB Mic", 1});
    ManualMainQueue main;
    std::vector<float> levels;
    {
        MicLevelMeter meter(capture, devices, main);
        meter.onLevel = [&](float level) { levels.push_back(level); };
        // Makes choosing the device fail. The meter then runs on the system default and logs the
        // failure, so a microphone that cannot be selected still gives a level.
        capture.next.selectStatus = -3;
        meter.start("alsa_input.usb-mic");
        ASSERT_TRUE(meter.isRunning());
        EXPECT_EQ(capture.current()->tapFrames, 2048u);
        ASSERT_TRUE(capture.current()->deliver(sine(1.0, 2048, 1)));
        ASSERT_TRUE(capture.current()->deliver(std::vector<float>(2048, 0)));
        EXPECT_TRUE(levels.empty());  // not on the capture thread
        main.runPending();
        ASSERT_EQ(levels.size(), 2u);
        EXPECT_NEAR(levels[0], 0.95, 0.002);
        EXPECT_EQ(levels[1], 0);
        // Starting again on the same device while running changes nothing: still one engine, and
        // no second "on" line.
        meter.start("alsa_input.usb-mic");
        EXPECT_EQ(capture.enginesMade(), 1);
        meter.stop();
        meter.stop();
        capture.next = {};
        // An engine without a usable input format: start gives up, logs it and stays stopped, and
        // a later start can still succeed.
        capture.next.tap = {0, 0};
        meter.start("");
        EXPECT_FALSE(meter.isRunning());
        capture.next = {};
        meter.start("");
        ASSERT_TRUE(meter.isRunning());
        // Measured but not yet delivered: the queue is not run before the block ends, so the
        // result is still pending when the meter is destroyed.
        capture.current()->deliver(sine(1.0, 2048, 1));
    }
    // Released while running: what was measured meanwhile is dropped.
    main.runPending();
    EXPECT_EQ(levels.size(), 2u);
    const std::string log = logSoFar();
    EXPECT_EQ(occurrences(log, "setup assistant: level meter could not select USB Mic (error -3) — showing the system default"), 1);
    // Two successful starts, the first and the last. The repeated start and the one without a
    // format add nothing.
    EXPECT_EQ(occurrences(log, "setup assistant: microphone level meter on"), 2);
    // Only the first stop logs: the second finds the meter stopped, and destroying a running one
    // writes no such line.
    EXPECT_EQ(occurrences(log, "setup assistant: microphone level meter off"), 1);
    EXPECT_EQ(occurrences(log, "setup assistant: level meter found no input format"), 1);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
