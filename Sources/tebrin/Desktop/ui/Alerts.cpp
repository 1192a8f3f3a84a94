/*
 * Builds message boxes and shows them as a sheet that blocks its parent window, as an
 * application-modal alert, or as a free window with a field to copy from. Sheets and the copy
 * window return at once and delete themselves on closing, while the modal run waits in a nested
 * event loop and leaves the box to its caller. Extra widgets are fitted in by rearranging the grid
 * that QMessageBox lays out for itself.
 */
#include "tebrin/Desktop/ui/Alerts.h"

#include "tebrin/Foundations/L10n.h"
#include "tebrin/Desktop/WindowLevelRules.h"
#include "tebrin/Desktop/ui/ScreenPlacement.h"
#include "tebrin/Desktop/ui/WindowLevels.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <optional>

namespace varnoli {
namespace {

bool& unitTestRunFlag() {
    static bool active = false;
    return active;
}

// While its sheet is up, a window hands the keyboard on to the sheet: a click on the window makes
// the window manager activate the window itself, which takes no input then, and Return or Escape
// would answer nothing.
class SheetFocus : public QObject {
public:
    // The sheet owns the filter, so it goes when the sheet does, and Qt then stops calling it for
    // the window.
    SheetFocus(QMessageBox& sheet, QWidget& window) : QObject(&sheet), sheet_(&sheet) { window.installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::WindowActivate && sheet_ && sheet_->isVisible())
            QTimer::singleShot(0, sheet_, [sheet = sheet_] {
                // The sheet may have been closed or deleted before this turn of the event loop.
                if (!sheet || !sheet->isVisible()) return;
                sheet->raise();
                sheet->activateWindow();
            });
        // The event is not consumed, so the window still handles its own activation.
        return false;
    }

private:
    QPointer<QMessageBox> sheet_;
};

// Puts the accessory view (none: nothing) under the box's texts, in their column, above its
// buttons; the row below the buttons, or none where the box is not laid out as a grid.
std::optional<int> placeAccessory(QMessageBox& box, QWidget* accessoryView) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    auto* buttons = box.findChild<QDialogButtonBox*>();
    if (!grid || !buttons) return std::nullopt;
    // The position must be read before the buttons leave the grid, as they have no index in it
    // afterwards.
    int row = 0, column = 0, rows = 0, columns = 0;
    grid->getItemPosition(grid->indexOf(buttons), &row, &column, &rows, &columns);
    grid->removeWidget(buttons);
    if (accessoryView) {
        int textColumn = 0, unused = 0;
        // This is the name Qt gives the label with the main text. If it is not found, the view
        // starts at column 0 and spans the whole grid.
        if (QWidget* text = box.findChild<QLabel*>("qt_msgbox_label"))
            grid->getItemPosition(grid->indexOf(text), &unused, &textColumn, &unused, &unused);
        grid->addWidget(accessoryView, row, textColumn, 1, grid->columnCount() - textColumn);
        ++row;
    }
    // Buttons from row 2 that span one row land in row 3 below an accessory view, and the result
    // is 4; without a view they go back to row 2 and it is 3.
    grid->addWidget(buttons, row, column, rows, columns);
    return row + rows;
}

}  // namespace

bool UnitTestRun::isActive() { return unitTestRunFlag(); }
void UnitTestRun::setActive(bool active) { unitTestRunFlag() = active; }

QMessageBox* Alerts::confirmDestructive(const std::string& title, const std::string& body,
                                        const std::string& confirmTitle, QWidget* accessoryView, QWidget& parent,
                                        std::function<void(bool)> completion) {
    auto* alert = new QMessageBox(QMessageBox::Warning, QString::fromStdString(title), QString::fromStdString(title),
                                  QMessageBox::NoButton, &parent);
    alert->setInformativeText(QString::fromStdString(body));
    QPushButton* confirm = alert->addButton(QString::fromStdString(confirmTitle), QMessageBox::DestructiveRole);
    QPushButton* cancel =
        alert->addButton(QString::fromStdString(L10n::localized("common.cancel")), QMessageBox::RejectRole);
    // Return therefore chooses the destructive button, while Escape or closing the sheet counts as
    // Cancel and completes with false.
    alert->setDefaultButton(confirm);
    alert->setEscapeButton(cancel);
    QObject::connect(alert, &QMessageBox::finished, alert, [alert, confirm, completion = std::move(completion)] {
        if (completion) completion(alert->clickedButton() == confirm);
    });
    presentAsSheet(*alert, parent, accessoryView);
    return alert;
}

