/*
 * Gives the widgets of a panel the names and descriptions that a screen reader announces. The
 * naming pass first installs the accessible interface for selection lists, then walks the widgets
 * under a client and builds each name from a caption and a channel number read off the object
 * name. A widget that already has an accessible name is skipped, so a name set earlier wins and a
 * second pass does not rename it.
 */
#include "panel/AccessibleNames.h"

#include "panel/CheckListBox.h"
#include "panel/SelectionList.h"
#include "widgets/plussped.h"
#include "widgets/plussped_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QGroupBox>

namespace
{

// Controls whose own label is not their group's caption.
struct OwnLabel {
    const char *control;
    const char *label;
};
constexpr OwnLabel kOwnLabels[] = {
    {"PCountadj", "Periods to Average"},
    {"ShotCountSel", "Shot Counter Source Select"},
};

QGroupBox *groupOf(const QWidget *widget)
{
    // The search starts at the parent and goes outwards, so with nested groups the innermost one
    // supplies the caption.
    for (QWidget *w = widget->parentWidget(); w; w = w->parentWidget())
        if (auto *group = qobject_cast<QGroupBox *>(w))
            return group;
    return nullptr;
}

// Channel controls are named "Ch..." or "MuxSelect" and end in their channel.
int channelOf(const QString &name)
{
    if (!(name.startsWith(QLatin1String("Ch")) || name.startsWith(QLatin1String("MuxSelect"))) ||
        name.isEmpty())
        return 0;
    // digitValue is -1 for a character that is no digit: a name ending in 2 gives channel 2, while
    // one ending in 7 or a letter gives 0, which means no channel prefix.
    const int digit = name.back().digitValue();
    return digit >= 1 && digit <= 6 ? digit : 0;
}

// Qt names an editable combo box by its text on Linux (its label is meant to
// come from a buddy relation, which a group caption is not): the list is
// announced by its label and read by its value instead.
class SelectionListAccessible final : public QAccessibleWidget
{
public:
    explicit SelectionListAccessible(TSelectionList *list)
        : QAccessibleWidget(list, QAccessible::ComboBox)
    {
    }
    QString text(QAccessible::Text t) const override
    {
        auto *list = static_cast<TSelectionList *>(widget());
        // A list without a name falls through to its current text rather than being announced as
        // blank.
        if (t == QAccessible::Name && !list->accessibleName().isEmpty())
            return list->accessibleName();
        if (t == QAccessible::Name || t == QAccessible::Value)
            return list->currentText();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface *selectionListFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("TSelectionList"))
        return new SelectionListAccessible(static_cast<TSelectionList *>(object));
    // Null tells Qt that this factory does not handle the class, so it goes on looking elsewhere.
    return nullptr;
}

} // namespace

QString accessibleControlName(const QString &label, int channel)
{
    if (channel < 1)
        return label;
    // Channel 2 gives 'A' + 2 - 1 = 'B', so "Delay" becomes "Ch B Delay". The label is inserted
    // last, so a "%1" inside it is not replaced.
    return QStringLiteral("Ch %1 %2").arg(QChar(u'A' + channel - 1)).arg(label);
}

QString accessibleUnitWords(const QString &unit)
{
    if (unit == QLatin1String("s"))
        return QStringLiteral("in seconds");
    if (unit == QLatin1String("V"))
        return QStringLiteral("in volts");
    return unit.isEmpty() ? QString() : QStringLiteral("in ") + unit;
}

void installSelectionListAccessibility()
{
    // The initialiser of a local static runs once, so repeated calls do not register the factory
    // again.
    static const bool installed = [] {
        QAccessible::installFactory(selectionListFactory);
        return true;
    }();
    (void)installed;
}

void nameControlsForAssistiveTechnology(QWidget *client)
{
    installSelectionListAccessibility();
    const QList<QWidget *> widgets = client->findChildren<QWidget *>();
    for (QWidget *w : widgets) {
        const bool list = qobject_cast<TSelectionList *>(w) || qobject_cast<TCheckListBox *>(w);
        auto *check = qobject_cast<QCheckBox *>(w);
        auto *spin = qobject_cast<TPlusSpinEdit *>(w);
        if ((!list && !check && !spin) || !w->accessibleName().isEmpty())
            continue;
        const QGroupBox *group = groupOf(w);
        CaptionParts caption = group ? splitCaption(group->title()) : CaptionParts{};
        if (check)
            caption.name = check->text();
        // An own label replaces only the name; the unit split from the group's caption is kept for
        // the description below.
        for (const OwnLabel &own : kOwnLabels)
            if (w->objectName() == QLatin1String(own.control))
                caption.name = QLatin1String(own.label);
        if (caption.name.isEmpty())
            continue;
        w->setAccessibleName(accessibleControlName(caption.name, channelOf(w->objectName())));
        if (spin && !caption.unit.isEmpty()) {
            const QString tip = group ? group->toolTip() : QString();
            const QString words = accessibleUnitWords(caption.unit);
            w->setAccessibleDescription(tip.isEmpty() ? words : words + QStringLiteral(". ") + tip);
        }
    }
}
