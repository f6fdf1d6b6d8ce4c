// The log pane's text view: its line index against a plain split of the
// text, also after edits; moving and selecting by keys and mouse; copying;
// scrolling to the end; rows painted as the characters they hold.
#include <QClipboard>
#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include "viewer/gui/log_text_view.h"

namespace {

// The index must give the texts that splitting at every line feed gives.
void CheckIndexOf(const LogTextView& view) {
  // Splitting keeps empty parts, so an empty text counts as one empty line and "a\n" as two, "a"
  // and an empty one. The view has to count the same way.
  const QStringList lines = view.Text().split(QLatin1Char('\n'));
  QCOMPARE(view.LineCount(), lines.size());
  for (qsizetype line = 0; line < lines.size(); ++line) {
    QCOMPARE(view.LineText(line), lines[line]);
    QCOMPARE(view.LineOf(view.LineStart(line)), line);
    QCOMPARE(view.LineOf(view.LineEnd(line)), line);
  }
}

// Pixels of the viewport's rows that differ from its background.
struct Painted {
  // A reference, so the view must outlive this struct. Row positions are asked of the view later
  // while the image stays as grabbed, so scrolling or resizing in between would make the two
  // disagree.
  const LogTextView& view;
  QImage image;
  QRgb background;
  // Gives the x of the rightmost painted pixel, or -1 when the row is blank. Rows count from the
  // first line in sight, not from the start of the text.
  int RightmostInRow(qsizetype row) const {
    int rightmost = -1;
    const int top = view.RowTop(row);
    // The row is clipped to the image, because a row partly above or below the viewport would
    // otherwise ask for pixels outside it.
    for (int y = std::max(0, top); y < std::min(image.height(), top + view.RowHeight()); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.pixel(x, y) != background) rightmost = std::max(rightmost, x);
    return rightmost;
  }
};

Painted Paint(LogTextView& view) {
  view.repaint();
  return {view, view.viewport()->grab().toImage(), view.palette().base().color().rgb()};
}

}  // namespace

// Functions ending in _data supply the rows for the test of the same name, which runs once per row
// on a view of its own. The clipboard is shared by the whole program, so a test that depends on
// its content sets it first.
class LogTextViewTest : public QObject {
  Q_OBJECT