void Alerts::presentAsSheet(QMessageBox& box, QWidget& parent, QWidget* accessoryView) {
    constexpr int sheetWidth = 420;
    if (box.windowTitle().isEmpty()) box.setWindowTitle(parent.window()->windowTitle());
    // The box must be made with new, as closing deletes it; callers must not keep its pointer past
    // that.
    box.setAttribute(Qt::WA_DeleteOnClose);
    box.setWindowModality(Qt::WindowModal);
    if (std::optional<int> below = placeAccessory(box, accessoryView)) {
        // A row is returned only for a grid layout, so the cast holds. QMessageBox takes its size
        // from the layout, so the width is held open by a spacer of no height across all columns.
        auto* grid = static_cast<QGridLayout*>(box.layout());
        grid->addItem(new QSpacerItem(sheetWidth, 0, QSizePolicy::Fixed, QSizePolicy::Fixed), *below, 0, 1,
                      grid->columnCount());
    }
    // The parent may be a widget deep inside its window, but activation reaches the top-level
    // window, so that one is watched.
    new SheetFocus(box, *parent.window());
    box.open();
}

int Alerts::runInFront(QMessageBox& alert) {
    // A window without a title of its own would be titled with the command's name, "varnoli".
    if (alert.windowTitle().isEmpty()) alert.setWindowTitle(QStringLiteral("Varnoli"));
    if (UnitTestRun::isActive()) return -1;
    alert.setWindowModality(Qt::ApplicationModal);
    // Sized before it is placed, so that centring works with the final size.
    alert.adjustSize();
    WindowLevels::setLevel(&alert, aboveFullScreenWindowLevel);
    ScreenPlacement::placeUnderMouse(alert, true);
    alert.activateWindow();
    alert.exec();
    QAbstractButton* clicked = alert.clickedButton();
    // AcceptRole is 0 in Qt, so callers must compare the result with a role and not test it for
    // nonzero. No role of an added button is -1.
    return clicked ? int(alert.buttonRole(clicked)) : -1;
}

QMessageBox* Alerts::showPlaceToCopy(const std::string& message, const std::string& place) {
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Varnoli"), QString::fromStdString(message),
                                QMessageBox::NoButton);
    box->setObjectName(QStringLiteral("placeToCopy"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The other windows stay usable, so the user can paste the place elsewhere while this one is
    // open.
    box->setWindowModality(Qt::NonModal);
    auto* field = new QLineEdit(QString::fromStdString(place));
    field->setReadOnly(true);
    field->setAccessibleName(QString::fromStdString(message));
    field->setMinimumWidth(360);
    QPushButton* copy = box->addButton(QString::fromStdString(L10n::localized("dictation.common.copy")), QMessageBox::AcceptRole);
    box->addButton(QString::fromStdString(L10n::localized("common.close")), QMessageBox::RejectRole);
    box->setDefaultButton(copy);
    // The field becomes a child of the box when it is placed below, so it lives as long as this
    // connection needs it.
    QObject::connect(copy, &QPushButton::clicked, box, [field] { QGuiApplication::clipboard()->setText(field->text()); });
    placeAccessory(*box, field);
    box->adjustSize();
    WindowLevels::setLevel(box, aboveFullScreenWindowLevel);
    ScreenPlacement::placeUnderMouse(*box, true);
    box->show();
    box->raise();
    box->activateWindow();
    // Done after the box is shown and activated, so that the keyboard goes to the selected text
    // and not to the default button.
    field->selectAll();
    field->setFocus();
    return box;
}

}  // namespace varnoli
