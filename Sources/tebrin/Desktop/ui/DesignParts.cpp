#include "tebrin/Desktop/ui/DesignParts.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QWidget>

namespace varnoli {
namespace {

constexpr const char* roleProperty = "varnoliAccessibleRole";
constexpr const char* valueProperty = "varnoliAccessibleValue";

bool isMarked(const QObject* object) { return object->property(roleProperty).isValid(); }

bool belowMarkedView(const QWidget* widget) {
    for (const QWidget* up = widget->parentWidget(); up; up = up->parentWidget())
        if (isMarked(up)) return true;
    return false;
}

// The one element that stands for a view and everything below it.
class OneElement final : public QAccessibleWidget {
public:
    explicit OneElement(QWidget* view)
        : QAccessibleWidget(view, QAccessible::Role(view->property(roleProperty).toInt())) {}

    // Read afresh: a subclass may mark its view again with a role of its own.
    QAccessible::Role role() const override { return QAccessible::Role(widget()->property(roleProperty).toInt()); }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return widget()->property(valueProperty).toString();
        QString text = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && text.isEmpty())
            if (auto* button = qobject_cast<QAbstractButton*>(widget())) text = button->text();
        return text;
    }

    // A button is pressed through accessibility as by a click.
    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (qobject_cast<QAbstractButton*>(widget())) names.prepend(pressAction());
        return names;
    }
    void doAction(const QString& action) override {
        auto* button = qobject_cast<QAbstractButton*>(widget());
        if (button && action == pressAction()) {
            button->click();
            return;
        }
        QAccessibleWidget::doAction(action);
    }
};

// A view below one element: not an element of its own, and not reached from the tree.
class Unlisted final : public QAccessibleWidget {
public:
    explicit Unlisted(QWidget* view) : QAccessibleWidget(view, QAccessible::NoRole) {}
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        return state;
    }
    QString text(QAccessible::Text) const override { return {}; }
    QStringList actionNames() const override { return {}; }
};

QAccessibleInterface* makeInterface(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) return nullptr;
    if (belowMarkedView(widget)) return new Unlisted(widget);
    if (isMarked(widget)) return new OneElement(widget);
    return nullptr;
}

// Consulted before the toolkit's own interfaces, which it finds in the order opposite to
// installation: installed at the first mark, when the application already has its own.
void installFactory() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(makeInterface);
}

// An interface made before the mark would go on answering as before: it is dropped, and the next
// question makes the one that the mark calls for.
void dropStaleInterface(QWidget* widget) {
    QAccessibleInterface* existing = QAccessible::queryAccessibleInterface(widget);
    if (!existing) return;
    bool current = belowMarkedView(widget) ? dynamic_cast<Unlisted*>(existing) != nullptr
                                           : dynamic_cast<OneElement*>(existing) != nullptr;
    if (!current) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
}

}  // namespace

void DesignParts::readAsOne(QWidget* view, const QString& label, QAccessible::Role role) {
    installFactory();
    view->setProperty(roleProperty, int(role));
    if (!label.isEmpty()) view->setAccessibleName(label);
    // Whether an interface was made already cannot be told without asking for one.
    dropStaleInterface(view);
    for (QWidget* below : view->findChildren<QWidget*>()) dropStaleInterface(below);
}

void DesignParts::setAccessibleValue(QWidget* view, const QString& value) {
    if (view->property(valueProperty).toString() == value && view->property(valueProperty).isValid()) return;
    view->setProperty(valueProperty, value);
    QAccessibleValueChangeEvent event(view, value);
    QAccessible::updateAccessibility(&event);
}

}  // namespace varnoli