 private slots:
  void linesAreTheTextsBetweenLineFeeds_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("one line open") << QStringLiteral("a");
    QTest::newRow("ends with a line feed") << QStringLiteral("a\n");
    QTest::newRow("only line feeds") << QStringLiteral("\n\n");
    QTest::newRow("empty line inside") << QStringLiteral("ab\ncd\n\nef");
    // The literal is broken before the "e" because a hex escape takes in all hex digits that
    // follow. The last character before the final line feed fills two QChars, so positions count
    // code units, not characters.
    QTest::newRow("tabs, umlauts, outside the basic plane")
        << QString::fromUtf8("Gr\xc3\xb6\xc3\x9f" "e\tx\n\xf0\x9f\x98\x80\n");
  }
  void linesAreTheTextsBetweenLineFeeds() {
    QFETCH(QString, text);
    LogTextView view;
    view.SetText(text);
    // The text must come back unchanged, otherwise the index would be checked against a text other
    // than the one given.
    QCOMPARE(view.Text(), text);
    CheckIndexOf(view);
  }

  // Positions count from 0 with the line feed as a character: in "ab\ncd" the line feed is 2 and
  // "c" is 3. Equal anchor and cursor mean no selection. Rows that type text leave the key at 0,
  // since it is not used then.
  void editsKeepTheLineIndex_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("result");
    QTest::addColumn<int>("cursorAfter");
    const int none = Qt::NoModifier, ctrl = Qt::ControlModifier;
    const QString ab = QStringLiteral("ab\ncd");
    QTest::newRow("delete joins lines") << ab << 2 << 2 << int(Qt::Key_Delete) << none << QString() << QString()
                                        << QStringLiteral("abcd") << 2;
    QTest::newRow("backspace joins lines") << ab << 3 << 3 << int(Qt::Key_Backspace) << none << QString()
                                           << QString() << QStringLiteral("abcd") << 2;
    QTest::newRow("return splits a line") << ab << 1 << 1 << int(Qt::Key_Return) << none << QString() << QString()
                                          << QStringLiteral("a\nb\ncd") << 2;
    // Positions 1 to 7 hold "b\ncd\ne", so both line feeds go at once and "a" and "f" remain
    // around the typed text. The first letter replaces the selection, the second is inserted after
    // it.
    QTest::newRow("typing replaces a selection over lines")
        << QStringLiteral("ab\ncd\nef") << 1 << 7 << 0 << none << QStringLiteral("XY") << QString()
        << QStringLiteral("aXYf") << 3;
    QTest::newRow("selection made backwards") << QStringLiteral("ab\ncd\nef") << 7 << 1 << 0 << none
                                              << QStringLiteral("X") << QString() << QStringLiteral("aXf") << 2;
    // The six characters on the clipboard become the five of "p\nq\nr", as CR LF counts as one
    // line feed. Pasted at 1, they leave the cursor at 1 + 5 = 6.
    QTest::newRow("paste takes CR LF and CR as line feeds")
        << QStringLiteral("ab") << 1 << 1 << int(Qt::Key_V) << ctrl << QString() << QStringLiteral("p\r\nq\rr")
        << QStringLiteral("ap\nq\nrb") << 6;
    QTest::newRow("cut across lines") << ab << 1 << 4 << int(Qt::Key_X) << ctrl << QString() << QString()
                                      << QStringLiteral("ad") << 1;
    QTest::newRow("backspace at the start") << ab << 0 << 0 << int(Qt::Key_Backspace) << none << QString()
                                            << QString() << ab << 0;
    QTest::newRow("delete at the end") << QStringLiteral("ab\n") << 3 << 3 << int(Qt::Key_Delete) << none
                                       << QString() << QString() << QStringLiteral("ab\n") << 3;
    // The surrogate pair sits at 1 and 2, so one backspace from 3 must go back to 1. Removing a
    // single code unit would leave half a character behind.
    QTest::newRow("a character outside the basic plane goes whole")
        << QString::fromUtf8("a\xf0\x9f\x98\x80" "b") << 3 << 3 << int(Qt::Key_Backspace) << none << QString()
        << QString() << QStringLiteral("ab") << 1;
  }
  void editsKeepTheLineIndex() {
    QFETCH(QString, text);
    QFETCH(int, anchor);
    QFETCH(int, cursor);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, typed);
    QFETCH(QString, clipboard);
    LogTextView view;
    view.SetText(text);
    view.SetCursorPosition(anchor);
    // The second call keeps the anchor set by the first and moves the cursor alone, which also
    // allows a selection running backwards, such as from 7 to 1.
    view.SetCursorPosition(cursor, true);
    if (!clipboard.isEmpty()) QGuiApplication::clipboard()->setText(clipboard);
    if (!typed.isEmpty())
      QTest::keyClicks(&view, typed);
    else
      QTest::keyClick(&view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QTEST(view.Text(), "result");
    // The cast is needed: QTEST fetches the expected value as the type of its first argument, and
    // the column is declared as int.
    QTEST(int(view.CursorPosition()), "cursorAfter");
    QVERIFY(!view.HasSelection());
    // A right text is not enough; line starts behind the edit must have moved along with it.
    CheckIndexOf(view);
  }

  void keysMoveAndSelect_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("presses");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<int>("cursorAfter");
    const int shift = Qt::ShiftModifier, ctrl = Qt::ControlModifier;
    const QString words = QStringLiteral("abc def\nxyz");
    QTest::newRow("shift end") << words << 4 << int(Qt::Key_End) << shift << 1 << QStringLiteral("def") << 7;
    // Column 1 of the first line becomes column 1 of the second, which starts at 8, hence 9.
    QTest::newRow("shift down") << words << 1 << int(Qt::Key_Down) << shift << 1 << QStringLiteral("bc def\nx")
                                << 9;
    // The first press stops at 8, the end of "x"; the second returns to column 4 of the line
    // starting at 9, giving 13. Taking the column from the short line would give 10.
    QTest::newRow("down past a short line keeps the column")
        << QStringLiteral("abcdef\nx\nabcdef") << 4 << int(Qt::Key_Down) << 0 << 2 << QString() << 13;
    QTest::newRow("down on the last line goes to the end") << words << 9 << int(Qt::Key_Down) << 0 << 1 << QString()
                                                           << 11;
    QTest::newRow("next word") << words << 0 << int(Qt::Key_Right) << ctrl << 1 << QString() << 4;
    QTest::newRow("previous word") << words << 7 << int(Qt::Key_Left) << ctrl << 1 << QString() << 4;
    QTest::newRow("shift ctrl end") << words << 5 << int(Qt::Key_End) << (shift | ctrl) << 1
                                    << QStringLiteral("ef\nxyz") << 11;
    QTest::newRow("right stops at the end") << words << 10 << int(Qt::Key_Right) << 0 << 3 << QString() << 11;
    QTest::newRow("select all") << words << 5 << int(Qt::Key_A) << ctrl << 1 << words << 11;
  }
  void keysMoveAndSelect() {
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, presses);
    LogTextView view;
    view.resize(300, 200);
    view.SetText(text);
    view.SetCursorPosition(start);
    for (int i = 0; i < presses; ++i) QTest::keyClick(&view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QTEST(view.SelectedText(), "selected");
    QTEST(int(view.CursorPosition()), "cursorAfter");
    QCOMPARE(view.Text(), text);
    // What is selected is what Ctrl+C copies.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    // Without a selection Ctrl+C must leave the clipboard alone, so the text put there beforehand
    // is expected back.
    QCOMPARE(QGuiApplication::clipboard()->text(), view.HasSelection() ? view.SelectedText() : QStringLiteral("before"));
  }

  void mouseSelects() {
    LogTextView view;
    view.resize(400, 200);
    view.SetText(QStringLiteral("alpha beta\ngamma delta\nepsilon"));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const auto middleOf = [&view](qsizetype row) { return view.RowTop(row) + view.RowHeight() / 2; };
    // Turns columns into x positions for the clicks below, which works as long as the view's font
    // gives all letters the same width.
    const int letter = view.fontMetrics().horizontalAdvance(QLatin1Char('x'));
    QWidget* port = view.viewport();
    // From the left of the first row to the right of the second.
    QTest::mousePress(port, Qt::LeftButton, {}, QPoint(1, middleOf(0)));
    QTest::mouseMove(port, QPoint(port->width() - 2, middleOf(1)));
    QTest::mouseRelease(port, Qt::LeftButton, {}, QPoint(port->width() - 2, middleOf(1)));
    // Pressing left of the text and releasing beyond its end are taken as the start and end of
    // those rows; the line feed after "delta" stays out.
    QCOMPARE(view.SelectedText(), QStringLiteral("alpha beta\ngamma delta"));
    // A double click takes the word under it.
    QTest::mouseDClick(port, Qt::LeftButton, {}, QPoint(4 + 8 * letter, middleOf(0)));
    QCOMPARE(view.SelectedText(), QStringLiteral("beta"));
    // Shift and a click extend the selection from its anchor.
    QTest::mouseClick(port, Qt::LeftButton, Qt::ShiftModifier, QPoint(4 + 3 * letter, middleOf(2)));
    // The anchor is the start of the double-clicked word, not the point clicked inside it, so
    // "beta" stays selected whole.
    QCOMPARE(view.SelectedText(), QStringLiteral("beta\ngamma delta\neps"));
  }

  void scrollingToTheEndShowsTheLastLine() {
    QString text;
    for (int i = 0; i < 600; ++i) text += QStringLiteral("line %1\n").arg(i);
    text += QStringLiteral("MMMMMMMMMMMMMMMM");
    LogTextView view;
    view.resize(300, 200);
    view.SetText(text);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const int letter = view.fontMetrics().horizontalAdvance(QLatin1Char('M'));
    // Asks both the view's numbers and the painted pixels, since a row counted as in sight could
    // still be left unpainted. The numbered lines have at most 8 characters, so in a fixed-width
    // font only the 16 letters of the last line reach 12 widths.
    const auto lastRowShown = [&] {
      const qsizetype row = view.LineCount() - 1 - view.FirstVisibleLine();
      if (row < 0 || row >= view.RowsInSight()) return false;
      return Paint(view).RightmostInRow(row) >= 12 * letter;
    };
    // Shows that the check can fail: at the top, the last line is row 600, far below a view 200
    // pixels high.
    QVERIFY(!lastRowShown());
    QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
    QVERIFY(lastRowShown());
    QCOMPARE(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());

    // By the wheel, after going back to the top.
    QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(view.FirstVisibleLine(), 0);
    // A notch of the wheel scrolls some lines.
    const QPoint middle = view.viewport()->rect().center();
    QScrollBar* bar = view.verticalScrollBar();
    // The count bounds the loop if the wheel has no effect; one line per notch would already be
    // enough to reach the end of the 601 lines.
    for (int notch = 0; notch < 600 && bar->value() < bar->maximum(); ++notch) {
      QWheelEvent wheel(middle, view.viewport()->mapToGlobal(middle), QPoint(), QPoint(0, -120), Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
      // Delivered at once and not queued, so the loop condition sees the new scroll position.
      QApplication::sendEvent(view.viewport(), &wheel);
    }
    // Reaching the scroll bar's maximum must also mean that the last line is in sight; a range
    // that is too short would end the loop early and fail here.
    QVERIFY(lastRowShown());

    // Page by page from the top.
    QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
    for (int i = 0; i < 600 && bar->value() < bar->maximum(); ++i) QTest::keyClick(&view, Qt::Key_PageDown);
    QVERIFY(lastRowShown());
  }

  void rowsPaintTheirCharactersAsTheyAre() {
    // Markup quoted from an input file is painted sign by sign; taken as
    // markup it would paint the one word "bold" only.
    LogTextView view;
    view.resize(400, 100);
    view.SetText(QStringLiteral("<b>bold</b> &amp;\n"));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const int letter = view.fontMetrics().horizontalAdvance(QLatin1Char('x'));
    const Painted painted = Paint(view);
    // The row has 17 characters, so its last one starts 16 widths in. The limit of 15 leaves room
    // for blank edges of the glyph, yet is far beyond the 4 widths of "bold".
    QVERIFY2(painted.RightmostInRow(0) > 15 * letter, qPrintable(QString::number(painted.RightmostInRow(0))));
    // Row 1 is the empty line after the final line feed, where nothing may be painted.
    QCOMPARE(painted.RightmostInRow(1), -1);
  }
};

// Provides the main function with a QApplication, which the widgets and the clipboard need before
// any test runs.
QTEST_MAIN(LogTextViewTest)
#include "log_view_test.moc"
