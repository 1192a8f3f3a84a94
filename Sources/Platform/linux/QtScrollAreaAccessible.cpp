#include "Platform/linux/QtScrollAreaAccessible.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAccessibleWidget>
#include <QScrollBar>

namespace varnoli {
namespace {

// The toolkit's interface for a scroll area (Qt 6.4) makes the list of its parts afresh at each
// question and reads the asked index without checking it. An assistive tool counts the parts
// (viewport and a shown scroll bar: two), the bar hides as the content shrinks, and the tool asks
// for the second: the program read past the list and crashed. The same parts, the index checked.
class ScrollAreaAccessible final : public QAccessibleWidget {
public:
    explicit ScrollAreaAccessible(QAbstractScrollArea* area) : QAccessibleWidget(area, QAccessible::Client) {}

    int childCount() const override { return int(parts().size()); }
    QAccessibleInterface* child(int index) const override {
        const QWidgetList list = parts();
        return index >= 0 && index < list.size() ? QAccessible::queryAccessibleInterface(list.at(index)) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        auto* widget = child ? qobject_cast<QWidget*>(child->object()) : nullptr;
        return widget ? int(parts().indexOf(widget)) : -1;
    }

private:
    QWidgetList parts() const {
        auto* area = static_cast<QAbstractScrollArea*>(widget());
        QWidgetList list;
        if (QWidget* viewport = area->viewport()) list.append(viewport);
        // A scroll bar stands in a container of the area's, which holds any widgets added beside it.
        for (QScrollBar* bar : {area->horizontalScrollBar(), area->verticalScrollBar()})
            if (bar && bar->isVisible() && bar->parentWidget()) list.append(bar->parentWidget());
        if (QWidget* corner = area->cornerWidget(); corner && corner->isVisible()) list.append(corner);
        return list;
    }
};

// Asked with each class name of the object's from the most derived up: it answers where the
// toolkit would make its scroll area interface, so that item views and text edits, which have
// interfaces of their own further down, keep them.
QAccessibleInterface* scrollAreaInterface(const QString& className, QObject* object) {
    if (className != QLatin1String("QScrollArea") && className != QLatin1String("QAbstractScrollArea")) return nullptr;
    auto* area = qobject_cast<QAbstractScrollArea*>(object);
    if (!area || qobject_cast<QAbstractItemView*>(object)) return nullptr;
    return new ScrollAreaAccessible(area);
}

}  // namespace

void installScrollAreaAccessible() {
    // Factories installed later are asked first: this one comes after the toolkit's own.
    QAccessible::installFactory(scrollAreaInterface);
}

}  // namespace varnoli
