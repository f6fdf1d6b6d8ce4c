// The log pane; see error_view.h.
#include "viewer/gui/error_view.h"

#include <QFontDatabase>
#include <QTextCursor>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "viewer/gui/doc.h"
#include "viewer/gui/text_decode.h"

namespace {
constexpr size_t kPieceLength = 998;
// PERF: viewer_tree_bench (log_first_screen_ms, log_loading_step_max_ms):
// a text document takes some microseconds per line, seconds for a log of
// millions of lines. A large log shows its beginning at once and the rest
// follows in steps of this many characters between the window's events.
// LogTest::largeLogArrivesWhole holds the text to the one-step reading.
constexpr qsizetype kLoadStep = 1 << 17;
}

bool ReadLogForView(const std::string& path, std::string& text) {
  text.clear();
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "r"), &std::fclose);
  if (!file) return false;
  // The whole file at once, then cut into its pieces: as the line reader
  // cuts them, but a NUL byte in the log does not end its piece.
  std::string bytes;
  char buffer[1 << 16];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) bytes.append(buffer, n);
  text.reserve(bytes.size() + bytes.size() / 16 + 16);
  size_t at = 0;
  while (at < bytes.size()) {
    size_t end = at;
    const size_t limit = std::min(bytes.size(), at + kPieceLength);
    while (end < limit && bytes[end] != '\n') ++end;
    if (end < limit) ++end;  // keeps its line end
    text.append(bytes, at, end - at);
    text += '\n';
    at = end;
  }
  return true;
}

CErrorView::CErrorView(QWidget* parent) : QPlainTextEdit(parent) {
  // The text may be edited, as in any text pane; nothing of it is kept or
  // saved, and the log file stays as written.
  setUndoRedoEnabled(false);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
}

void CErrorView::OnInitialUpdate() {
  const CDoc* document = dynamic_cast<const CDoc*>(GetDocument());
  if (!document) return;
  if (!ReadLogForView(document->m_strLogPath, m_strLogText)) return;
  QString text = DecodeText(m_strLogText.data(), static_cast<qsizetype>(m_strLogText.size()));
  if (text.size() <= 4 * kLoadStep) {
    setPlainText(text);
    return;
  }
  // Cut after a line end, so that each step adds whole lines.
  const qsizetype cut = text.indexOf(QLatin1Char('\n'), kLoadStep);
  setPlainText(text.left(cut + 1));
  // Edits while the rest arrives would land among the appended lines.
  setReadOnly(true);
  m_pending = std::move(text);
  m_pendingAt = cut + 1;
  QTimer::singleShot(0, this, &CErrorView::AppendPending);
}

void CErrorView::AppendPending() {
  if (m_pending.isEmpty()) return;
  qsizetype end = m_pending.indexOf(QLatin1Char('\n'), m_pendingAt + kLoadStep);
  end = end < 0 ? m_pending.size() : end + 1;
  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(QStringView(m_pending).mid(m_pendingAt, end - m_pendingAt).toString());
  m_pendingAt = end;
  if (m_pendingAt < m_pending.size()) {
    QTimer::singleShot(0, this, &CErrorView::AppendPending);
    return;
  }
  m_pending.clear();
  setReadOnly(false);
  emit loaded();
}

void CErrorView::focusInEvent(QFocusEvent* event) {
  QPlainTextEdit::focusInEvent(event);
  MdiChildWindow::NoteViewFocused(this, this);
}
