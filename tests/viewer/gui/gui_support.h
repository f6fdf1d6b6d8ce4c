// Helpers of the viewer's Qt tests: a private configuration directory and
// scratch directory, copies of the fixtures (opening a file writes its log
// beside it), and acting on a modal dialog once it is shown.
#pragma once

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "viewer/gui/viewer_app.h"

class GuiScratch {
 public:
  GuiScratch() { qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.path() + QStringLiteral("/config"))); }
  QString Path(const QString& name) const { return dir_.path() + QLatin1Char('/') + name; }
  QString Write(const QString& name, const QByteArray& bytes) const {
    QFile file(Path(name));
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
    return Path(name);
  }
  // A copy of a fixture of tests/fixtures.
  QString Fixture(const QString& name) const {
    const QString target = Path(name);
    QFile::remove(target);
    QFile::copy(QStringLiteral(STEPNC_FIXTURES "/") + name, target);
    return target;
  }

 private:
  QTemporaryDir dir_;
};

inline QByteArray ReadBytes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// Closes the next modal dialog that shows before the deadline.
inline void CloseNextModal(QDeadlineTimer deadline) {
  QTimer::singleShot(10, [deadline]() {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      dialog->reject();
      return;
    }
    if (!deadline.hasExpired()) CloseNextModal(deadline);
  });
}

// Runs act on the next modal dialog that shows (of type T), from inside its
// event loop. A busy machine may take seconds to show a file dialog, so the
// wait is by the clock, not by a count of polls. When the dialog has not
// shown within a minute, whatever modal dialog shows within the next minute
// is closed, so that the test fails instead of hanging in its event loop.
template <class T>
void WhenModal(std::function<void(T*)> act, QDeadlineTimer deadline = QDeadlineTimer(60000)) {
  QTimer::singleShot(10, [act, deadline]() {
    QWidget* modal = QApplication::activeModalWidget();
    if (T* dialog = qobject_cast<T*>(modal)) {
      act(dialog);
      return;
    }
    if (!deadline.hasExpired()) {
      WhenModal<T>(act, deadline);
      return;
    }
    qWarning("the expected dialog did not show");
    CloseNextModal(QDeadlineTimer(60000));
  });
}

// Lets the deletions and events that closing windows left behind happen.
inline void Settle() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
}

// A scratch directory with its own configuration directory, and a started
// viewer, for one test function; the viewer goes first.
class ViewerSession {
 public:
  bool Start() {
    app_ = std::make_unique<CViewerApp>();
    return app_->InitInstance({});
  }
  // Quits and starts again, as a second run of the program would.
  bool Restart() {
    Stop();
    return Start();
  }
  ~ViewerSession() { Stop(); }
  CViewerApp* App() const { return app_.get(); }
  const GuiScratch& Scratch() const { return scratch_; }

 private:
  void Stop() {
    app_.reset();
    Settle();
  }
  GuiScratch scratch_;
  std::unique_ptr<CViewerApp> app_;
};

inline const char kEmptyDataFile[] =
    "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('empty'),'2;1');\n"
    "FILE_NAME('e.stp','2026-12-18T12:00:00',('me'),('us'),'p','s','a');\n"
    "FILE_SCHEMA(('MACHINING_SCHEMA'));\nENDSEC;\nDATA;\nENDSEC;\nEND-ISO-10303-21;\n";

inline const char kSeparatorLine[] = " \\\\**********************************************************************";

inline std::string FailureBannerText(const std::string& path) {
  return std::string("\n\n\n") + kSeparatorLine + "\n \\\\ ERROR! StepNC-File \"" + path + "\" could not be opened\n" +
         kSeparatorLine + "\n\n";
}
