/*
 * Shows a pins import plan as a window-modal dialog and turns the user's ticks into one request.
 * The constructor builds every control from plan_; after that each tick or name choice runs
 * updateAddTitle, which decides whether Add has anything to do. Add walks the plan again to
 * collect the request, and Cancel produces none. Both go through finish, so onFinish has to be set
 * before the user can end the dialog, or the result is dropped.
 */
#include "tebrin/ClipboardSettings/ui/PinImportSheet.h"

#include "tebrin/Settings/ui/SettingsText.h"
#include "tebrin/Pins/PinsTransfer.h"
#include "tebrin/Settings/ui/SettingsUI.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace varnoli {
namespace {

using Kind = PinImportPlanner::Disposition::Kind;

// The text width is the sheet's less the 16-point margin on either side: 480 - 32 = 448. Change
// the margins and this has to follow.
constexpr int sheetWidth = 480, textWidth = 448;

// Returns the label it was given, so that the call can be nested inside addWidget.
QLabel* wrapping(QLabel* label) {
    label->setWordWrap(true);
    label->setMaximumWidth(textWidth);
    return label;
}

// True when the import would star a row that is already here. Such a plan has work to do even
// without a new pin, so Add stays enabled for it.
bool pinsAnExistingRow(const PinImportPlanner::Plan& plan) {
    return std::any_of(plan.items.begin(), plan.items.end(),
                       [](const auto& item) { return item.disposition.kind == Kind::existing && item.disposition.starsRow; });
}

}  // namespace

