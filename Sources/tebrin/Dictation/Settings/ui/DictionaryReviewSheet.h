#pragma once
#include "tebrin/Dictation/Dictionary/DictionaryReview.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QCheckBox;
class QDialog;
class QPushButton;
class QRadioButton;
class QWidget;

namespace varnoli {

// The review's findings in a sheet over the settings window, one row each: a check box, what was
// found, why it matters, what fixing does and, for a finding with several options, one radio
// button per option. Apply reports the checked findings with their options, Cancel reports none.
// Also the one-line texts of findings and applied fixes that the dictionary pane reuses.
class DictionaryReviewSheet final : public QObject {
public:
    using Choices = std::vector<DictionaryReview::Choice>;

    DictionaryReviewSheet(std::vector<DictionaryReview::Finding> findings, const std::string& language);
    ~DictionaryReviewSheet() override;

    QPointer<QDialog> window;
    std::vector<DictionaryReview::Finding> findings;
    std::vector<QCheckBox*> boxes;
    std::vector<std::vector<QRadioButton*>> radios;
    QPushButton* applyButton;
    // Called once, when Cancel (none) or Apply (the checked findings) closes the sheet.
    std::function<void(std::optional<Choices>)> onFinish;

    // Shows the sheet window-modal over `parent`.
    void begin(QWidget& parent);
    Choices choices() const;
    int checkedCount() const;
    void updateApplyTitle();
    void toggle(int index);  // a click on a finding's text
    void choose(int index);  // a radio button of the finding
    void handleCancel();
    void handleApply();

    // (what, why) of a finding; its effect line; the phrase of a fix applied with an option.
    static std::pair<std::string, std::string> text(const DictionaryReview::Finding& finding);
    static std::string effect(const DictionaryReview::Finding& finding);
    static std::string donePhrase(const DictionaryReview::Finding& finding, int option);
    // "correct ← misheard", or the correct spelling alone for a hint.
    static std::string pair(const DictionaryEntry& entry);
    static int removals(const DictionaryReview::Option* option);
    static std::vector<std::string> spellings(const DictionaryReview::Finding& finding);
    static std::string radioTitle(const DictionaryReview::Finding& finding, size_t option);

private:
    QWidget* makeRow(int index);
    void finish(std::optional<Choices> choices, int code);
    bool finished_ = false;
};

}  // namespace varnoli
