#include "tebrin/Popup/ui/ConflictAlert.h"

#include "tebrin/Popup/ClipboardAppConflict.h"
#include "tebrin/Desktop/ui/Alerts.h"

#include <QMessageBox>
#include <QPushButton>

namespace varnoli::ConflictAlert {

int runInFront(const ClipboardAppConflict::Alert& alert) {
    QMessageBox box;
    box.setIcon(QMessageBox::Warning);
    box.setText(QString::fromStdString(alert.message));
    box.setInformativeText(QString::fromStdString(alert.informativeText));
    std::vector<QPushButton*> buttons;
    for (size_t index = 0; index < alert.buttons.size(); ++index)
        buttons.push_back(box.addButton(QString::fromStdString(alert.buttons[index]),
                                        index == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
    if (!buttons.empty()) box.setDefaultButton(buttons.front());
    if (Alerts::runInFront(box) < 0) return -1;
    for (size_t index = 0; index < buttons.size(); ++index)
        if (box.clickedButton() == buttons[index]) return int(index);
    return -1;
}

}  // namespace varnoli::ConflictAlert
