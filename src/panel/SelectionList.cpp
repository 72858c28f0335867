#include "panel/SelectionList.h"

#include "panel/AccessibleNames.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWheelEvent>

TSelectionList::TSelectionList(QWidget *parent) : QComboBox(parent)
{
    installSelectionListAccessibility();
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    // Inline completion would change the text behind the operator's back,
    // after the change handler has seen what was typed.
    setCompleter(nullptr);
    setMaxVisibleItems(12);
    // WheelFocus would let a wheel turned over the list take the focus, and
    // the next Enter meant for a pending editor would land here.
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QComboBox::activated, this, [this](int index) {
        m_typing = false;
        m_keptIndex = index;
        emit OnChange(this);
    });
    connect(lineEdit(), &QLineEdit::textEdited, this, &TSelectionList::textEditedByOperator);
    // The combo box would pick the item its text names when the editing ends
    // (leaving the list) and report that as the operator's choice: a list
    // put back to its text, or a choice already made while typing, would be
    // chosen a second time.
    disconnect(lineEdit(), &QLineEdit::editingFinished, nullptr, nullptr);
}

void TSelectionList::showIndex(int index)
{
    if (!m_typing && index == currentIndex() && currentText() == itemText(index))
        return;
    setCurrentIndex(index);
}

void TSelectionList::setTextWithoutItem(const QString &text)
{
    const QSignalBlocker block(this);
    setCurrentIndex(-1);
    setEditText(text);
    m_typing = false;
    m_keptText = text;
}

void TSelectionList::revertTypedText()
{
    if (!m_typing)
        return;
    m_typing = false;
    if (currentIndex() >= 0)
        return;
    const QString typed = currentText();
    {
        const QSignalBlocker block(this);
        if (m_keptIndex >= 0 && m_keptIndex < count()) {
            setCurrentIndex(m_keptIndex);
            setEditText(itemText(m_keptIndex));
        } else {
            setCurrentIndex(-1);
            setEditText(m_keptText);
        }
    }
    emit OnTextRefused(this, typed, currentText());
}

void TSelectionList::focusOutEvent(QFocusEvent *event)
{
    // The drop-down list taking the focus is no end of the typing.
    if (!m_freeText && event->reason() != Qt::PopupFocusReason)
        revertTypedText();
    QComboBox::focusOutEvent(event);
}

void TSelectionList::textEditedByOperator(const QString &text)
{
    if (!m_typing && !m_freeText) {
        m_typing = true;
        m_keptIndex = currentIndex();
        if (m_keptIndex >= 0)
            m_keptText = itemText(m_keptIndex);
    }
    const int match = findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (match != currentIndex()) {
        const int cursor = lineEdit()->cursorPosition();
        if (match >= 0) {
            setCurrentIndex(match);
        } else {
            setCurrentIndex(-1);
            setEditText(text);
        }
        lineEdit()->setCursorPosition(cursor);
    }
    if (m_freeText) {
        emit OnChange(this);
        return;
    }
    // Only a completed choice is a change: the keystrokes on the way to
    // "4ns" must not each send a resolution.
    if (match >= 0 && match != m_keptIndex) {
        m_keptIndex = match;
        m_keptText = itemText(match);
        emit OnChange(this);
    }
}

namespace
{

QChar typedCharacter(const QKeyEvent &e)
{
    switch (e.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return QChar(u'\r');
    case Qt::Key_Escape:
        return QChar(0x1b);
    case Qt::Key_Backspace:
        return (e.modifiers() & Qt::ControlModifier) ? QChar(0x7f) : QChar(u'\b');
    default:
        break;
    }
    const QString text = e.text();
    return text.size() == 1 && !text.front().isNull() ? text.front() : QChar();
}

} // namespace

void TSelectionList::keyPressEvent(QKeyEvent *event)
{
    // The list, not its edit line, has the focus (the line's focus proxy is
    // the list), and it hands keys on to the line by calling it directly: a
    // filter on the line never sees them, so they are judged here.
    QChar key = typedCharacter(*event);
    if (!key.isNull()) {
        emit OnKeyPress(this, key);
        if (key.isNull()) {
            event->accept();
            return;
        }
    }
    // The edit line's Enter would otherwise re-select the matching item and
    // raise activated, which is not a change made by the operator.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (!m_freeText)
            revertTypedText();
        event->accept();
        return;
    }
    QComboBox::keyPressEvent(event);
}

void TSelectionList::wheelEvent(QWheelEvent *event)
{
    // A wheel turned over the panel scrolls past the lists; only a pick or
    // an edit changes a setting.
    event->ignore();
}
