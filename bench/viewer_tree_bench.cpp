// viewer_tree_bench: what a user of the desktop viewer waits for, on Qt's
// offscreen platform:
//   - the tree of a file of N instances (100,000 by default) shown once the
//     open has finished, and each expansion of a node, in breadth-first
//     order (the project's list of workingsteps among them);
//   - a log of M megabytes (30 by default, a real sample's log repeated)
//     shown whole in the log pane, scrolled through page by page from the
//     top to the end, and by jumps across it, and typed into at its top;
//   - the peak memory of `stepnc-viewer --screenshot` against `stepnc open`
//     on the generated file of one million instances, each in a process of
//     its own.
//
//   viewer_tree_bench [--instances N] [--expansions E] [--log-megabytes M]
//                     [--memory-instances K] [--sample FILE] [--work DIR]
//
// A count or size of 0 skips that part. Figures are printed one per line.
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "project_file.h"
#include "stepfile_writer.h"
#include "runtime/scope.h"
#include "viewer/gui/doc.h"
#include "viewer/gui/error_view.h"
#include "viewer/gui/text_decode.h"
#include "viewer/gui/tree_model.h"
#include "viewer/gui/tree_view.h"
#include "viewer/gui/viewer_app.h"

namespace {

using Clock = std::chrono::steady_clock;

// Lets the window system events and the painting that are due happen.
void Settle() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

double Milliseconds(Clock::time_point start) { return Seconds(start) * 1000.0; }

int TreeFigures(const QString& work, long instances, int expansions) {
  const std::string path = QFile::encodeName(work).toStdString() + "/tree.stp";
  if (!WriteProjectFile(path, instances)) {
    std::printf("tree_skipped 1 (cannot write %s)\n", path.c_str());
    return 1;
  }
  CDoc document;
  auto start = Clock::now();
  if (!document.OpenStepNcFile(path.c_str())) {
    std::printf("tree_skipped 1 (could not open %s)\n", path.c_str());
    return 1;
  }
  std::printf("tree_instances %lld\n", static_cast<long long>(document.m_pFileScope->Count()));
  std::printf("tree_open_s %.3f\n", Seconds(start));

  CStpTreeView view;
  view.SetDocument(&document);
  view.resize(400, 800);
  view.show();
  Settle();
  start = Clock::now();
  view.OnInitialUpdate();
  view.repaint();
  Settle();
  std::printf("tree_shown_ms %.2f\n", Milliseconds(start));

  // Breadth first: every node with children, until the budget is spent.
  QAbstractItemModel* model = view.model();
  // Plain indexes: rows are only ever added below a node that had none, so
  // no index moves (persistent ones would each be updated at every fetch).
  std::vector<QModelIndex> queue{model->index(0, 0)};
  double slowest = 0, total = 0;
  long widest = 0, done = 0;
  std::string slowestText;
  for (size_t at = 0; at < queue.size() && done < expansions; ++at) {
    const QModelIndex index = queue[at];
    if (!model->hasChildren(index)) continue;
    start = Clock::now();
    view.expand(index);
    view.scrollTo(index, QAbstractItemView::PositionAtTop);
    view.repaint();
    const double ms = Milliseconds(start);
    ++done;
    total += ms;
    const int rows = model->rowCount(index);
    if (ms > slowest) {
      slowest = ms;
      slowestText = model->data(index).toString().toStdString() + " (" + std::to_string(rows) + " rows)";
    }
    widest = std::max<long>(widest, rows);
    for (int row = 0; row < rows; ++row) queue.emplace_back(model->index(row, 0, index));
  }
  std::printf("tree_expansions %ld\n", done);
  std::printf("tree_expansion_mean_ms %.3f\n", done ? total / done : 0.0);
  std::printf("tree_expansion_max_ms %.2f\n", slowest);
  std::printf("tree_expansion_slowest %s\n", slowestText.c_str());
  std::printf("tree_expansion_widest_rows %ld\n", widest);
  std::printf("tree_peak_rss_mib %.1f\n", PeakRssKb() / 1024.0);
  view.OnDestroy();
  return 0;
}

// The sample's log repeated to the size asked for.
int LogFigures(const QString& work, const std::string& sample, long megabytes) {
  const std::string copy = QFile::encodeName(work).toStdString() + "/sample.stp";
  {
    std::ifstream in(sample, std::ios::binary);
    std::ofstream out(copy, std::ios::binary);
    out << in.rdbuf();
  }
  std::string body;
  {
    StepNcDocument document;
    std::ostringstream quiet;
    document.SetStreamAfterOpen(quiet.rdbuf());
    document.OpenStepNcFile(copy.c_str());
    std::ifstream in(document.m_strLogPath, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    body = text.str();
  }
  if (body.size() < 100) {
    std::printf("log_skipped 1 (no log of %s)\n", sample.c_str());
    return 1;
  }
  const std::string logPath = QFile::encodeName(work).toStdString() + "/big.log";
  const long long want = megabytes * 1000000LL;
  long long written = 0;
  long copies = 0;
  {
    std::ofstream out(logPath, std::ios::binary);
    while (written < want) {
      out << body;
      written += static_cast<long long>(body.size());
      ++copies;
    }
  }
  std::printf("log_bytes %lld\n", written);
  std::printf("log_copies_of_sample %ld\n", copies);

  CDoc document;
  document.m_strLogPath = logPath;
  CErrorView view;
  view.SetDocument(&document);
  view.resize(900, 800);
  view.show();
  Settle();
  auto start = Clock::now();
  view.OnInitialUpdate();
  view.repaint();
  Settle();
  std::printf("log_whole_shown_s %.3f\n", Seconds(start));
  std::printf("log_lines_shown %lld\n", static_cast<long long>(view.LineCount()));
  if (view.Text() != DecodeText(view.m_strLogText.data(), static_cast<qsizetype>(view.m_strLogText.size())))
    std::printf("log_text_differs 1\n");

  // Scrolling: the whole log a page at a time from the top, then jumps
  // across it; each step with its repaint.
  QScrollBar* bar = view.verticalScrollBar();
  auto scroll = [&](const char* name, long steps, auto next) {
    double slowest = 0, total = 0;
    for (long i = 0; i < steps; ++i) {
      const auto at = Clock::now();
      bar->setValue(next(i));
      view.repaint();
      const double ms = Milliseconds(at);
      slowest = std::max(slowest, ms);
      total += ms;
    }
    std::printf("log_%s_scroll_steps %ld\n", name, steps);
    std::printf("log_%s_scroll_total_s %.3f\n", name, total / 1000.0);
    std::printf("log_%s_scroll_mean_ms %.3f\n", name, total / static_cast<double>(std::max(1L, steps)));
    std::printf("log_%s_scroll_max_ms %.2f\n", name, slowest);
  };
  const long pages = bar->maximum() / std::max(1, bar->pageStep()) + 1;
  scroll("page", pages, [&](long) { return bar->value() + bar->pageStep(); });
  if (bar->value() != bar->maximum()) std::printf("log_page_scroll_short_of_end 1\n");
  scroll("jump", 100, [&](long i) { return static_cast<int>(static_cast<long long>(bar->maximum()) * ((i * 37) % 100) / 100); });
  // Typing at the top of the log: each key moves all the text after it.
  view.SetCursorPosition(0);
  double slowestKey = 0;
  for (int i = 0; i < 20; ++i) {
    const auto at = Clock::now();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QApplication::sendEvent(&view, &press);
    view.repaint();
    slowestKey = std::max(slowestKey, Milliseconds(at));
  }
  std::printf("log_key_at_top_max_ms %.2f\n", slowestKey);
  std::printf("log_peak_rss_mib %.1f\n", PeakRssKb() / 1024.0);
  return 0;
}

// Runs a program and returns its peak memory in KiB, -1 when it failed.
long ChildPeakKb(const std::vector<std::string>& argv) {
  const pid_t pid = StartQuiet(argv);
  int status = 0;
  struct rusage usage {};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return -1;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? usage.ru_maxrss : -1;
}

int MemoryFigures(const QString& work, long instances) {
  const std::string path = QFile::encodeName(work).toStdString() + "/million.stp";
  if (WriteStepFile(path.c_str(), {instances, 0}) < 0) {
    std::printf("memory_skipped 1 (cannot write %s)\n", path.c_str());
    return 1;
  }
  const std::string bin = STEPNC_BIN;
  const long driver = ChildPeakKb({bin + "/stepnc", "open", path});
  const long viewer = ChildPeakKb({bin + "/stepnc-viewer", "-platform", "offscreen", "--screenshot",
                                   QFile::encodeName(work).toStdString() + "/million.png", "--open", path});
  std::printf("memory_instances %ld\n", instances);
  std::printf("memory_stepnc_open_peak_mib %.1f\n", driver / 1024.0);
  std::printf("memory_viewer_peak_mib %.1f\n", viewer / 1024.0);
  if (driver > 0 && viewer > 0) std::printf("memory_viewer_over_driver %.3f\n", static_cast<double>(viewer) / driver);
  return driver > 0 && viewer > 0 ? 0 : 1;
}

int Usage() {
  std::fputs(
      "usage: viewer_tree_bench [--instances N] [--expansions E] [--log-megabytes M] [--memory-instances K]\n"
      "                         [--sample FILE] [--work DIR]\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  long instances = 100000, logMegabytes = 30, memoryInstances = 1000000;
  int expansions = 2000;
  std::string sample = std::string(STEPNC_CORPUS) + "/grima_testBoxy.stp";
  std::string workArg;
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (!std::strcmp(argv[i], "--instances") && hasValue) instances = std::atol(argv[++i]);
    else if (!std::strcmp(argv[i], "--expansions") && hasValue) expansions = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--log-megabytes") && hasValue) logMegabytes = std::atol(argv[++i]);
    else if (!std::strcmp(argv[i], "--memory-instances") && hasValue) memoryInstances = std::atol(argv[++i]);
    else if (!std::strcmp(argv[i], "--sample") && hasValue) sample = argv[++i];
    else if (!std::strcmp(argv[i], "--work") && hasValue) workArg = argv[++i];
    else if (!std::strcmp(argv[i], "--help")) {
      Usage();
      return 0;
    } else {
      return Usage();
    }
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/viewer_tree_bench-XXXXXX"));
  const QString work = workArg.empty() ? scratch.path() : QString::fromLocal8Bit(workArg.c_str());
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(work + QStringLiteral("/config")));
  QApplication app(argc, argv);
  FillSchemaRegistries();

  int status = 0;
  if (instances > 0) status |= TreeFigures(work, instances, expansions);
  if (logMegabytes > 0) status |= LogFigures(work, sample, logMegabytes);
  if (memoryInstances > 0) status |= MemoryFigures(work, memoryInstances);
  std::fflush(stdout);
  // The documents' instances are left to the end of the process.
  std::_Exit(status);
}
