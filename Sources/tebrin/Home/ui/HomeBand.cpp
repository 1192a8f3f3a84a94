// The band across the bottom of the home window: the paused-recording notice, the word learned
// from the user's corrections with Add and Later, and the confirmation with Undo.
#include "tebrin/Desktop/ui/DesignParts.h"
#include "tebrin/Dictation/Dictionary/QuickRegister.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Home/HomeStats.h"
#include "tebrin/Home/ui/HomeColor.h"
#include "tebrin/Home/ui/HomeKit.h"
#include "tebrin/Home/ui/HomeWindowController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <chrono>

namespace varnoli {
namespace {

// Wall-clock seconds since the epoch, with a fraction; handleLater passes it on as the moment the
// word was put off.
double bandNow() { return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(); }

// Plain text with one stretch in semibold, wrapped to at most two lines; the second ends in "…"
// when the text goes on.
class HomeBandMessage : public QWidget {
public:
    // `bold` is a start and a length counted in QString's UTF-16 units, not in UTF-8 bytes. The
    // uncut text goes to readAsOne, so shortening touches the drawing alone.
    HomeBandMessage(QString text, std::optional<std::pair<int, int>> bold, QWidget* parent)
        : QWidget(parent), text_(std::move(text)), bold_(bold) {
        DesignParts::readAsOne(this, text_, QAccessible::StaticText);
    }
    int heightFor(int width) const { return int(std::ceil(layOut(width).height)); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(HomeColor::text().resolve(*this));
        const Lines lines = layOut(width());
        // The block is centred in the widget's height; when it is taller than the widget, the
        // offset turns negative and the overflow is split between top and bottom.
        lines.layout->draw(&painter, QPointF(0, (this->height() - lines.height) / 2));
    }

private:
    struct Lines {
        std::shared_ptr<QTextLayout> layout;
        double height = 0;
        int secondStart = 0, end = 0;  // where the second line starts and the text laid out ends
    };
    // Works in up to two passes. If the first reaches the end of the text, it stands. Otherwise
    // the second line takes all the remaining text, elided to the width, and the joined string is
    // laid out again. With 60 characters, a second line starting at 28 and ending at 55,
    // characters 28 to 59 are elided and put after the first 28.
    Lines layOut(int width) const {
        Lines lines = layOut(text_, width);
        if (lines.end >= text_.size()) return lines;
        const QFontMetricsF metrics(HomeKit::font(13.5));
        const QString cut = text_.left(lines.secondStart) +
                            metrics.elidedText(text_.mid(lines.secondStart), Qt::ElideRight, width);
        return layOut(cut, width);
    }
    Lines layOut(const QString& text, int width) const {
        Lines lines{std::make_shared<QTextLayout>(text, HomeKit::font(13.5))};
        // The shortened text can end before or inside the bold stretch, so the range is clamped: a
        // stretch of 10 from 40 in a text of 45 becomes min(10, 45 - 40) = 5, and one that starts
        // at or past the end is dropped.
        if (bold_ && bold_->first < text.size()) {
            QTextCharFormat format;
            format.setFontWeight(QFont::DemiBold);
            lines.layout->setFormats({{bold_->first, int(std::min<qsizetype>(bold_->second, text.size() - bold_->first)), format}});
        }
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        lines.layout->setTextOption(option);
        lines.layout->beginLayout();
        // Text beyond the second line is left out of the layout; `end` then stays below the text's
        // size, which tells the caller to shorten it.
        for (int count = 0; count < 2; ++count) {
            QTextLine line = lines.layout->createLine();
            if (!line.isValid()) break;
            line.setLineWidth(width);
            line.setPosition(QPointF(0, lines.height));
            // Lines sit 5% closer than the font asks: two lines of 20 take 19 + 19 = 38, and the
            // second is placed at 19.
            lines.height += line.height() * 0.95;
            if (count == 1) lines.secondStart = line.textStart();
            lines.end = line.textStart() + line.textLength();
        }
        lines.layout->endLayout();
        return lines;
    }
    QString text_;
    std::optional<std::pair<int, int>> bold_;
};

}  // namespace

// Fills the template by hand so that the place of the correct word is known, whichever order the
// two placeholders come in. Inserted words are not scanned again, so a placeholder inside a
// learned word stays as text.
HomeWindowController::Band HomeWindowController::suggestionMessage(const std::string& format,
                                                                   const CorrectionPairs::Record& record) {
    Band band{false, "home.band.from", {}, std::nullopt, {{"home.band.later", 2}, {"home.band.add", 0}}};
    for (size_t i = 0; i < format.size();) {
        if (format[i] == '%' && format.compare(i, 4, "%1$@") == 0) {
            band.message += record.misheard;
            i += 4;
        } else if (format[i] == '%' && format.compare(i, 4, "%2$@") == 0) {
            // Taken before the word is appended, while the message's size is still the word's
            // start. The range counts UTF-8 bytes: "Write %2$@ for %1$@" with a ten-letter word
            // gives {6, 10}.
            band.boldRange = std::pair(band.message.size(), record.correct.size());
            band.message += record.correct;
            i += 4;
        } else {
            band.message += format[i++];
        }
    }
    return band;
}

// One band shows at a time, in this order: the paused notice, the confirmation of a word just
// added, then a suggestion. A band with an empty sourceKey means there is nothing to show.
HomeWindowController::Band HomeWindowController::band() const {
    if (shown_.historyPaused)
        return {true, "home.band.paused.from", L10n::localized("home.band.paused"), std::nullopt, {{"home.band.resume", 1}}};
    if (registered_)
        return {false, "home.band.from", L10n::localized("home.band.added", {registered_->record.correct}), std::nullopt,
                {{"home.band.undo", 2}}};
    if (!appStore() && shown_.suggestion)
        return suggestionMessage(L10n::localizedFormat("home.band.suggest").text, *shown_.suggestion);
    return {};
}

// Lays the band out by hand from both ends: source on the left, buttons on the right, message in
// what is left. Its top depends on tilesHeight_, which has to be settled first; a tilesHeight_ of
// 100 puts it at 236 + 100 + 16 = 352.
void HomeWindowController::placeBand() {
    const Band content = band();
    auto* box = new HomeBandBox(root_);
    box->setObjectName(QStringLiteral("home.band"));
    box->setGeometry(40, 236 + tilesHeight_ + 16, contentWidth - 80, 52);
    if (content.sourceKey.empty()) {
        // Even with nothing to show, the box exists with its name and geometry; it carries this
        // mark and has no children.
        box->setProperty("homeGone", true);
        return;
    }
    box->warm = content.warm;
    const QString sourceText = QString::fromStdString(L10n::localized(content.sourceKey));
    QLabel* source = HomeKit::plainLabel(sourceText, HomeKit::font(12, QFont::DemiBold), box);
    source->setObjectName(QStringLiteral("home.band.source"));
    HomeKit::setTextColor(*source, (content.warm ? HomeColor::warn() : HomeColor::ink()).resolve(*box));
    source->adjustSize();
    source->move(18, (52 - source->height()) / 2);

    auto* buttons = new QWidget(box);
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    for (size_t i = 0; i < content.buttons.size(); ++i) {
        const auto& [title, style] = content.buttons[i];
        // The action is picked by the title's key, and any key not named here falls through to
        // handleRegister, so a new button needs its own branch.
        std::function<void()> action = title == "home.band.resume" ? std::function<void()>([this] { handleResume(); })
                                       : title == "home.band.undo" ? std::function<void()>([this] { handleUndoRegister(); })
                                       : title == "home.band.later" ? std::function<void()>([this] { handleLater(); })
                                                                    : std::function<void()>([this] { handleRegister(); });
        auto* button = new HomeButton(QString::fromStdString(L10n::localized(title)), HomeButton::Style(style), false,
                                      std::move(action), buttons);
        button->setObjectName(QStringLiteral("home.band.button.%1").arg(i));
        row->addWidget(button, 0, Qt::AlignVCenter);
    }
    // The row needs its final size here, since both its own right-aligned position and the
    // message's width are worked out from it.
    buttons->adjustSize();
    buttons->move(box->width() - 12 - buttons->width(), (52 - buttons->height()) / 2);

    const QString message = QString::fromStdString(content.message);
    std::optional<std::pair<int, int>> bold;
    // Converts the byte range to UTF-16 units by decoding the prefix and the word separately:
    // after "café " the word starts at byte 6 but at unit 5.
    if (content.boldRange) {
        const QString before = QString::fromStdString(content.message.substr(0, content.boldRange->first));
        const QString word = QString::fromStdString(content.message.substr(content.boldRange->first, content.boldRange->second));
        bold = std::pair(int(before.size()), int(word.size()));
    }
    auto* text = new HomeBandMessage(message, bold, box);
    text->setObjectName(QStringLiteral("home.band.message"));
    const int left = source->x() + source->width() + 14;
    // Keeps 14 free on both sides of the message. With `left` at 150 and the buttons at 560 it
    // gets 560 - 14 - 150 = 396; it never goes below 80, even if it then runs under the buttons.
    const int width = std::max(buttons->x() - 14 - left, 80);
    text->setGeometry(left, 0, width, 52);
    box->setAccessibleName(sourceText + QString::fromStdString(L10n::localized("home.a11y.separator")) + message);
}

// The suggestion can sit in two places, and both are cleared so that neither copy offers it again.
void HomeWindowController::forgetSuggestion() {
    shown_.suggestion.reset();
    if (snapshotOverride) snapshotOverride->suggestion.reset();
}

void HomeWindowController::handleResume() {
    if (onResumeHistory) onResumeHistory();
    rebuild();
}

void HomeWindowController::handleLater() {
    if (appStore() || !shown_.suggestion) return;
    // A copy, because forgetSuggestion empties the optional it comes from.
    const CorrectionPairs::Record record = *shown_.suggestion;
    if (pairStore) pairStore->putOff({record.correct, record.misheard}, record.language, bandNow());
    forgetSuggestion();
    rebuild();
}

// Plans the dictionary change, saves it, and only then drops the pair and offers Undo. Without a
// suggestion or either dictionary callback it does nothing.
void HomeWindowController::handleRegister() {
    if (appStore() || !shown_.suggestion || !loadDictionary || !saveDictionary) return;
    const CorrectionPairs::Record r = *shown_.suggestion;
    const DictionaryDocument before = loadDictionary(r.language);
    const auto decided = QuickRegister::registration(r.misheard, r.correct, before.entries, std::nullopt, false);
    const auto* registration = std::get_if<QuickRegister::Registration>(&decided);
    // No registration, or one that changes nothing, leaves nothing to save or undo: the pair is
    // dropped and no confirmation is set.
    if (!registration || registration->unchanged) {
        if (pairStore) pairStore->remove({r.correct, r.misheard}, r.language);
        if (snapshotOverride) snapshotOverride->suggestion.reset();
        rebuild();
        return;
    }
    // Edits a copy, since `before` has to stay as loaded for a later undo.
    DictionaryDocument after = before;
    after.entries = VoiceEditDictionary::apply(registration->plan, before.entries).first;
    // On a failed save the pair stays in the store and the suggestion stays on show, so Add can be
    // pressed again.
    if (!saveDictionary(after, r.language)) {
        if (beep) beep();
        appLog().log(LogLevel::warn, "home: the suggestion could not be saved to the dictionary");
        return;
    }
    const char* what = std::holds_alternative<VoiceEditDictionary::Add>(registration->plan)      ? "added a row"
                       : std::holds_alternative<VoiceEditDictionary::Update>(registration->plan) ? "updated a row"
                                                                                                 : "already there";
    // The log gets the lengths of the two words, not the words themselves.
    appLog().log(LogLevel::info, std::string("home: suggestion registered (") + what + ", " +
                                     std::to_string(HomeStatsText::characters(r.misheard)) + " -> " +
                                     std::to_string(HomeStatsText::characters(r.correct)) + " characters)");
    if (pairStore) pairStore->remove({r.correct, r.misheard}, r.language);
    // From here band() shows the confirmation; the plan and the earlier entries are what
    // handleUndoRegister needs to take the row back.
    registered_ = Registered{r, before, registration->plan};
    if (snapshotOverride) snapshotOverride->suggestion.reset();
    rebuild();
}

// Only the row the registration wrote is taken back, from the dictionary as it is now: rows added
// since by other means stay.
void HomeWindowController::handleUndoRegister() {
    if (!registered_) return;
    // Taking the record out first makes an undo a single attempt: a second call finds nothing and
    // returns.
    const Registered done = *std::exchange(registered_, std::nullopt);
    bool saved = false;
    if (loadDictionary && saveDictionary) {
        DictionaryDocument current = loadDictionary(done.record.language);
        if (auto reverted = QuickRegister::revert(done.plan, done.before.entries, current.entries)) {
            current.entries = std::move(*reverted);
            saved = saveDictionary(current, done.record.language);
        } else {
            appLog().log(LogLevel::info, "home: the registered row changed since; the dictionary stays as it is");
        }
    }
    // `saved` is still false when a callback is absent, when revert gives no result or when the
    // save fails; all three beep.
    if (!saved && beep) beep();
    appLog().log(LogLevel::info, "home: suggestion undone");
    rebuild();
}

}  // namespace varnoli
