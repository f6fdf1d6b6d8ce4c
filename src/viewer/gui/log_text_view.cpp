// The plain text pane over a line index; see log_text_view.h.
#include "viewer/gui/log_text_view.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <algorithm>

namespace {
// Between the frame and the text, on every side.
constexpr int kMargin = 4;
// A laid-out row never wraps; its width only has to hold any row.
constexpr qreal kRowWidth = 1.0e6;

// The underscore counts as part of a word, so a name such as log_file is taken whole by a double
// click, a word jump and a word deletion. A QChar is one UTF-16 unit, so half of a surrogate pair
// is not a word character.
bool IsWordCharacter(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

// The line feed is left out so that the word moves which skip blanks stop at the end of a line:
// from the start of "foo  \nbar" the next word move stops at 5, on the line feed, and not inside
// the next line.
bool IsLineSpace(QChar c) { return c != QLatin1Char('\n') && c.isSpace(); }

// Pasted text from other programs may end its lines with CR LF or CR.
QString WithLineFeeds(QString text) {
  // The pairs have to go first. With the single CR replaced before them, each CR LF would turn
  // into two line feeds and a pasted text would gain an empty line after every line.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}
}  // namespace

// Input method events reach a widget only with the attribute set here. The scroll bars can be set
// up before any text is there, because the line index starts out with one empty line.
LogTextView::LogTextView(QWidget* parent) : QAbstractScrollArea(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
  viewport()->setCursor(Qt::IBeamCursor);
  UpdateScrollBars();
}

LogTextView::~LogTextView() = default;

// The index is rebuilt before the scroll bars are updated, since their ranges come from the line
// count and the longest line it finds. The wanted x is dropped with the old cursor, as it belonged
// to a row of the old text.
void LogTextView::SetText(QString text) {
  m_text = std::move(text);
  IndexLines();
  m_cursor = m_anchor = 0;
  m_wantedX = -1;
  verticalScrollBar()->setValue(0);
  horizontalScrollBar()->setValue(0);
  UpdateScrollBars();
  viewport()->update();
}

// Fills m_lineStarts so that it begins with 0 and ascends, which LineOf needs for its binary
// search. It is never empty: an empty text has one empty line. For "a\nb\n" the result is 0, 2, 4,
// the last being the empty line after the final line feed.
void LogTextView::IndexLines() {
  m_lineStarts.assign(1, 0);
  m_longestLine = 0;
  const QStringView text(m_text);
  qsizetype start = 0;
  for (qsizetype end; (end = text.indexOf(QLatin1Char('\n'), start)) >= 0; start = end + 1) {
    m_longestLine = std::max(m_longestLine, end - start);
    m_lineStarts.push_back(end + 1);
  }
  // The loop measures the lines that a line feed ends; what follows the last line feed is measured
  // here.
  m_longestLine = std::max(m_longestLine, m_text.size() - start);
}

QString LogTextView::LineText(qsizetype line) const {
  return m_text.mid(LineStart(line), LineEnd(line) - LineStart(line));
}

// The end leaves out the line feed: it lies one before the start of the next line. The last line
// has no line feed and ends with the text.
qsizetype LogTextView::LineEnd(qsizetype line) const {
  return line + 1 < LineCount() ? m_lineStarts[static_cast<size_t>(line + 1)] - 1 : m_text.size();
}

qsizetype LogTextView::LineOf(qsizetype position) const {
  const auto after = std::upper_bound(m_lineStarts.begin(), m_lineStarts.end(), position);
  return static_cast<qsizetype>(after - m_lineStarts.begin()) - 1;
}

void LogTextView::SetCursorPosition(qsizetype position, bool keepAnchor) {
  // Callers may pass a position just outside the text, as HandleMove does with -1 at the start or
  // one past the end.
  position = std::clamp<qsizetype>(position, 0, m_text.size());
  // Never between the two halves of a character outside the basic plane.
  if (position > 0 && position < m_text.size() && m_text[position].isLowSurrogate() &&
      m_text[position - 1].isHighSurrogate())
    position += position > m_cursor ? 1 : -1;
  // The test above compares with the old cursor, so this assignment has to follow it. With a pair
  // at 3 and 4, a step right from 3 asks for 4 and lands on 5, and a step left from 5 asks for 4
  // and lands on 3.
  m_cursor = position;
  if (!keepAnchor) m_anchor = position;
  // Any placing of the cursor forgets the x that vertical moves aim at, so HandleMove has to store
  // it again after calling this.
  m_wantedX = -1;
  RestartBlink();
  viewport()->update();
}

QString LogTextView::SelectedText() const {
  const qsizetype from = std::min(m_cursor, m_anchor), to = std::max(m_cursor, m_anchor);
  return m_text.mid(from, to - from);
}

// Leaves the scroll position alone, so the user keeps looking at the same rows although the cursor
// is now at the end of the text.
void LogTextView::SelectAll() {
  m_anchor = 0;
  m_cursor = m_text.size();
  m_wantedX = -1;
  viewport()->update();
}

// Edits the text and mends the line index in place instead of scanning the whole text again. It
// expects 0 <= from <= to <= size. The inserted view is read again after m_text has changed, so it
// must not point into m_text. Scrolling to the cursor is left to the caller.
void LogTextView::Replace(qsizetype from, qsizetype to, QStringView with) {
  // Both lines are looked up while the index still describes the old text.
  const qsizetype first = LineOf(from), last = LineOf(to);
  m_text.replace(from, to - from, with.data(), with.size());
  const qsizetype delta = with.size() - (to - from);
  std::vector<qsizetype> added;
  for (qsizetype at = 0; (at = with.indexOf(QLatin1Char('\n'), at)) >= 0; ++at) added.push_back(from + at + 1);
  auto& starts = m_lineStarts;
  // Starts after the last touched line shift by the change in length, those inside the replaced
  // range go, and those of the inserted line feeds come in. With "ab\ncd\nef" and starts 0, 3, 6,
  // deleting 1 to 4 shifts 6 to 3 and drops the old 3, which leaves 0, 3 for "ad\nef".
  for (size_t i = static_cast<size_t>(last) + 1; i < starts.size(); ++i) starts[i] += delta;
  starts.erase(starts.begin() + first + 1, starts.begin() + last + 1);
  starts.insert(starts.begin() + first + 1, added.begin(), added.end());
  // Only the lines the edit touched are measured. The maximum may grow here but does not shrink
  // when the longest line is shortened, as finding the new one would take a pass over all lines;
  // the horizontal range then stays wider than needed.
  for (qsizetype line = first; line <= first + static_cast<qsizetype>(added.size()); ++line)
    m_longestLine = std::max(m_longestLine, LineEnd(line) - LineStart(line));
  m_cursor = m_anchor = from + with.size();
  m_wantedX = -1;
  UpdateScrollBars();
  RestartBlink();
  viewport()->update();
}

// The anchor may lie on either side of the cursor. Without a selection both ends are the same and
// the text is simply inserted; an empty text deletes the selection.
void LogTextView::InsertText(QStringView text) {
  Replace(std::min(m_cursor, m_anchor), std::max(m_cursor, m_anchor), text);
  EnsureCursorVisible();
}

void LogTextView::Copy() const {
  if (HasSelection()) QGuiApplication::clipboard()->setText(SelectedText());
}

void LogTextView::Cut() {
  if (!HasSelection()) return;
  Copy();
  InsertText({});
}

void LogTextView::Paste() {
  const QString text = WithLineFeeds(QGuiApplication::clipboard()->text());
  if (!text.isEmpty() || HasSelection()) InsertText(text);
}

// At least 1, because the height is used as a divisor when rows are counted and when a mouse
// position is turned into a row.
int LogTextView::RowHeight() const { return std::max(1, fontMetrics().lineSpacing()); }

int LogTextView::RowTop(qsizetype row) const { return kMargin + static_cast<int>(row) * RowHeight(); }

qsizetype LogTextView::FirstVisibleLine() const { return verticalScrollBar()->value(); }

// A pane 100 pixels high with rows of 16 holds (100 - 4) / 16 = 6 whole rows. A pane too low for
// one row still counts as one, so that paging moves the cursor.
qsizetype LogTextView::RowsInSight() const { return std::max(1, (viewport()->height() - kMargin) / RowHeight()); }

qreal LogTextView::TextLeft() const { return kMargin - horizontalScrollBar()->value(); }

void LogTextView::UpdateScrollBars() {
  QScrollBar* vertical = verticalScrollBar();
  const qsizetype rows = RowsInSight();
  // The vertical bar counts lines, not pixels: 100 lines with 20 rows in sight give a range of 0
  // to 80, and at 80 the last line is the bottom row. The limit keeps the value within the int
  // that a scroll bar takes.
  vertical->setRange(0, static_cast<int>(std::min<qsizetype>(INT_MAX, std::max<qsizetype>(0, LineCount() - rows))));
  vertical->setPageStep(static_cast<int>(rows));
  vertical->setSingleStep(1);
  // Wide enough for the longest row in the pane's font; a row of wider
  // characters than that may need the cursor's help to be seen whole.
  QScrollBar* horizontal = horizontalScrollBar();
  const int charWidth = std::max(1, fontMetrics().horizontalAdvance(QLatin1Char('x')));
  // An estimate from the character count, which avoids laying out every line: 200 characters of 8
  // pixels give 1600 + 8 + 8 = 1616, so a pane 600 wide scrolls up to 1016. One character's width
  // is spare for the cursor after the last character.
  const qsizetype width = std::min<qsizetype>(INT_MAX / 2, m_longestLine * charWidth + 2 * kMargin + charWidth);
  horizontal->setRange(0, static_cast<int>(std::max<qsizetype>(0, width - viewport()->width())));
  horizontal->setPageStep(viewport()->width());
  horizontal->setSingleStep(charWidth * 2);
}

void LogTextView::LayOut(QTextLayout& layout) const {
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  option.setTabStopDistance(8 * fontMetrics().horizontalAdvance(QLatin1Char(' ')));
  layout.setTextOption(option);
  layout.setCacheEnabled(true);
  layout.beginLayout();
  QTextLine row = layout.createLine();
  if (row.isValid()) {
    row.setLineWidth(kRowWidth);
    row.setPosition(QPointF(0, 0));
  }
  layout.endLayout();
}

// The result is measured from the start of the row, without margin or sideways scrolling; callers
// that need a place in the viewport add TextLeft, or the margin.
qreal LogTextView::XOf(qsizetype position) const {
  const qsizetype line = LineOf(position);
  QTextLayout layout(LineText(line), font(), viewport());
  LayOut(layout);
  return layout.lineAt(0).cursorToX(static_cast<int>(position - LineStart(line)));
}

qsizetype LogTextView::PositionInLineAt(qsizetype line, qreal x) const {
  // Rows above or below the text count as the first or last line, so a click under a short text
  // still finds a position.
  line = std::clamp<qsizetype>(line, 0, LineCount() - 1);
  QTextLayout layout(LineText(line), font(), viewport());
  LayOut(layout);
  const int column = layout.lineAt(0).xToCursor(x);
  return LineStart(line) + std::clamp<qsizetype>(column, 0, LineEnd(line) - LineStart(line));
}

qsizetype LogTextView::PositionAt(const QPoint& point) const {
  const int y = point.y() - kMargin;
  // Division rounds towards zero, which would put a point just above the pane into row 0. The
  // other formula rounds down: with rows of 16, y from -16 to -1 gives row -1 and y = -17 gives
  // row -2. Dragging above the pane thereby reaches lines that are scrolled out.
  const qsizetype row = y < 0 ? -1 - (-y - 1) / RowHeight() : y / RowHeight();
  return PositionInLineAt(FirstVisibleLine() + row, point.x() - TextLeft());
}

// Returns the position itself when no word character precedes it. Together with WordEnd this gives
// an empty range between two signs, which the double click tests for.
qsizetype LogTextView::WordStart(qsizetype position) const {
  while (position > 0 && IsWordCharacter(m_text[position - 1])) --position;
  return position;
}

qsizetype LogTextView::WordEnd(qsizetype position) const {
  while (position < m_text.size() && IsWordCharacter(m_text[position])) ++position;
  return position;
}

// Scrolls as little as possible up and down: a line above the pane becomes the first row, one
// below it the last whole row. Nothing moves when the cursor is already in sight.
void LogTextView::EnsureCursorVisible() {
  const qsizetype line = LineOf(m_cursor);
  QScrollBar* vertical = verticalScrollBar();
  if (line < vertical->value())
    vertical->setValue(static_cast<int>(line));
  else if (line >= vertical->value() + RowsInSight())
    vertical->setValue(static_cast<int>(line - RowsInSight() + 1));
  QScrollBar* horizontal = horizontalScrollBar();
  // The cursor's x as if the pane were not scrolled sideways, so that it can be compared with the
  // scroll bar's value.
  const int x = static_cast<int>(XOf(m_cursor)) + kMargin;
  const int width = viewport()->width();
  // Sideways the view jumps by a quarter of the pane beyond the cursor, so that typing on does not
  // scroll at every character. In a pane 400 wide, x = 300 with the bar at 500 sets the bar to 200
  // and the cursor shows at 100.
  if (x - kMargin < horizontal->value()) {
    horizontal->setValue(std::max(0, x - width / 4));
  } else if (x + kMargin > horizontal->value() + width) {
    // The range is only an estimate, so a row of wide characters may reach past it and setValue
    // would stop short of the cursor. With x = 1000 and a pane of 400 the maximum is raised to
    // 1004 - 400 + 100 = 704. The next UpdateScrollBars sets the estimate again.
    if (horizontal->maximum() < x + kMargin - width) horizontal->setMaximum(x + kMargin - width + width / 4);
    horizontal->setValue(x + kMargin - width + width / 4);
  }
}

// The offsets are not needed: paintEvent reads the scroll bars afresh and paints the rows now in
// sight.
void LogTextView::scrollContentsBy(int, int) { viewport()->update(); }

void LogTextView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBars();
}

void LogTextView::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  // Row height and character width come from the font, so both scroll ranges have to be computed
  // again.
  if (event->type() == QEvent::FontChange) {
    UpdateScrollBars();
    viewport()->update();
  }
}

