#pragma once

#include <QComboBox>

/**
 * Drop-down list with an edit line. OnChange is raised only by the operator:
 * picking an item (mouse or keys) or editing the text. Setting the current
 * item or the text from code raises nothing, and neither does the mouse
 * wheel: turning it over a list must not change a live setting.
 *
 * While the operator types, the current index follows the text: an exact
 * (case-sensitive) match selects that item, any other text leaves no item
 * selected (currentIndex() -1) with the typed text kept. Enter in the edit
 * line neither adds an item nor raises OnChange.
 *
 * OnKeyPress is raised for every character typed into the list before the
 * edit line acts on it: printable characters, Enter ('\r', the keypad's too),
 * Escape ('\x1b'), Backspace ('\b') and Ctrl+Backspace (DEL, '\x7f'). Set the
 * character to QChar() to cancel the key. The keys are taken where they
 * arrive: the list itself holds the keyboard focus, and its edit line only
 * gets what the list passes on.
 */
class TSelectionList : public QComboBox
{
    Q_OBJECT
public:
    explicit TSelectionList(QWidget *parent = nullptr);

    /// Shows text in the edit line with no item selected; raises nothing.
    void setTextWithoutItem(const QString &text);

signals:
    void OnChange(TSelectionList *sender);
    void OnKeyPress(TSelectionList *sender, QChar &key);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void textEditedByOperator(const QString &text);
};
