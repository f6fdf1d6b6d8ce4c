// stepnc-viewer: the desktop viewer of STEP-NC exchange files.
#include <QApplication>
#include <cstdio>

#include "viewer/gui/command_line.h"
#include "viewer/gui/viewer_app.h"

#ifndef STEPNC_VERSION
#define STEPNC_VERSION "0"
#endif

int main(int argc, char** argv) {
  // The help and the version need no display.
  switch (EarlyViewerCommand(argc, argv)) {
    case ViewerCommand::kHelp:
      std::fputs(ViewerUsageText(), stdout);
      return 0;
    case ViewerCommand::kVersion:
      std::printf("stepnc-viewer %s\n", STEPNC_VERSION);
      return 0;
    default:
      break;
  }
  // The argument list can be read only once the application object exists. Being declared before
  // the viewer, it also outlives it, so the viewer's destructor closes the documents while Qt is
  // still up.
  QApplication app(argc, argv);
  QStringList arguments = QCoreApplication::arguments();
  arguments.removeFirst();
  const ParsedCommandLine parsed = ParseViewerCommandLine(arguments);
  if (parsed.command == ViewerCommand::kUsageError) {
    std::fprintf(stderr, "stepnc-viewer: %s\n%s", qPrintable(parsed.error), ViewerUsageText());
    return 2;
  }
  CViewerApp viewer;
  if (!viewer.InitInstance(arguments)) return 1;
  const int status = viewer.RunOptions(parsed.options);
  // Without a screenshot option RunOptions gives -1 and the event loop starts; a batch run gives 0
  // or 1, which becomes the exit status.
  if (status >= 0) return status;
  return app.exec();
}