// Lays out and paints only the rows in sight, so the cost depends on the size of the pane and the
// length of those rows, not on that of the text.
void LogTextView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  const QPalette& colours = palette();
  painter.setPen(colours.text().color());
  const int height = RowHeight();
  const qreal left = TextLeft();
  const qsizetype first = FirstVisibleLine();
  // One row more than the height holds, so that a row cut off by the lower edge is painted too.
  const qsizetype rows = viewport()->height() / height + 1;
  const qsizetype from = std::min(m_cursor, m_anchor), to = std::max(m_cursor, m_anchor);
  const qreal newlineWidth = fontMetrics().horizontalAdvance(QLatin1Char(' '));
  const bool showCursor = m_cursorShown && hasFocus();
  for (qsizetype row = 0; row < rows && first + row < LineCount(); ++row) {
    const qsizetype line = first + row;
    const qsizetype start = LineStart(line), end = LineEnd(line);
    QTextLayout layout(LineText(line), font(), viewport());
    LayOut(layout);
    QList<QTextLayout::FormatRange> selection;
    if (from < to && from <= end && to > start) {
      QTextLayout::FormatRange range;
      // The layout knows just this line, so the selection is cut to it and counted from its start.
      // In a line from 10 to 20, a selection from 5 to 15 becomes start 0 and length 5.
      range.start = static_cast<int>(std::max(from, start) - start);
      range.length = static_cast<int>(std::min(to, end) - start - range.start);
      range.format.setBackground(colours.highlight());
      range.format.setForeground(colours.highlightedText());
      selection.append(range);
    }
    const QPointF at(left, RowTop(row));
    layout.draw(&painter, at, selection);
    // A selected line end shows as a selected blank after the row.
    if (from <= end && to > end)
      painter.fillRect(QRectF(at.x() + layout.lineAt(0).naturalTextWidth(), at.y(), newlineWidth, height),
                       colours.highlight());
    // The end belongs to the line, for a cursor behind its last character. The next line starts
    // one after it, so a cursor is drawn in one row only.
    if (showCursor && m_cursor >= start && m_cursor <= end)
      layout.drawCursor(&painter, at, static_cast<int>(m_cursor - start), 1);
  }
}

