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
 * selected (currentIndex() -1) with the typed text kept. OnChange is raised
 * once the typed text names an item (one choice, one change), not for the
 * keystrokes on the way. Text that names no item goes back to what the list
 * showed before when the list loses the focus or Enter is pressed, and
 * OnTextRefused says so. A free-text list (the terminal's) raises OnChange
 * for every edit and keeps any text. Enter in the edit line neither adds an
 * item nor raises OnChange. The wheel never takes the keyboard focus.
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

    /// Selects the item, as setCurrentIndex; one already shown as it is,
    /// with nothing typed over it, is left alone (every read-back asks).
    void showIndex(int index);
    /// Shows text in the edit line with no item selected; raises nothing.
    void setTextWithoutItem(const QString &text);
    /// Any text stands (the command terminal's history list).
    void setFreeText(bool on) { m_freeText = on; }

    /// Puts back what the list showed before the operator typed text that
    /// names no item; raises OnTextRefused when it did.
    void revertTypedText();

signals:
    void OnChange(TSelectionList *sender);
    void OnKeyPress(TSelectionList *sender, QChar &key);
    /// Typed text named no item; the list went back to shown.
    void OnTextRefused(TSelectionList *sender, const QString &typed, const QString &shown);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void textEditedByOperator(const QString &text);
    bool m_freeText = false;
    bool m_typing = false; // text typed since the last choice or revert
    int m_keptIndex = -1;  // what the list showed before the typing
    QString m_keptText;
};
