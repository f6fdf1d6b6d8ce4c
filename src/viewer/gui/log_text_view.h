// A pane of plain text that takes tens of megabytes at once: the text is
// kept whole, with the start of every line found in one pass, and only the
// rows in sight are laid out and painted. The user can scroll, select, copy
// and edit it as in a text field; nothing of it is ever read as markup.
#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QString>
#include <vector>

class QTextLayout;

class LogTextView : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit LogTextView(QWidget* parent = nullptr);
  ~LogTextView() override;

  // Replaces the whole text; the cursor goes to its start.
  void SetText(QString text);
  const QString& Text() const { return m_text; }
  QString toPlainText() const { return m_text; }

  // Lines as a line feed ends them; a text that ends with one ends with an
  // empty line.
  qsizetype LineCount() const { return static_cast<qsizetype>(m_lineStarts.size()); }
  QString LineText(qsizetype line) const;
  qsizetype LineOf(qsizetype position) const;
  qsizetype LineStart(qsizetype line) const { return m_lineStarts[static_cast<size_t>(line)]; }
  qsizetype LineEnd(qsizetype line) const;

  // Positions are offsets in Text(), 0 to its size. The selection runs
  // between the anchor and the cursor.
  qsizetype CursorPosition() const { return m_cursor; }
  qsizetype AnchorPosition() const { return m_anchor; }
  void SetCursorPosition(qsizetype position, bool keepAnchor = false);
  bool HasSelection() const { return m_cursor != m_anchor; }
  QString SelectedText() const;
  void SelectAll();

  // Replaces the selection (or inserts at the cursor); the cursor ends
  // after what was put in.
  void InsertText(QStringView text);
  void Copy() const;
  void Cut();
  void Paste();

  qsizetype FirstVisibleLine() const;
  // Rows that fit into the pane whole, at least one.
  qsizetype RowsInSight() const;
  int RowHeight() const;
  // Where a row of the pane starts, counted from the first row in sight.
  int RowTop(qsizetype row) const;
  void EnsureCursorVisible();

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
  void changeEvent(QEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  void Replace(qsizetype from, qsizetype to, QStringView with);
  void IndexLines();
  void UpdateScrollBars();
  // Where the text of a row starts in the viewport, scrolled sideways.
  qreal TextLeft() const;
  void LayOut(QTextLayout& layout) const;
  qreal XOf(qsizetype position) const;
  qsizetype PositionAt(const QPoint& point) const;
  qsizetype PositionInLineAt(qsizetype line, qreal x) const;
  qsizetype WordStart(qsizetype position) const;
  qsizetype WordEnd(qsizetype position) const;
  bool HandleMove(QKeyEvent* event);
  static bool IsShortcutWeTake(QKeyEvent* event);
  void RestartBlink();

  QString m_text;
  std::vector<qsizetype> m_lineStarts{0};
  qsizetype m_longestLine = 0;  // in characters, never less than the longest
  qsizetype m_cursor = 0;
  qsizetype m_anchor = 0;
  qreal m_wantedX = -1;  // where moving up and down aims, -1 for the cursor's own
  bool m_selectingWords = false;
  qsizetype m_wordStart = 0;  // the word a double click chose
  qsizetype m_wordEnd = 0;
  bool m_cursorShown = false;
  QBasicTimer m_blink;
};