// Shows the cursor at once and starts the blink period anew, so that it stays visible while the
// user types or moves.
void LogTextView::RestartBlink() {
  m_cursorShown = true;
  // Qt's flash time covers a whole cycle, shown and hidden, hence the half for each change. A time
  // of 0 or less means no blinking: the timer stops and the cursor stays shown.
  const int flash = QApplication::cursorFlashTime();
  if (hasFocus() && flash > 0)
    m_blink.start(flash / 2, this);
  else
    m_blink.stop();
}

void LogTextView::timerEvent(QTimerEvent* event) {
  if (event->timerId() != m_blink.timerId()) {
    QAbstractScrollArea::timerEvent(event);
    return;
  }
  m_cursorShown = !m_cursorShown;
  const qsizetype row = LineOf(m_cursor) - FirstVisibleLine();
  // Repaints just the cursor's row. The comparison includes RowsInSight() itself, the index of the
  // row that may be partly visible at the lower edge.
  if (row >= 0 && row <= RowsInSight())
    viewport()->update(0, RowTop(row), viewport()->width(), RowHeight());
}

void LogTextView::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  RestartBlink();
  viewport()->update();
}

void LogTextView::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  m_blink.stop();
  m_cursorShown = false;
  viewport()->update();
}

namespace {
// Ties a standard key, which Qt maps to the platform's own key combinations, to a direction and to
// whether the anchor stays. HandleMove takes the first entry that matches.
struct Move {
  QKeySequence::StandardKey key;
  bool select;
  enum Kind { Next, Previous, NextWord, PreviousWord, Down, Up, LineStart, LineEnd, Start, End, PageDown, PageUp } kind;
};
constexpr Move kMoves[] = {
    {QKeySequence::MoveToNextChar, false, Move::Next},
    {QKeySequence::SelectNextChar, true, Move::Next},
    {QKeySequence::MoveToPreviousChar, false, Move::Previous},
    {QKeySequence::SelectPreviousChar, true, Move::Previous},
    {QKeySequence::MoveToNextWord, false, Move::NextWord},
    {QKeySequence::SelectNextWord, true, Move::NextWord},
    {QKeySequence::MoveToPreviousWord, false, Move::PreviousWord},
    {QKeySequence::SelectPreviousWord, true, Move::PreviousWord},
    {QKeySequence::MoveToNextLine, false, Move::Down},
    {QKeySequence::SelectNextLine, true, Move::Down},
    {QKeySequence::MoveToPreviousLine, false, Move::Up},
    {QKeySequence::SelectPreviousLine, true, Move::Up},
    {QKeySequence::MoveToStartOfLine, false, Move::LineStart},
    {QKeySequence::SelectStartOfLine, true, Move::LineStart},
    {QKeySequence::MoveToStartOfBlock, false, Move::LineStart},
    {QKeySequence::SelectStartOfBlock, true, Move::LineStart},
    {QKeySequence::MoveToEndOfLine, false, Move::LineEnd},
    {QKeySequence::SelectEndOfLine, true, Move::LineEnd},
    {QKeySequence::MoveToEndOfBlock, false, Move::LineEnd},
    {QKeySequence::SelectEndOfBlock, true, Move::LineEnd},
    {QKeySequence::MoveToStartOfDocument, false, Move::Start},
    {QKeySequence::SelectStartOfDocument, true, Move::Start},
    {QKeySequence::MoveToEndOfDocument, false, Move::End},
    {QKeySequence::SelectEndOfDocument, true, Move::End},
    {QKeySequence::MoveToNextPage, false, Move::PageDown},
    {QKeySequence::SelectNextPage, true, Move::PageDown},
    {QKeySequence::MoveToPreviousPage, false, Move::PageUp},
    {QKeySequence::SelectPreviousPage, true, Move::PageUp},
};
// The editing keys that keyPressEvent handles. A key added there belongs here as well, or a window
// shortcut on the same combination takes it before the pane sees it.
constexpr QKeySequence::StandardKey kEditKeys[] = {
    QKeySequence::Copy,          QKeySequence::Cut,          QKeySequence::Paste,
    QKeySequence::SelectAll,     QKeySequence::Delete,       QKeySequence::DeleteStartOfWord,
    QKeySequence::DeleteEndOfWord, QKeySequence::InsertParagraphSeparator, QKeySequence::InsertLineSeparator,
};

bool IsTyping(const QKeyEvent* event) {
  const QString text = event->text();
  if (text.isEmpty()) return false;
  const Qt::KeyboardModifiers modifiers = event->modifiers();
  // Ctrl with Alt is AltGr on some keyboards, which types.
  if ((modifiers & Qt::ControlModifier) && !(modifiers & Qt::AltModifier)) return false;
  // The first character decides. Return and Backspace also carry text, but as control characters,
  // and so do not count as typing; a tab is the control character let through.
  return text.at(0).isPrint() || text.at(0) == QLatin1Char('\t');
}
}  // namespace

