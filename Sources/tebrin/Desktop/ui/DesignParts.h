#pragma once
#include <QAccessible>

class QString;
class QWidget;

namespace varnoli {

// Accessibility of the system's own drawn parts. Main thread only.
namespace DesignParts {

// Makes `view` one accessibility element: it reports `role` and `label` (its own accessible name or
// button text when the label is empty) and has no children; nothing below it, at any depth, is an
// element of its own any more.
void readAsOne(QWidget* view, const QString& label, QAccessible::Role role);

// The value that a view made one element by readAsOne reports ("0" and "1" for a choice).
void setAccessibleValue(QWidget* view, const QString& value);

}  // namespace DesignParts

}  // namespace varnoli
