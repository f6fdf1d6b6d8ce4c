// Helpers of the viewer's Qt tests: a private configuration directory and
// scratch directory, copies of the fixtures (opening a file writes its log
// beside it), and acting on a modal dialog once it is shown.
#pragma once

#include <QApplication>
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

// Runs act on the next modal dialog that shows (of type T), from inside its
// event loop; gives up after a few seconds.
template <class T>
void WhenModal(std::function<void(T*)> act, int attempts = 500) {
  QTimer::singleShot(10, [act, attempts]() {
    if (T* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
      act(dialog);
      return;
    }
    if (attempts > 0) {
      WhenModal<T>(act, attempts - 1);
      return;
    }
    // Another dialog, or none: close whatever waits so that the test fails
    // instead of hanging.
    qWarning("the expected dialog did not show");
    if (auto* other = qobject_cast<QDialog*>(QApplication::activeModalWidget())) other->reject();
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
