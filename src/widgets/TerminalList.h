#pragma once

#include "widgets/TerminalLineStore.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QColor>
#include <QElapsedTimer>
#include <QHash>
#include <QStaticText>

#include <vector>

/**
 * The terminal's read-only list of lines, each in its colour, without word
 * wrap: the mouse selects (across lines, shown also without the focus), Ctrl+C
 * and the context menu copy, Ctrl+A selects all. It draws only the lines in
 * view and shapes each of them once while in view, so appending costs the
 * line's text whether the list is shown or not, and a very long line costs
 * only its part in view.
 */
class TTerminalList : public QAbstractScrollArea
{
    Q_OBJECT
public:
    explicit TTerminalList(int maxLines, QWidget *parent = nullptr);

    void appendLine(const QString &text, const QColor &colour);
    void appendPlainText(const QString &text) { appendLine(text, Qt::black); }
    void clear();

    bool isReadOnly() const { return true; }
    bool isEmpty() const { return m_lines.isEmpty(); }
    int lineCount() const { return m_lines.count(); }
    QString lineText(int index) const { return m_lines.text(index); }
    QColor lineColour(int index) const { return QColor::fromRgb(m_lines.colour(index)); }
    QString toPlainText() const { return m_lines.plainText(); }
    QString selectedText() const { return m_lines.textBetween(m_anchor, m_cursor); }
    void selectAll();
    void copy() const;
    const TTerminalLineStore &lines() const { return m_lines; }

protected:
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void changeEvent(QEvent *e) override;
    void scrollContentsBy(int dx, int dy) override;
    void timerEvent(QTimerEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;

private:
    void settle();
    int lineHeight() const;
    int visibleRows() const;
    void updateBars();
    void ensureAdvances();
    void measureAll();
    int widthOf(const QString &text) const;
    int advanceTo(const QString &text, int column) const;
    TerminalPos posAt(QPoint viewportPoint) const;
    int columnAt(const QString &text, int x) const;
    int xOf(const QString &text, int column) const;
    const QStaticText &shaped(qint64 line, int from, int length);

    TTerminalLineStore m_lines;
    TerminalPos m_anchor;
    TerminalPos m_cursor;
    bool m_selecting = false;
    // Bars and view to be set at the next turn. A zero timer rather than a
    // posted call: posting wakes the event loop through the system for every
    // exchange, and that was a good part of what a shown list cost.
    QBasicTimer m_settle;
    QElapsedTimer m_lastSettle;
    int m_widest = 0;           // widest line measured, in pixels
    int m_widestGuess = 0;      // the widest line by the font's advances
    qint64 m_measuredTo = 0;    // lines before this number are in m_widest
    std::vector<float> m_advance; // advance of each Latin-1 character in the font
    struct Shaped {
        int from = 0;
        int length = 0;
        QStaticText text;
    };
    QHash<qint64, Shaped> m_shaped; // lines in view, shaped once
};