// The parameter has been moved from by the time the body runs; read plan_ here, not plan.
PinImportSheet::PinImportSheet(PinImportPlanner::Plan plan, bool syncing, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), plan_(std::move(plan)) {
    setObjectName("pinImportSheet");
    setWindowTitle(parent ? parent->window()->windowTitle() : tx("settings.pins.import.heading"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(sheetWidth);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(10);

    auto* heading = new QLabel(tx("settings.pins.import.heading"));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    stack->addWidget(heading);
    QLabel* summary = SettingsUI::caption(tx("settings.pins.import.summary",
                                             {int64_t(plan_.addCount()), int64_t(plan_.existingCount()),
                                              int64_t(plan_.unreadableCount())}));
    summary->setObjectName("pinImportSummary");
    stack->addWidget(wrapping(summary));

    // The new pins, each with its box.
    auto* boxes = new QWidget();
    auto* boxStack = new QVBoxLayout(boxes);
    boxStack->setContentsMargins(8, 6, 8, 6);
    boxStack->setSpacing(4);
    // Each box is stored with its item's position in the plan, because skipped items make the two
    // orders differ: with existing, add, add, the boxes 0 and 1 stand for the items 1 and 2.
    for (size_t i = 0; i < plan_.items.size(); ++i) {
        const PinImportPlanner::Item& item = plan_.items[i];
        if (item.disposition.kind != Kind::add) continue;
        auto* box = new QCheckBox(QString::fromStdString(PinsTransfer::label(item.pin)));
        // Checked before the signal is connected: updateAddTitle uses addButton_ and namePopUp_,
        // which are still null at this point.
        box->setChecked(true);
        if (item.pin.kind == "text") box->setToolTip(QString::fromStdString(item.pin.text.value_or("")).left(500));
        connect(box, &QCheckBox::toggled, this, [this] { updateAddTitle(); });
        boxStack->addWidget(box);
        checkboxes_.emplace_back(int(i), box);
    }
    boxStack->addStretch(1);
    list_ = new QScrollArea();
    list_->setObjectName("pinImportList");
    list_->setWidget(boxes);
    list_->setWidgetResizable(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // 22 points a box plus 16, up to 240, after which the list scrolls: 5 boxes give 126, while 11
    // would give 258 and are held at 240.
    list_->setFixedHeight(std::min(22 * int(checkboxes_.size()) + 16, 240));
    list_->setVisible(!checkboxes_.empty());
    stack->addWidget(list_);

    // Names: keep the ones here, or take the file's.
    auto* names = new QWidget();
    auto* nameStack = new QVBoxLayout(names);
    nameStack->setContentsMargins(0, 0, 0, 0);
    nameStack->setSpacing(4);
    nameStack->addWidget(wrapping(new QLabel(txCount("settings.pins.import.names.label", int64_t(plan_.renamableCount()), {int64_t(plan_.renamableCount())}))));
    namePopUp_ = new QComboBox();
    namePopUp_->setObjectName("pinImportNames");
    // Filling an empty combo box moves its index from -1 to 0 and signals it, so the items go in
    // before the connection; addButton_ does not exist yet.
    namePopUp_->addItems({tx("settings.pins.import.names.keep"), tx("settings.pins.import.names.replace")});
    connect(namePopUp_, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] { updateAddTitle(); });
    nameStack->addWidget(namePopUp_, 0, Qt::AlignLeft);
    // Only hidden, not left out: handleAdd reads the pop-up in any case and then finds it at the
    // first item, which keeps the names.
    names->setVisible(plan_.renamableCount() > 0);
    stack->addWidget(names);

    QLabel* syncNote = wrapping(SettingsUI::caption(tx("settings.pins.import.syncNote")));
    syncNote->setVisible(syncing);
    stack->addWidget(syncNote);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto* cancel = new QPushButton(tx("common.cancel"));
    // A dialog's push buttons become the default when focused; with this off, Add remains the
    // default button.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, [this] { handleCancel(); });
    addButton_ = new QPushButton();
    addButton_->setObjectName("pinImportAdd");
    addButton_->setDefault(true);
    connect(addButton_, &QPushButton::clicked, this, [this] { handleAdd(); });
    buttons->addWidget(cancel);
    buttons->addWidget(addButton_);
    stack->addLayout(buttons);

    // Needs the boxes, the pop-up and the button, so it comes last, and the size is fitted after
    // the button has its text.
    updateAddTitle();
    adjustSize();
}

int PinImportSheet::chosenCount() const {
    return int(std::count_if(checkboxes_.begin(), checkboxes_.end(), [](const auto& entry) { return entry.second->isChecked(); }));
}

void PinImportSheet::updateAddTitle() {
    const bool replaceNames = plan_.renamableCount() > 0 && namePopUp_->currentIndex() == 1;
    addButton_->setText(txCount("settings.pins.import.add", int64_t(chosenCount()), {int64_t(chosenCount())}));
    // One reason is enough: a ticked new pin, names to replace, or an existing row to star. With
    // every box cleared, Add can thus still be enabled.
    addButton_->setEnabled(chosenCount() > 0 || replaceNames || pinsAnExistingRow(plan_));
}

void PinImportSheet::handleAdd() {
    // Guards direct calls, which a disabled button does not stop.
    if (!addButton_->isEnabled()) return;
    std::vector<int> chosen;
    for (const auto& [item, box] : checkboxes_)
        if (box->isChecked()) chosen.push_back(item);
    const bool replaceNames = namePopUp_->currentIndex() == 1;
    PinImportRequest request;
    // Walking the plan rather than the boxes keeps the request in the plan's order.
    for (size_t i = 0; i < plan_.items.size(); ++i) {
        const PinImportPlanner::Item& item = plan_.items[i];
        if (item.disposition.kind == Kind::add && std::find(chosen.begin(), chosen.end(), int(i)) != chosen.end())
            request.add.push_back(item.pin);
        if (item.disposition.kind != Kind::existing) continue;
        std::optional<std::string> name;
        if (replaceNames && item.disposition.nameDiffers) name = item.pin.name;
        // An existing pin is sent only if something about it changes. With starsRow set and names
        // kept it goes with its uid and no name; with neither a star nor a new name it is left
        // out.
        if (item.disposition.starsRow || name) request.existing.push_back({item.disposition.uid, name});
    }
    finish(std::move(request));
    accept();
}

void PinImportSheet::handleCancel() {
    finish(std::nullopt);
    // Names the base class on purpose: a plain reject() would come back here through the override
    // and never end.
    QDialog::reject();
}

void PinImportSheet::reject() { handleCancel(); }

void PinImportSheet::finish(std::optional<PinImportRequest> request) {
    if (finished_) return;
    // Set before the callback runs, so that a callback which closes the sheet cannot cause a
    // second call.
    finished_ = true;
    if (onFinish) onFinish(std::move(request));
}

}  // namespace varnoli