bool LogTextView::IsShortcutWeTake(QKeyEvent* event) {
  for (const Move& move : kMoves)
    if (event->matches(move.key)) return true;
  for (QKeySequence::StandardKey key : kEditKeys)
    if (event->matches(key)) return true;
  // Keys with Alt stay the window's: they open its menus.
  const Qt::KeyboardModifiers plain = event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
  // Shift and the keypad do not turn a typed character into a shortcut. Backspace is named because
  // its text is a control character, which IsTyping refuses.
  return plain == Qt::NoModifier && (IsTyping(event) || event->key() == Qt::Key_Backspace);
}

bool LogTextView::event(QEvent* event) {
  // The pane's keys win over the window's shortcuts while it has the focus,
  // so that Ctrl+C copies whatever a menu shows beside that key.
  if (event->type() == QEvent::ShortcutOverride && IsShortcutWeTake(static_cast<QKeyEvent*>(event))) {
    // Accepting the override makes Qt send the key as an ordinary key press, which then arrives in
    // keyPressEvent.
    event->accept();
    return true;
  }
  return QAbstractScrollArea::event(event);
}

// Returns false, with nothing changed, when the key is not in the table, so that keyPressEvent can
// try it as an editing key.
bool LogTextView::HandleMove(QKeyEvent* event) {
  const Move* move = nullptr;
  for (const Move& candidate : kMoves)
    if (event->matches(candidate.key)) {
      move = &candidate;
      break;
    }
  if (!move) return false;
  const qsizetype line = LineOf(m_cursor);
  qsizetype target = m_cursor;
  const auto vertically = [&](qsizetype lines) {
    // The x of the first vertical move is kept through the following ones, so the cursor that
    // passes a short line returns to its old column in the next long one.
    const qreal x = m_wantedX >= 0 ? m_wantedX : XOf(m_cursor);
    const qsizetype toLine = std::clamp<qsizetype>(line + lines, 0, LineCount() - 1);
    // No line further in that direction: the cursor goes to the very start or end of the text
    // instead.
    if (toLine == line) {
      SetCursorPosition(lines < 0 ? 0 : m_text.size(), move->select);
    } else {
      SetCursorPosition(PositionInLineAt(toLine, x), move->select);
      // Has to come after SetCursorPosition, which resets it to -1.
      m_wantedX = x;
    }
  };
  switch (move->kind) {
    case Move::Next:
      target = m_cursor + 1;
      break;
    case Move::Previous:
      target = m_cursor - 1;
      break;
    case Move::NextWord:
      // Over the word (or the one sign) at the cursor and the blanks after it.
      if (target < m_text.size()) target = IsWordCharacter(m_text[target]) ? WordEnd(target) : target + 1;
      while (target < m_text.size() && IsLineSpace(m_text[target])) ++target;
      break;
    // Skips blanks to the left, then goes to the start of the word or over one sign: in "foo  bar"
    // from 5 the blanks lead to 3 and the word to 0. At the start of a line the sign is the line
    // feed, so the cursor goes to the end of the line before.
    case Move::PreviousWord:
      while (target > 0 && IsLineSpace(m_text[target - 1])) --target;
      if (target > 0) target = IsWordCharacter(m_text[target - 1]) ? WordStart(target) : target - 1;
      break;
    case Move::LineStart:
      target = LineStart(line);
      break;
    case Move::LineEnd:
      target = LineEnd(line);
      break;
    case Move::Start:
      target = 0;
      break;
    case Move::End:
      target = m_text.size();
      break;
    case Move::Down:
    case Move::Up:
    case Move::PageDown:
    case Move::PageUp: {
      const qsizetype rows = move->kind == Move::Down || move->kind == Move::Up ? 1 : RowsInSight();
      const qsizetype lines = move->kind == Move::Down || move->kind == Move::PageDown ? rows : -rows;
      // Scrolling by as many lines as the cursor moves keeps the cursor at its height in the pane,
      // as long as the scroll bar has room. With a single row in sight EnsureCursorVisible does
      // the scrolling.
      if (rows > 1) verticalScrollBar()->setValue(static_cast<int>(verticalScrollBar()->value() + lines));
      vertically(lines);
      EnsureCursorVisible();
      return true;
    }
  }
  SetCursorPosition(target, move->select);
  EnsureCursorVisible();
  return true;
}

