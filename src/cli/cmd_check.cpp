// stepnc check: every given file (folders walked) opened and checked, the
// findings printed in the order the files were given, whichever child
// process finishes first.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/check_output.h"
#include "cli/cli_util.h"
#include "cli/commands.h"
#include "viewer/file_check.h"
#include "viewer/open_pipeline.h"

namespace {

// Threads that load each file's instances in its child; 0 takes the default.
int g_loadThreads = 0;

const CommandHelp kHelp = {
    "stepnc check [OPTIONS] FILE|FOLDER...",
    "Opens each FILE as `open` does and prints its findings, one per line:\n"
    "\n"
    "  FILE:LINE:COL: SEVERITY: MESSAGE [RULE] #ID ENTITY.ATTRIBUTE\n"
    "\n"
    "A FOLDER is walked for .stp, .step, .p21 and .stpnc files. Every report\n"
    "of the log is a finding, its RULE the report's class (E1..E21 errors,\n"
    "W1..W21 warnings); finer rules name what was found: syntax,\n"
    "unknown-entity, undefined-ref, duplicate-name, file-schema, ref-type,\n"
    "real-to-integer, enum-literal, and orphan (a note). A summary per file\n"
    "and in total goes to stderr; nothing is printed when all is well.\n"
    "Exit status 0 without errors, 1 with errors (or warnings with --strict),\n"
    "2 when a file could not be read or on a usage error.\n"
    "\n"
    "  --format text|json|sarif   how findings are printed (default text)\n"
    "  --strict                   warnings fail the check too\n"
    "  --max-errors N             stop after N errors (0: no limit)\n"
    "  --log PATH|-|none          where the logs go: beside each input (the\n"
    "                             default), all into PATH, to stdout, or nowhere\n"
    "  --jobs N                   files checked at once (default: the cores)\n"
    "  --threads N                threads that load each file's instances\n"
    "                             (default: the cores, at most 16, shared among\n"
    "                             the files checked at once)\n"};

enum class Format { kText, kJson, kSarif };
enum class LogMode { kBeside, kPath, kStdout, kNone };

// Decides for files found in a folder walk only; a file named directly is checked whatever its
// extension. Just the last extension counts, in any letter case: PART.STP passes as .stp, while
// part.stp.bak is .bak and is passed over.
bool HasCheckedExtension(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  // The cast to unsigned char is needed because tolower is undefined for the negative values a
  // plain char can hold, as in non-ASCII names.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".stp" || ext == ".step" || ext == ".p21" || ext == ".stpnc";
}

// A folder gives its files sorted by path, so that the order is the same on
// every machine.
void AddInputs(const std::string& arg, std::vector<std::string>& files) {
  // With an error_code the file system calls report instead of throwing. A path that does not
  // exist is simply no directory, so it is kept as a file and its failure shows up in the check
  // itself.
  std::error_code error;
  if (!std::filesystem::is_directory(arg, error)) {
    files.push_back(arg);
    return;
  }
  std::vector<std::string> found;
  for (auto it = std::filesystem::recursive_directory_iterator(
           arg, std::filesystem::directory_options::skip_permission_denied, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_regular_file(error) && HasCheckedExtension(it->path())) found.push_back(it->path().string());
  }
  // Only this folder's files are sorted; the arguments themselves keep the order of the command
  // line. A file reached through two arguments is listed, and checked, twice.
  std::sort(found.begin(), found.end());
  files.insert(files.end(), found.begin(), found.end());
}

// Discards what it is given: the log of --log none.
class NullBuffer : public std::streambuf {
 protected:
  // Returning eof would tell the stream that the write failed and set its badbit; not_eof gives a
  // success value even when c is itself eof.
  int overflow(int c) override { return traits_type::not_eof(c); }
  // Claims all n characters as written, since a smaller count would also put the stream in a
  // failed state.
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// Runs in a child: checks one file and hands its result as bytes to write.
bool CheckInChild(const std::string& path, LogMode mode, const CheckBytesSink& write) {
  // With kPath and kStdout the log is collected here and travels with the result, so that logs of
  // files checked side by side do not mix: the parent writes them out in input order. In the other
  // modes this stays empty. CheckAll also calls this function in its own process when no child can
  // be started, and the document then stays allocated until that process ends.
  std::stringbuf logText;
  NullBuffer nowhere;
  std::streambuf* target = nullptr;
  if (mode == LogMode::kPath || mode == LogMode::kStdout) target = &logText;
  if (mode == LogMode::kNone) target = &nowhere;
  // The process ends right after: its instances need not be freed.
  auto* document = new StepNcDocument;
  document->SetThreads(g_loadThreads);
  FileCheck result = CheckFile(path, target, document);
  return EncodeCheck(result, logText.str(), write);
}

// A running check as the parent sees it: fd is the read end of its pipe, bytes what has arrived so
// far, and index the file's place in the input, which is where the result goes however late the
// child ends. The parent must both close fd and wait for pid.
struct Child {
  pid_t pid = -1;
  int fd = -1;
  std::string bytes;
  size_t index = 0;
};

// A pipe may take only part of the bytes at a time, so the rest is offered again from done on; a
// write interrupted by a signal is repeated. False means that the reader has only part of the
// bytes.
bool WriteAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Forks a child that checks one file and sends the encoded result through a pipe. False means that
// no child exists and no descriptor is left open, so the caller can check the file itself. On
// success the caller owns the read end and the process.
bool StartChild(const std::string& path, size_t index, LogMode mode, Child& child) {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  // Text still buffered at the fork would exist in both processes and be printed twice once the
  // child flushes its copy.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return false;
  }
  if (pid == 0) {
    ::close(fds[0]);
    // In the child only the write end is open. Its closing at process end is what the parent reads
    // as the end of the result.
    bool sent = CheckInChild(path, mode, [&](std::string_view bytes) { return WriteAll(fds[1], bytes); });
    std::cerr.flush();
    std::fflush(nullptr);
    // _Exit skips the exit handlers and static destructors inherited from the parent. Status 3
    // says that the result could not be sent in full, and Broken shows it if the bytes do not
    // decode.
    std::_Exit(sent ? 0 : 3);
  }
  ::close(fds[1]);
  // The parent has closed its copy of the write end by now; while it held one, reading would never
  // reach the end of the data, even after the child was gone.
  child = Child{pid, fds[0], {}, index};
  return true;
}

// The result of a child that ended without handing one over.
FileCheck Broken(const std::string& path, int status) {
  FileCheck file;
  file.path = path;
  CheckFindingDraft f;
  f.rule = "crash";
  // The two macros apply to different endings: WTERMSIG means something only after a death by
  // signal, WEXITSTATUS only after a normal exit.
  if (WIFSIGNALED(status))
    f.message = "the check ended abnormally (signal " + std::to_string(WTERMSIG(status)) + ")";
  else
    f.message = "the check ended abnormally (status " + std::to_string(WEXITSTATUS(status)) + ")";
  file.Add(f);
  return file;
}

// Checks every file, at most jobs at a time, and hands each result to done
// in input order as soon as it and all before it are there. done returns
// false to stop.
template <class Done>
void CheckAll(const std::vector<std::string>& files, int jobs, LogMode mode, Done done) {
  // Three slots per file, indexed by input position. Children fill them in whatever order they
  // finish, and printed moves on only over slots that are ready, which gives the output its order.
  std::vector<FileCheck> results(files.size());
  std::vector<std::string> logs(files.size());
  std::vector<bool> ready(files.size(), false);
  std::vector<Child> running;
  size_t next = 0, printed = 0;
  bool stopped = false;
  while (printed < files.size() && !stopped) {
    // Tops the running children up to jobs before waiting, so a place freed in one round is filled
    // in the next.
    while (!stopped && next < files.size() && static_cast<int>(running.size()) < jobs) {
      Child child;
      if (!StartChild(files[next], next, mode, child)) {
        // No process to spare: this file is checked here and now, its
        // result taken the way a child's is.
        std::string bytes;
        // The sink always accepts, so the bytes are collected in memory and then decoded just as
        // those from a pipe are.
        CheckInChild(files[next], mode, [&](std::string_view piece) {
          bytes += piece;
          return true;
        });
        if (!DecodeCheck(bytes, results[next], logs[next]))
          results[next] = Broken(files[next], 0);
        ready[next] = true;
      } else {
        running.push_back(child);
      }
      ++next;
    }
    // When every file so far was checked in this process there is nothing to wait for, and poll on
    // an empty list without a timeout would not return.
    if (!running.empty()) {
      // Built anew each round so that polls[i] belongs to running[i]. The entries start with
      // revents 0, so after an interrupted poll the loop below finds nothing to read.
      std::vector<pollfd> polls;
      for (const Child& c : running) polls.push_back({c.fd, POLLIN, 0});
      if (::poll(polls.data(), polls.size(), -1) < 0 && errno != EINTR) break;
      // Goes backwards because finished children are erased on the way: erasing place i shifts
      // only the entries after it, which have been visited, and the remaining indexes still match
      // polls.
      for (size_t i = running.size(); i-- > 0;) {
        // A child that has ended with nothing left in its pipe may show as POLLHUP without POLLIN,
        // so that must lead to a read as well.
        if (!(polls[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        Child& c = running[i];
        char buffer[65536];
        ssize_t n = ::read(c.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // One read per child and round. A long result arrives over several rounds while the other
        // pipes are emptied too, so no child stays blocked on a full pipe.
        if (n > 0) {
          c.bytes.append(buffer, static_cast<size_t>(n));
          continue;
        }
        ::close(c.fd);
        // Waits only after the end of the data. Waiting earlier could hang, with the child blocked
        // on a full pipe and the parent no longer reading it.
        int status = 0;
        while (::waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (!DecodeCheck(c.bytes, results[c.index], logs[c.index])) results[c.index] = Broken(files[c.index], status);
        ready[c.index] = true;
        running.erase(running.begin() + static_cast<long>(i));
      }
    }
    // Hands over the unbroken run of finished files. If file 2 ends first, nothing is handed over;
    // when file 0 ends only it goes out, and when file 1 ends both 1 and 2 follow.
    while (printed < files.size() && ready[printed] && !stopped) {
      stopped = !done(results[printed], logs[printed]);
      ++printed;
    }
  }
  // Files not yet handed over are not waited for.
  for (Child& c : running) {
    ::kill(c.pid, SIGKILL);
    ::close(c.fd);
    ::waitpid(c.pid, nullptr, 0);
  }
}

}  // namespace

// Parses the options, expands the folders, then lets CheckAll call back once per file in input
// order. Text findings are printed in that callback, whereas JSON and SARIF are each one document
// over all files and wait until the end. argv holds only the arguments after the command's name,
// so reading starts at 0.
int RunCheckCommand(int argc, char** argv) {
  Format format = Format::kText;
  LogMode logMode = LogMode::kBeside;
  std::string logPath;
  bool strict = false;
  int maxErrors = 0;
  // hardware_concurrency may return 0 when the number is unknown; at least one job is needed for
  // any file to be started.
  int jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::vector<std::string> args;
  bool options = true;
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i];
    if (options && IsHelpOption(argv[i])) {
      PrintCommandHelp(kHelp, stdout);
      return 0;
    }
    if (options && arg == "--") {
      options = false;
      continue;
    }
    // Takes the next argument as the value whatever it looks like, which is how "--log -" works,
    // and moves i past it so the loop does not read it again.
    auto value = [&](const char* option) -> const char* {
      if (i + 1 >= argc) return nullptr;
      (void)option;
      return argv[++i];
    };
    if (options && arg == "--format") {
      const char* v = value("--format");
      if (!v) return UsageError(kHelp, "missing value of", "--format");
      std::string f = v;
      if (f == "text")
        format = Format::kText;
      else if (f == "json")
        format = Format::kJson;
      else if (f == "sarif")
        format = Format::kSarif;
      else
        return UsageError(kHelp, "unknown format", v);
    } else if (options && arg == "--strict") {
      strict = true;
    } else if (options && (arg == "--max-errors" || arg == "--jobs" || arg == "--threads")) {
      const char* v = value(argv[i]);
      int n = 0;
      // For --jobs and --threads the least value is 1; --max-errors also accepts 0, which means no
      // limit.
      const bool count = arg != "--max-errors";
      if (!v || !ParseCount(v, n) || (count && n < 1))
        return UsageError(kHelp,
                          !count             ? "--max-errors wants a count"
                          : arg == "--jobs" ? "--jobs wants a count from 1"
                                            : "--threads wants a count from 1",
                          v);
      (arg == "--jobs" ? jobs : arg == "--threads" ? g_loadThreads : maxErrors) = n;
    } else if (options && arg == "--log") {
      const char* v = value("--log");
      if (!v || !*v) return UsageError(kHelp, "missing value of", "--log");
      std::string l = v;
      if (l == "-")
        logMode = LogMode::kStdout;
      else if (l == "none")
        logMode = LogMode::kNone;
      else {
        logMode = LogMode::kPath;
        logPath = l;
      }
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      // A lone "-" is too short to get here and counts as an operand.
      return UsageError(kHelp, "unknown option", argv[i]);
    } else {
      args.push_back(arg);
    }
  }
  if (args.empty()) return UsageError(kHelp, "missing FILE");
  std::vector<std::string> files;
  for (const std::string& arg : args) AddInputs(arg, files);
  if (files.empty()) {
    std::fprintf(stderr, "stepnc: no .stp, .step, .p21 or .stpnc file found\n");
    return 2;
  }

  std::ofstream logFile;
  if (logMode == LogMode::kPath) {
    // Opened before any file is checked, so that a path that cannot be written ends the command at
    // once and not after a long run.
    logFile.open(logPath, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!logFile) {
      std::fprintf(stderr, "stepnc: can not write the log file '%s': %s\n", logPath.c_str(), std::strerror(errno));
      return 2;
    }
  }

  std::vector<FileCheck> checked;
  int errors = 0;
  bool failed = false, unreadable = false;
  // No more places than files. The thread share that follows uses this number and must be set
  // before CheckAll forks, because children inherit the value: with a default of 16 threads and 4
  // files at once, each child loads on 4.
  const int running = std::min<int>(jobs, static_cast<int>(files.size()));
  // Files checked side by side share the cores.
  if (g_loadThreads == 0 && running > 1) g_loadThreads = std::max(1, StepNcDocument::DefaultOpenThreads() / running);
  CheckAll(files, running, logMode,
           [&](FileCheck& file, const std::string& log) {
             if (logMode == LogMode::kPath) logFile << log;
             if (logMode == LogMode::kStdout) std::cout << log;
             if (maxErrors > 0) {
               // Findings past the limit are dropped; what is printed stays
               // in line order within the file.
               std::vector<CheckFinding> kept;
               for (CheckFinding& f : file.findings) {
                 // With a limit of 2 and a file with three errors, the third is dropped, but
                 // warnings and notes after it are kept. errors is then 2, so the callback returns
                 // false and no further file is handed over.
                 if (f.severity == CheckSeverity::kError && errors >= maxErrors) continue;
                 if (f.severity == CheckSeverity::kError) ++errors;
                 kept.push_back(std::move(f));
               }
               file.findings = std::move(kept);
             }
             unreadable = unreadable || !file.readable;
             failed = failed || file.Count(CheckSeverity::kError) > 0 ||
                      (strict && file.Count(CheckSeverity::kWarning) > 0);
             if (format == Format::kText) {
               std::string lines;
               for (const CheckFinding& f : file.findings) {
                 AppendFindingLine(lines, file.path, f);
                 lines += '\n';
                 // Writes out in blocks of about 64 KiB, so a file with very many findings does
                 // not build up its whole text in memory.
                 if (lines.size() >= 64 * 1024) {
                   std::cout.write(lines.data(), static_cast<std::streamsize>(lines.size()));
                   lines.clear();
                 }
               }
               std::cout.write(lines.data(), static_cast<std::streamsize>(lines.size()));
               std::cout.flush();
             }
             if (!file.readable || !file.findings.empty()) std::cerr << FileSummary(file) << '\n';
             // Kept for the reports and the totals. The move empties file, so it has to come after
             // everything that reads it.
             checked.push_back(std::move(file));
             return maxErrors == 0 || errors < maxErrors;
           });
  if (format == Format::kJson) std::cout << JsonReport(checked);
  if (format == Format::kSarif) std::cout << SarifReport(checked);
  bool anything = unreadable;
  for (const FileCheck& file : checked) anything = anything || !file.findings.empty();
  if (anything) std::cerr << TotalSummary(checked) << '\n';
  if (checked.size() < files.size())
    std::cerr << "stopped after " << maxErrors << (maxErrors == 1 ? " error" : " errors") << "\n";
  if (logMode == LogMode::kPath) {
    // Closing writes out what is still buffered, so an error such as a full disk may show only
    // now; the stream is tested after it.
    logFile.close();
    if (!logFile) {
      std::fprintf(stderr, "stepnc: could not write the log file '%s'\n", logPath.c_str());
      return 2;
    }
  }
  std::cout.flush();
  if (!std::cout) return 2;
  // An unreadable file outweighs findings: status 2 is returned even when other files had errors.
  return unreadable ? 2 : failed ? 1 : 0;
}
