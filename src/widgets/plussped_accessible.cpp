// The spin editor as assistive technology sees it: a spin box with a name, a
// value with its unit, limits and a step, and two named buttons.
#include "widgets/plussped_accessible.h"

#include "widgets/plussped.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QGroupBox>
#include <QRegularExpression>

namespace
{

// Searches upwards from the parent, so with nested group boxes the innermost one gives the
// caption. Null when there is none.
QGroupBox *groupOf(const QWidget *widget)
{
    for (QWidget *w = widget->parentWidget(); w; w = w->parentWidget())
        if (auto *group = qobject_cast<QGroupBox *>(w))
            return group;
    return nullptr;
}

CaptionParts captionOf(const TPlusSpinEdit *editor)
{
    const QGroupBox *group = groupOf(editor);
    // Without a group box both name and unit are empty, which callers treat as nothing to add.
    return group ? splitCaption(group->title()) : CaptionParts{};
}

// The number as shown, less what is only there for the eye: the group
// separators and the placeholders left of the first digit.
QString spokenNumber(const TPlusSpinEdit *editor)
{
    // With "," as separator, "__1,250.00" becomes "1250.00".
    QString text = editor->text();
    text.remove(QLatin1Char('_'));
    if (!editor->thousandSeparator().isNull())
        text.remove(editor->thousandSeparator());
    return text;
}

// Holds no copy of the editor's data: each query reads the editor afresh, so name, value and
// limits cannot go stale here.
class SpinEditAccessible final : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit SpinEditAccessible(TPlusSpinEdit *editor)
        : QAccessibleWidget(editor, QAccessible::SpinBox)
    {
    }

    // The constructor takes only a TPlusSpinEdit, which makes the static_cast valid.
    TPlusSpinEdit *editor() const { return static_cast<TPlusSpinEdit *>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            // A name set on the editor itself wins over the group box caption.
            if (!editor()->accessibleName().isEmpty())
                return editor()->accessibleName();
            return captionOf(editor()).name;
        case QAccessible::Value: {
            // In a group titled "Delay (ns)" the text "250.00" is reported as "250.00 ns".
            const QString unit = captionOf(editor()).unit;
            return unit.isEmpty() ? spokenNumber(editor())
                                  : spokenNumber(editor()) + QLatin1Char(' ') + unit;
        }
        case QAccessible::Description:
            // The group's tooltip steps in only when the editor has neither description nor
            // tooltip; otherwise the base class reports the editor's own.
            if (const QGroupBox *group = groupOf(editor());
                group && editor()->accessibleDescription().isEmpty() &&
                editor()->toolTip().isEmpty())
                return group->toolTip();
            break;
        default:
            break;
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // The editor hides QWidget's enabled flag with its own.
        s.disabled = !editor()->isEnabled();
        return s;
    }

    void *interface_cast(QAccessible::InterfaceType t) override
    {
        // The cast matters: the value interface is a second base at its own address, and the
        // caller gets only a void pointer.
        if (t == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QVariant currentValue() const override { return editor()->value(); }
    void setCurrentValue(const QVariant &value) override
    {
        // Checked here because setValue() is also meant for code and does not look at the enabled
        // flag. A variant that cannot be converted reads as 0.
        if (editor()->isEnabled())
            editor()->setValue(value.toDouble());
    }
    QVariant maximumValue() const override { return editor()->maxValue(); }
    QVariant minimumValue() const override { return editor()->minValue(); }
    // Follows the focus digit, so the reported step can change while the limits stay the same.
    QVariant minimumStepSize() const override { return editor()->increment(); }
};

class SpinButtonAccessible final : public QAccessibleWidget
{
public:
    explicit SpinButtonAccessible(SpinButton *button)
        : QAccessibleWidget(button, QAccessible::Button)
    {
    }

    TPlusSpinEdit *editor() const
    {
        // Null when the parent is no spin editor; state() then reports disabled and doAction()
        // does nothing.
        return qobject_cast<TPlusSpinEdit *>(widget()->parentWidget());
    }
    // Any button that is not the editor's up button is treated as the down button.
    bool isUp() const { return editor() && editor()->upButton() == widget(); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return isUp() ? QStringLiteral("increase") : QStringLiteral("decrease");
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // Takes the editor's own flag, since QWidget's flag on the button need not show that the
        // editor is disabled.
        s.disabled = !editor() || !editor()->isEnabled();
        s.focusable = false;
        return s;
    }

    // Replaces the base class's list, so pressing is the one action offered; doAction() must
    // accept the same names.
    QStringList actionNames() const override { return {pressAction()}; }

    void doAction(const QString &name) override
    {
        // One step, as a click of the button gives.
        if (name != pressAction() || !editor() || !editor()->isEnabled())
            return;
        if (isUp())
            editor()->StepUp();
        else
            editor()->StepDown();
    }
};

// Qt passes the class name from the meta-object, so renaming either class means changing the
// string here. For a subclass Qt goes on to ask with the base class names, and null leaves the
// object to other factories. Qt takes over the returned interface.
QAccessibleInterface *spinEditFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("TPlusSpinEdit"))
        return new SpinEditAccessible(static_cast<TPlusSpinEdit *>(object));
    if (className == QLatin1String("SpinButton"))
        return new SpinButtonAccessible(static_cast<SpinButton *>(object));
    return nullptr;
}

} // namespace

void installSpinEditAccessibility()
{
    // The static initialiser runs once, so repeated calls do not install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(spinEditFactory);
        return true;
    }();
    (void)installed;
}

void notifySpinValueChanged(TPlusSpinEdit *editor)
{
    // Spares the work of building an event when no assistive technology is listening.
    if (!QAccessible::isActive())
        return;
    // Call this after the new value is stored, as the event carries what value() returns now. It
    // may live on the stack because updateAccessibility() does not take ownership.
    QAccessibleValueChangeEvent event(editor, editor->value());
    QAccessible::updateAccessibility(&event);
}

CaptionParts splitCaption(const QString &caption)
{
    // Only the last pair of brackets is the unit: "Delay (max) (ns)" gives "Delay (max)" and "ns".
    // Some text must come before it, so a bare "(ns)" does not match and becomes the name.
    static const QRegularExpression unitPattern(QStringLiteral("^(.*\\S)\\s*\\(([^()]+)\\)\\s*$"));
    const auto match = unitPattern.match(caption);
    if (!match.hasMatch())
        return {caption.trimmed(), {}};
    return {match.captured(1), match.captured(2).trimmed()};
}