// The order of the tests matters: moves come first, and deleting a selection comes before the
// branches that delete a single character or word. A key that nothing here takes goes on to the
// base class.
void LogTextView::keyPressEvent(QKeyEvent* event) {
  if (HandleMove(event)) return;
  const qsizetype from = std::min(m_cursor, m_anchor), to = std::max(m_cursor, m_anchor);
  const bool backspace = event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier);
  if (event->matches(QKeySequence::Copy)) {
    Copy();
  } else if (event->matches(QKeySequence::Cut)) {
    Cut();
  } else if (event->matches(QKeySequence::Paste)) {
    Paste();
  } else if (event->matches(QKeySequence::SelectAll)) {
    SelectAll();
  } else if (from < to && (event->matches(QKeySequence::Delete) || backspace ||
                           event->matches(QKeySequence::DeleteStartOfWord) ||
                           event->matches(QKeySequence::DeleteEndOfWord))) {
    // Each key that deletes takes the selection when there is one.
    InsertText({});
  } else if (event->matches(QKeySequence::Delete)) {
    if (m_cursor < m_text.size()) {
      // A character outside the basic plane takes two units, and both go together so that no half
      // of it stays behind. The limit keeps the range inside the text when a high surrogate is its
      // last unit.
      const qsizetype next = m_cursor + (m_text[m_cursor].isHighSurrogate() ? 2 : 1);
      Replace(m_cursor, std::min(next, m_text.size()), {});
    }
  } else if (backspace) {
    if (m_cursor > 0) {
      const qsizetype previous = m_cursor - (m_cursor > 1 && m_text[m_cursor - 1].isLowSurrogate() ? 2 : 1);
      Replace(previous, m_cursor, {});
      EnsureCursorVisible();
    }
  } else if (event->matches(QKeySequence::DeleteStartOfWord)) {
    Replace(WordStart(m_cursor), m_cursor, {});
  } else if (event->matches(QKeySequence::DeleteEndOfWord)) {
    Replace(m_cursor, std::max(m_cursor + (m_cursor < m_text.size()), WordEnd(m_cursor)), {});
  } else if (event->matches(QKeySequence::InsertParagraphSeparator) ||
             event->matches(QKeySequence::InsertLineSeparator)) {
    // The key's own text is not used, since it is a carriage return and the line index knows only
    // line feeds.
    InsertText(u"\n");
  } else if (IsTyping(event)) {
    InsertText(event->text());
  } else {
    QAbstractScrollArea::keyPressEvent(event);
    return;
  }
  event->accept();
}

