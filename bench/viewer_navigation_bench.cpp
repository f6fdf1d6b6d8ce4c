// viewer_navigation_bench: go to #id and referenced-by in the desktop
// viewer, on Qt's offscreen platform, on a generated project of N instances
// (1,000,000 by default) whose workplan lists N/4 workingsteps that share
// one workpiece:
//   - the first go to, which builds the index of references and fetches
//     the workplan's list of workingsteps into the tree;
//   - go to #id once that list is in the tree: instances spread over the
//     file, each selected, the way to it expanded, the panes filled;
//   - referenced-by of the shared workpiece (N/4 referrers) into its pane,
//     and the details pane of one instance and of the workplan.
//
//   viewer_navigation_bench [--instances N] [--queries Q] [--work DIR]
//
// Figures are printed one per line: medians and maxima over the queries.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "project_file.h"
#include "viewer/gui/doc.h"
#include "viewer/gui/nav_panes.h"
#include "viewer/gui/navigator.h"
#include "viewer/gui/viewer_app.h"

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::time_point start) { return Seconds(start) * 1e3; }

}  // namespace

int main(int argc, char** argv) {
  long instances = 1000000;
  int queries = 101;
  QString work;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--instances")) instances = std::atol(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--queries")) queries = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--work")) work = QString::fromLocal8Bit(argv[i + 1]);
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir scratch(work.isEmpty() ? QDir::tempPath() + QStringLiteral("/navbench-XXXXXX")
                                       : work + QStringLiteral("/navbench-XXXXXX"));
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(scratch.path()));
  const std::string file = QFile::encodeName(scratch.path()).toStdString() + "/project.stp";
  if (!WriteProjectFile(file, instances)) {
    std::fprintf(stderr, "viewer_navigation_bench: could not write %s\n", file.c_str());
    return 1;
  }
  const long steps = std::max(1L, (instances - 6) / 4);
  CViewerApp viewer;
  viewer.SetBatchMode(true);
  if (!viewer.InitInstance({})) return 1;
  auto* main = static_cast<CMainFrame*>(viewer.MainWindow());
  if (!viewer.OpenDocumentFile(QString::fromStdString(file))) return 1;
  CNavigator* navigator = main->Navigator();
  auto* document = dynamic_cast<CDoc*>(qobject_cast<CChildFrame*>(main->GetActiveFrame())->GetActiveDocument());

  // The point of workingstep w: the fourth instance of its group.
  auto point = [](long w) { return QString::number(10 + 4 * w + 3); };
  auto start = Clock::now();
  const bool first = navigator->GoTo(point(steps - 1));
  std::printf("first go to #%s (index built, %ld workingsteps fetched): %.1f ms%s\n", qPrintable(point(steps - 1)),
              steps, Milliseconds(start), first ? "" : " (not shown)");

  std::vector<double> times;
  for (int q = 0; q < queries; ++q) {
    const QString name = point((steps - 1) * q / std::max(1, queries - 1));
    start = Clock::now();
    if (!navigator->GoTo(name)) std::fprintf(stderr, "viewer_navigation_bench: #%s not shown\n", qPrintable(name));
    times.push_back(Milliseconds(start));
  }
  std::printf("go to #id, list fetched: median %.2f ms, max %.2f ms over %d instances\n", Median(times),
              *std::max_element(times.begin(), times.end()), queries);

  start = Clock::now();
  navigator->References()->ShowReferences(document, QStringLiteral("3"));
  std::printf("referenced-by of #3 (%d referrers) into its pane: %.2f ms\n",
              navigator->References()->Model()->rowCount(), Milliseconds(start));
  start = Clock::now();
  navigator->GoTo(QStringLiteral("3"));
  std::printf("go to #3 with details and references: %.2f ms\n", Milliseconds(start));
  start = Clock::now();
  navigator->Details()->ShowDetails(document, point(steps / 2), false);
  std::printf("details of #%s: %.2f ms\n", qPrintable(point(steps / 2)), Milliseconds(start));
  start = Clock::now();
  navigator->Details()->ShowDetails(document, QStringLiteral("2"), false);
  std::printf("details of the workplan #2 (%ld references): %.2f ms\n", steps, Milliseconds(start));
  return 0;
}
