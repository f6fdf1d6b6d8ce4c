// findings_bench: the cost of an open with its findings on a file of N
// generated instances (a million by default) and a project that reaches
// none of them, so that every instance is an orphan:
//   - a plain open beside the viewer's open with its findings
//     (OpenAndCheck), each in a process of its own: wall time, peak memory;
//   - `stepnc open` beside `stepnc check` (text and json to /dev/null);
//   - the findings pane on Qt's offscreen platform: the findings shown,
//     sorted by line (as the pane opens), by instance and by message,
//     filtered by a text and by severity.
//
//   findings_bench [--instances N] [--work DIR] [--skip-pane]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "schema/schema.h"
#include "stepfile_writer.h"
#include "viewer/file_check.h"
#include "viewer/gui/findings_pane.h"
#include "viewer/open_pipeline.h"

namespace {

using Clock = std::chrono::steady_clock;

// The generated file with a project and its workplan at the end, reaching
// nothing else.
bool WriteOrphanFile(const std::string& path, long instances) {
  if (WriteStepFile(path.c_str(), {instances, 0}) < 0) return false;
  const char* const trailer = "ENDSEC;\nEND-ISO-10303-21;\n";
  FILE* file = std::fopen(path.c_str(), "r+b");
  if (!file) return false;
  std::fseek(file, -static_cast<long>(std::strlen(trailer)), SEEK_END);
  std::fprintf(file, "#%ld=PROJECT('orphans',#%ld,(),$,$,$);\n#%ld=WORKPLAN('plan',(),$,$,$);\n%s", instances + 1,
               instances + 2, instances + 2, trailer);
  return std::fclose(file) == 0;
}

struct Run {
  double seconds = -1;
  long peakKb = -1;
};

Run Waited(pid_t pid, Clock::time_point start) {
  int status = 0;
  struct rusage usage {};
  Run run;
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) > 1)
    return run;
  run.seconds = Seconds(start);
  run.peakKb = usage.ru_maxrss;
  return run;
}

// Runs work in a child process of its own.
Run InChild(const std::function<bool()>& work) {
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) _exit(work() ? 0 : 2);
  return Waited(pid, start);
}

// Runs a program with its output going nowhere.
Run Program(const std::vector<std::string>& argv) {
  const auto start = Clock::now();
  return Waited(StartQuiet(argv), start);
}

void Print(const char* name, const Run& run, const Run& reference) {
  std::printf("%s_s %.3f\n%s_peak_mib %.1f\n", name, run.seconds, name, run.peakKb / 1024.0);
  if (run.seconds > 0 && reference.seconds > 0)
    std::printf("%s_time_ratio %.2f\n%s_memory_ratio %.2f\n", name, run.seconds / reference.seconds, name,
                static_cast<double>(run.peakKb) / reference.peakKb);
}

double Milliseconds(Clock::time_point start) { return Seconds(start) * 1000.0; }

void Settle() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

int PaneFigures(const std::string& path) {
  StepNcDocument document;
  auto start = Clock::now();
  auto check = std::make_shared<FileCheck>(OpenAndCheck(document, path));
  std::printf("pane_findings %zu\n", check->findings.size());
  std::printf("pane_open_and_check_s %.3f\n", Seconds(start));

  CFindingsPane pane;
  pane.resize(1000, 700);
  pane.show();
  Settle();
  start = Clock::now();
  pane.Model()->SetFindings({check, &check->findings});
  pane.repaint();
  Settle();
  std::printf("pane_shown_sorted_by_line_ms %.1f\n", Milliseconds(start));
  for (auto [name, column] : {std::pair{"instance", int(FindingsModel::kInstance)},
                              std::pair{"message", int(FindingsModel::kMessage)},
                              std::pair{"severity", int(FindingsModel::kSeverity)}}) {
    start = Clock::now();
    pane.Table()->sortByColumn(column, Qt::DescendingOrder);
    pane.repaint();
    Settle();
    std::printf("pane_sort_by_%s_ms %.1f\n", name, Milliseconds(start));
  }
  start = Clock::now();
  pane.FilterField()->setText(QStringLiteral("#99999"));
  pane.repaint();
  Settle();
  std::printf("pane_filter_text_ms %.1f (%d rows)\n", Milliseconds(start), pane.Filter()->rowCount());
  start = Clock::now();
  pane.FilterField()->clear();
  pane.repaint();
  Settle();
  std::printf("pane_filter_cleared_ms %.1f\n", Milliseconds(start));
  start = Clock::now();
  pane.SeverityBox(CheckSeverity::kNote)->setChecked(false);
  pane.repaint();
  Settle();
  std::printf("pane_notes_hidden_ms %.1f (%d rows)\n", Milliseconds(start), pane.Filter()->rowCount());
  std::printf("pane_peak_rss_mib %.1f\n", PeakRssKb() / 1024.0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  long instances = 1000000;
  QString work;
  bool pane = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--instances") == 0 && i + 1 < argc)
      instances = std::atol(argv[++i]);
    else if (std::strcmp(argv[i], "--work") == 0 && i + 1 < argc)
      work = QString::fromLocal8Bit(argv[++i]);
    else if (std::strcmp(argv[i], "--skip-pane") == 0)
      pane = false;
    else {
      std::fputs("usage: findings_bench [--instances N] [--work DIR] [--skip-pane]\n", stderr);
      return 2;
    }
  }
  QTemporaryDir temporary;
  if (work.isEmpty()) work = temporary.path();
  const std::string path = work.toStdString() + "/orphans.stp";
  if (!WriteOrphanFile(path, instances)) {
    std::fprintf(stderr, "findings_bench: cannot write %s\n", path.c_str());
    return 1;
  }
  std::printf("instances %ld\n", instances);
  std::fflush(stdout);
  RegisterTypes();
  RegisterEntities();

  // The children fork before Qt starts, so that each begins small.
  const Run open = InChild([&] {
    StepNcDocument document;
    return document.OpenStepNcFile(path.c_str());
  });
  const Run checked = InChild([&] {
    StepNcDocument document;
    return OpenAndCheck(document, path).opened;
  });
  Print("open", open, open);
  Print("open_and_check", checked, open);
  std::fflush(stdout);

  const std::string bin = STEPNC_BIN;
  const Run driverOpen = Program({bin + "/stepnc", "open", path});
  Print("stepnc_open", driverOpen, driverOpen);
  Print("stepnc_check_text", Program({bin + "/stepnc", "check", "--log", "none", path}), driverOpen);
  Print("stepnc_check_json", Program({bin + "/stepnc", "check", "--log", "none", "--format", "json", path}),
        driverOpen);

  if (!pane) return 0;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  return PaneFigures(path);
}
