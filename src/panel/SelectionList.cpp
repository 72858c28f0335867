#include "panel/SelectionList.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QWheelEvent>

TSelectionList::TSelectionList(QWidget *parent) : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    // Inline completion would change the text behind the operator's back,
    // after the change handler has seen what was typed.
    setCompleter(nullptr);
    setMaxVisibleItems(12);
    connect(this, &QComboBox::activated, this, [this](int) { emit OnChange(this); });
    connect(lineEdit(), &QLineEdit::textEdited, this, &TSelectionList::textEditedByOperator);
}

void TSelectionList::setTextWithoutItem(const QString &text)
{
    const QSignalBlocker block(this);
    setCurrentIndex(-1);
    setEditText(text);
}

void TSelectionList::textEditedByOperator(const QString &text)
{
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
    emit OnChange(this);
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
