// The right pane of a document window: the text of the document's log,
// read once when the window is first shown. The log quotes the input file,
// so it is shown as plain text, never as markup.
#pragma once

#include <string>

#include "viewer/gui/docview.h"
#include "viewer/gui/log_text_view.h"

// The log as the pane shows it: read in pieces that end after a line end or
// after 998 characters, each piece followed by one line feed, so every line
// is followed by an empty one and a longer line is cut. False when the file
// cannot be read.
bool ReadLogForView(const std::string& path, std::string& text);

class CErrorView : public LogTextView, public View {
  Q_OBJECT
 public:
  explicit CErrorView(QWidget* parent = nullptr);

  void OnInitialUpdate() override;
  QWidget* Widget() override { return this; }

  // What was read from the log, as bytes.
  std::string m_strLogText;

 protected:
  void focusInEvent(QFocusEvent* event) override;
};