void LogTextView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QAbstractScrollArea::mousePressEvent(event);
    return;
  }
  // A plain press ends the word-wise selection that a double click began. With Shift the anchor
  // stays and the selection is extended to the click.
  m_selectingWords = false;
  SetCursorPosition(PositionAt(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
}

void LogTextView::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return;
  const qsizetype position = PositionAt(event->position().toPoint());
  if (!m_selectingWords) {
    SetCursorPosition(position, true);
  } else if (position < m_wordStart) {
    // Whole words, the word first chosen always among them.
    m_anchor = m_wordEnd;
    SetCursorPosition(WordStart(position), true);
  } else {
    // With the word from 10 to 14 chosen, dragging right to 20 anchors at 10 and dragging left to
    // 5 anchors at 14, so the chosen word stays selected whichever way the drag goes. The maximum
    // keeps its end while the mouse is still inside it.
    m_anchor = m_wordStart;
    SetCursorPosition(std::max(WordEnd(position), m_wordEnd), true);
  }
  EnsureCursorVisible();
}

void LogTextView::mouseReleaseEvent(QMouseEvent* event) {
  // Where the platform has a separate selection clipboard, as X11 does, a finished mouse selection
  // goes there; the ordinary clipboard is left alone.
  if (event->button() == Qt::LeftButton && HasSelection() && QGuiApplication::clipboard()->supportsSelection())
    QGuiApplication::clipboard()->setText(SelectedText(), QClipboard::Selection);
  event->accept();
}

