#pragma once

#include <QComboBox>

/**
 * Drop-down list with an edit line. OnChange is raised only by the operator:
 * picking an item (mouse or keys) or editing the text. Setting the current
 * item or the text from code raises nothing.
 *
 * While the operator types, the current index follows the text: an exact
 * (case-sensitive) match selects that item, any other text leaves no item
 * selected (currentIndex() -1) with the typed text kept. Enter in the edit
 * line neither adds an item nor raises OnChange.
 *
 * OnKeyPress is raised for every character typed into the edit line before
 * the line acts on it: printable characters, Enter ('\r'), Escape ('\x1b'),
 * Backspace ('\b') and Ctrl+Backspace (DEL, '\x7f'). Set the character to
 * QChar() to cancel the key.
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
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void textEditedByOperator(const QString &text);
};
