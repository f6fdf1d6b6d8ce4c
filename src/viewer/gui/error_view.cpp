// The log pane; see error_view.h.
#include "viewer/gui/error_view.h"

#include <QFontDatabase>
#include <cstdio>
#include <memory>

#include "viewer/gui/doc.h"
#include "viewer/gui/text_decode.h"

namespace {
constexpr size_t kPieceLength = 998;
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

CErrorView::CErrorView(QWidget* parent) : LogTextView(parent) {
  // The text may be edited, as in any text pane; nothing of it is kept or
  // saved, and the log file stays as written.
  setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
}

void CErrorView::OnInitialUpdate() {
  const CDoc* document = dynamic_cast<const CDoc*>(GetDocument());
  if (!document) return;
  if (!ReadLogForView(document->m_strLogPath, m_strLogText)) return;
  SetText(DecodeText(m_strLogText.data(), static_cast<qsizetype>(m_strLogText.size())));
}

void CErrorView::focusInEvent(QFocusEvent* event) {
  LogTextView::focusInEvent(event);
  MdiChildWindow::NoteViewFocused(this, this);
}
