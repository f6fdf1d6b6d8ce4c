// Reads the viewer's options; see command_line.h.
#include "viewer/gui/command_line.h"

#include <cstring>

#include "viewer/gui/analysis_panes.h"

// Turns the command line into a ViewerCommand and a set of options, in two passes. A quick scan of
// the raw argv looks for help and version; a full parse of the argument list then also collects
// files, names and panes. The first error ends that parse and comes back as kUsageError with its
// text. Nothing is looked up on disk here: paths and values are handed on as given. The usage text
// has to be kept in step with the option names compared in the parser.
const char* ViewerUsageText() {
  return "usage: stepnc-viewer [--open FILE...] [--select ID] [--search TEXT]\n"
         "                     [--panes LIST] [--screenshot PNG] [FILE...]\n"
         "       stepnc-viewer --help | --version\n"
         "\n"
         "Shows STEP-NC exchange files: the tree of the file's project and the log\n"
         "of reading it (written to FILE.log). Starts with an empty window; a FILE\n"
         "named without --open is not opened.\n"
         "\n"
         "  --open FILE...    open the files at start, one window each\n"
         "  --screenshot PNG  write the main window into PNG once the files are\n"
         "                    open, then quit (exit status 1 when a file could not\n"
         "                    be opened or PNG not written)\n"
         "  --select ID       show instance #ID in the tree of the last file opened\n"
         "  --search TEXT     search the last file opened for TEXT in the search pane\n"
         "  --panes LIST      show these panes and hide the others: a comma-separated\n"
         "                    list of details, references, search, findings,\n"
         "                    statistics, plot (none: no pane)\n"
         "  --help            show this text\n"
         "  --version         show the version\n"
         "\n"
         "Qt's own options (-platform offscreen, -style ...) are accepted too.\n";
}

// Starts at 1 because argv[0] is the program's name. Other arguments are passed over without
// complaint; ParseViewerCommandLine judges them later.
ViewerCommand EarlyViewerCommand(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) return ViewerCommand::kHelp;
    if (!std::strcmp(argv[i], "--version")) return ViewerCommand::kVersion;
  }
  return ViewerCommand::kRun;
}

ParsedCommandLine ParseViewerCommandLine(const QStringList& arguments) {
  ParsedCommandLine parsed;
  auto fail = [&](const QString& error) {
    parsed.command = ViewerCommand::kUsageError;
    parsed.error = error;
    return parsed;
  };
  // --open without a file starts empty: the desktop entry's "--open %F" is
  // just that when the viewer is started from the menu.
  bool openList = false;
  for (int i = 0; i < arguments.size(); ++i) {
    const QString& arg = arguments[i];
    if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
      parsed.command = ViewerCommand::kHelp;
      return parsed;
    }
    if (arg == QLatin1String("--version")) {
      parsed.command = ViewerCommand::kVersion;
      return parsed;
    }
    if (arg == QLatin1String("--open")) {
      openList = true;
      continue;
    }
    if (arg == QLatin1String("--screenshot")) {
      // An option with a value ends the list begun by --open: "--open a.stp --select 12 b.stp"
      // opens a.stp, while b.stp counts as a bare name.
      openList = false;
      if (i + 1 >= arguments.size()) return fail(QStringLiteral("--screenshot needs a file name"));
      parsed.options.screenshot = arguments[++i];
      continue;
    }
    if (arg == QLatin1String("--select") || arg == QLatin1String("--search") || arg == QLatin1String("--panes")) {
      openList = false;
      if (i + 1 >= arguments.size()) return fail(QStringLiteral("%1 needs a value").arg(arg));
      // The value is taken as it stands, even when it begins with a dash, and ++i keeps the loop
      // from reading it again as an option.
      const QString value = arguments[++i];
      if (arg == QLatin1String("--select")) {
        parsed.options.select = value;
        continue;
      }
      if (arg == QLatin1String("--search")) {
        parsed.options.search = value;
        continue;
      }
      // Empty parts are dropped, so "details,,plot" gives two names. One unknown name fails the
      // whole command line.
      for (const QString& pane : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (pane != QLatin1String("details") && pane != QLatin1String("references") &&
            pane != QLatin1String("search") && pane != QLatin1String("none") &&
            !CAnalysisPanes::PaneNames().contains(pane))
          return fail(QStringLiteral("unknown pane '%1'").arg(pane));
        parsed.options.panes.append(pane);
      }
      continue;
    }
    // A lone "-" is no option; it falls through and is treated like a file name.
    if (arg.startsWith(QLatin1Char('-')) && arg.size() > 1) return fail(QStringLiteral("unknown option '%1'").arg(arg));
    if (openList) parsed.options.open.append(arg);
  }
  return parsed;
}