void LogTextView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const qsizetype position = PositionAt(event->position().toPoint());
  const qsizetype start = WordStart(position);
  qsizetype end = WordEnd(position);
  // Not on a word: the one sign under the mouse is selected. On a line feed or at the end of the
  // text the range stays empty.
  if (start == end && position < m_text.size() && m_text[position] != QLatin1Char('\n')) end = position + 1;
  SetCursorPosition(start);
  SetCursorPosition(end, true);
  m_selectingWords = true;
  m_wordStart = start;
  m_wordEnd = end;
}

void LogTextView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  // The part after the tab is only shown as the shortcut and registers none; the keys themselves
  // are handled in keyPressEvent.
  QAction* cut = menu.addAction(QStringLiteral("&Ausschneiden\tStrg+X"), this, &LogTextView::Cut);
  QAction* copy = menu.addAction(QStringLiteral("&Kopieren\tStrg+C"), this, &LogTextView::Copy);
  menu.addAction(QStringLiteral("&Einfügen\tStrg+V"), this, &LogTextView::Paste);
  menu.addSeparator();
  QAction* all = menu.addAction(QStringLiteral("Alles &markieren\tStrg+A"), this, &LogTextView::SelectAll);
  cut->setEnabled(HasSelection());
  copy->setEnabled(HasSelection());
  all->setEnabled(!m_text.isEmpty());
  menu.exec(event->globalPos());
}

