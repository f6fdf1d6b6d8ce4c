// The viewer's document: one opened exchange file with its log. The open
// runs the pipeline of viewer/open_pipeline.h on a thread of its own while
// the window stays live, with a progress dialog and a cancel button once it
// takes longer than a moment; saving moves the log to a name of the user's
// choice and never writes the exchange file.
#pragma once

#include <memory>

#include "viewer/file_check.h"
#include "viewer/gui/docview.h"
#include "viewer/navigation.h"
#include "viewer/open_pipeline.h"

class QProgressDialog;

class CDoc : public Document, public StepNcDocument {
  Q_OBJECT
 public:
  CDoc();
  ~CDoc() override;

  void Serialize(DocArchive& archive) override;
  bool OnNewDocument() override;
  bool OnOpenDocument(const QString& path) override;
  // Moves the log through a save dialog; path (the exchange file) is not
  // used.
  bool OnSaveDocument(const QString& path) override;

  // How long an open runs before the progress dialog shows (500 ms unless
  // set); 0 shows it before the open starts.
  static void SetProgressDelay(int milliseconds);
  // True while any document is being opened: the runtime then belongs to
  // the thread of that open.
  static bool IsOpening();

  // The findings of the open, collected while it ran; shared with the
  // findings pane, which keeps no copy of its own. Null before an open.
  std::shared_ptr<const FileCheck> m_pCheck;
  // Its findings, empty before an open.
  std::shared_ptr<const std::vector<CheckFinding>> Findings() const;

  // Moving around the opened file, its index of references made once when
  // first asked for; null before a successful open.
  InstanceNavigation* Navigation();

 private:
  bool RunOpen(const QByteArray& path);
  std::unique_ptr<InstanceNavigation> m_pNavigation;
};

// Tells who listens (the tests, a caller that wants to watch) when an
// open's progress dialog is shown.
class OpenProgressNotifier : public QObject {
  Q_OBJECT
 public:
  static OpenProgressNotifier& Instance();
 signals:
  void progressShown(QProgressDialog* dialog);
};
