// The viewer's command line, read after Qt has taken its own options:
//
//   stepnc-viewer [--open FILE...] [--select ID] [--search TEXT] [--panes LIST] [--screenshot PNG] [FILE...]
//   stepnc-viewer --help | --version
//
// A bare FILE is accepted and ignored: the viewer starts empty. Only the
// files after --open (up to the next option) are opened.
#pragma once

#include <QString>
#include <QStringList>

#include "viewer/gui/viewer_app.h"

enum class ViewerCommand { kRun, kHelp, kVersion, kUsageError };

struct ParsedCommandLine {
  ViewerCommand command = ViewerCommand::kRun;
  ViewerOptions options;
  QString error;  // for kUsageError
};

ParsedCommandLine ParseViewerCommandLine(const QStringList& arguments);
// Whether the arguments ask for the help or the version, which need no
// display and are answered before Qt starts.
ViewerCommand EarlyViewerCommand(int argc, char** argv);
const char* ViewerUsageText();
