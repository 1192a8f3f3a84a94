#pragma once
#include <functional>
#include <string>

class QMessageBox;
class QWidget;

namespace varnoli {

// The two alert presentations of the system.
namespace Alerts {

// A warning sheet over the parent window with the destructive button first and the localised
// "common.cancel" second (Escape), the accessory view between the text and the buttons.
// completion(true) exactly when the destructive button was chosen. Returns the sheet (shown, not
// yet answered).
QMessageBox* confirmDestructive(const std::string& title, const std::string& body, const std::string& confirmTitle,
                                QWidget* accessoryView, QWidget& parent, std::function<void(bool)> completion);

// Opens a message box as a sheet of the parent window: only that window waits (the sheet is its
// modal dialog, kept in front of it, and takes the keyboard whenever the window is activated), it
// is wide enough to read (and its title, the parent's when it has none, too), and the accessory
// view (none when null) sits above the buttons.
void presentAsSheet(QMessageBox& box, QWidget& parent, QWidget* accessoryView = nullptr);

// Runs an application-modal alert above everything, centred on the screen under the mouse, and
// returns the chosen button's role; while unit tests run nothing is shown and the answer is -1
// (not confirmed).
int runInFront(QMessageBox& alert);

// A place that nothing on this desktop opened, said in a small window in front that keeps it to copy
// (a pill fades, and its text cannot be selected): `message` above a field holding `place`, selected
// with the keyboard so that Ctrl+C copies it, a Copy button that copies it and a Close button.
// The window closes itself; returns it shown.
QMessageBox* showPlaceToCopy(const std::string& message, const std::string& place);

}  // namespace Alerts

// Whether unit tests drive the code: alerts are then never run modally.
namespace UnitTestRun {
bool isActive();
void setActive(bool active);
}  // namespace UnitTestRun

}  // namespace varnoli