void LogTextView::inputMethodEvent(QInputMethodEvent* event) {
  if (!event->commitString().isEmpty() || event->replacementLength() > 0) InsertText(event->commitString());
  event->accept();
}

QVariant LogTextView::inputMethodQuery(Qt::InputMethodQuery query) const {
  const qsizetype line = LineOf(m_cursor);
  switch (query) {
    case Qt::ImEnabled:
      return true;
    case Qt::ImCursorRectangle:
    case Qt::ImAnchorRectangle: {
      const qsizetype position = query == Qt::ImCursorRectangle ? m_cursor : m_anchor;
      const int row = static_cast<int>(LineOf(position) - FirstVisibleLine());
      QRect rect(static_cast<int>(TextLeft() + XOf(position)), RowTop(row), 1, RowHeight());
      // The rectangle is computed within the viewport, while an input method expects it in the
      // widget's coordinates.
      return rect.translated(viewport()->pos());
    }
    case Qt::ImSurroundingText:
      // Only the cursor's line is handed out, not the whole text. The cursor and anchor positions
      // below are counted from the start of the same line and have to change together with this.
      return LineText(line);
    case Qt::ImCursorPosition:
      return static_cast<int>(m_cursor - LineStart(line));
    case Qt::ImAnchorPosition:
      // The anchor may lie in another line; it is then reported at the nearer end of this one.
      return static_cast<int>(std::clamp(m_anchor - LineStart(line), qsizetype(0), LineEnd(line) - LineStart(line)));
    case Qt::ImCurrentSelection:
      // Cut, since a selection may span the whole text.
      return SelectedText().left(4096);
    case Qt::ImFont:
      return font();
    default:
      return QAbstractScrollArea::inputMethodQuery(query);
  }
}
