#include "runtime/input_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "../support/scratch.h"
#include "runtime/diagnostics.h"
#include "runtime/instance.h"
#include "runtime/scope.h"
#include "runtime/types.h"

namespace {

class InputFileTest : public ::testing::Test {
 protected:
  // In calls such as Write("x").c_str() the returned path is a temporary that dies as soon as the
  // constructor has returned.
  std::string Write(const std::string& bytes) { return dir_.Write("in.stp", bytes); }
  ScratchDir dir_;
};

TEST_F(InputFileTest, OpenFailuresReportAndRaise) {
  struct Failure {
    const char* path;
    std::string report;
    int reason;  // for the user; the report does not give it
  };
  // Kept in a variable because the first row below stores a pointer into its characters.
  std::string missing = dir_.Path("missing.stp");
  // A missing file and a directory give the same report text, so only the reason, ENOENT or
  // EISDIR, tells them apart. A null path has a report of its own.
  const Failure failures[] = {
      {missing.c_str(), "\nError: Input/Output error: Can't open input file '" + missing + "'.", ENOENT},
      {"/", "\nError: Input/Output error: Can't open input file '/'.", EISDIR},
      {nullptr, "\nError: Input/Output error: Missing filename for input file", EINVAL},
  };
  for (const Failure& f : failures) {
    CapturedReports reports;
    EXPECT_THROW(cct_InputFile file(f.path), cct_GenericException);
    EXPECT_EQ(reports.Text(), f.report);
    EXPECT_EQ(cct_LastInputError(), f.reason);
  }
  // The last row left EINVAL behind, so the 0 below shows that a successful open clears the
  // reason.
  cct_InputFile file(Write("").c_str());
  EXPECT_EQ(cct_LastInputError(), 0);
}

// A pipe and a FIFO cannot seek; they are read whole when opened, so going
// back works as in a regular file.
TEST_F(InputFileTest, InputThatCannotSeekCanStillGoBack) {
  const std::string text = "#1=A(#2);\n#2=B();\n";
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const std::string fifo = dir_.Path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string path;
    std::function<void()> write;
  } inputs[] = {
      {"/dev/fd/" + std::to_string(ends[0]),
       [&] {
         // The write end is closed right after the write because that is what gives the reader its
         // end of input; while it stays open, a reader that wants the whole input keeps waiting.
         EXPECT_EQ(::write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
         ::close(ends[1]);
       }},
      {fifo, [&] { std::ofstream(fifo, std::ios::binary) << text; }},
  };
  for (const auto& input : inputs) {
    SCOPED_TRACE(input.path);
    // Opening a FIFO for reading blocks until someone opens it for writing, and the reverse, so
    // the two opens have to run in different threads.
    std::thread writer(input.write);
    cct_InputFile file(input.path.c_str());
    writer.join();
    std::string read;
    while (int c = file.GetChar()) read += static_cast<char>(c);
    EXPECT_EQ(read, text);
    EXPECT_EQ(file.line, 3);
    file.Seek(13);
    EXPECT_EQ(file.GetChar(), 'B');
    EXPECT_EQ(file.Tell(), 14);
  }
  ::close(ends[0]);
}

// An open function gets nothing but the path, so its call count and the file it should open are
// kept in globals. The test resets them before use.
int g_firstCalls = 0;
int g_secondCalls = 0;
std::string g_fixedPath;
// Returns -1, as open() does on failure, which sends the file on to its second open function if it
// has one.
int OpenNothing(const char*) {
  ++g_firstCalls;
  return -1;
}
// Ignores the path it is given, so it can also serve a file that was constructed with a null path.
int OpenFixed(const char*) {
  ++g_secondCalls;
  return ::open(g_fixedPath.c_str(), O_RDONLY);
}

TEST_F(InputFileTest, OpenFunctionsReplaceTheDefaultOpen) {
  std::string path = Write("Z");
  g_fixedPath = path;
  g_firstCalls = g_secondCalls = 0;
  {
    cct_InputFile file(path.c_str(), OpenNothing, OpenFixed);
    EXPECT_EQ(file.GetChar(), 'Z');
    EXPECT_STREQ(file.path, path.c_str());
  }
  {
    // With no path, the second function still gets its chance.
    cct_InputFile file(nullptr, nullptr, OpenFixed);
    EXPECT_STREQ(file.path, "");
  }
  // OpenNothing was called for the first file only, OpenFixed for both. This has to be checked
  // before the construction below, which calls OpenNothing once more.
  EXPECT_EQ(g_firstCalls, 1);
  EXPECT_EQ(g_secondCalls, 2);
  CapturedReports reports;
  // The path names a file that exists, yet the construction fails: a given open function replaces
  // the default open, which is not tried afterwards.
  EXPECT_THROW(cct_InputFile file(path.c_str(), OpenNothing), cct_GenericException);
  EXPECT_EQ(reports.Text(), "\nError: Input/Output error: Can't open input file '" + path + "'.");
}

TEST_F(InputFileTest, ConstructionSetsTheFileUp) {
  cct_InputFile file(Write("").c_str());
  EXPECT_EQ(file.line, 1);
  EXPECT_EQ(file.parseMode, cct_IDLE);
  EXPECT_EQ(file.unputCount, 0);
  EXPECT_EQ(file.scanComplete, 0);
  EXPECT_EQ(file.fileScope.owner, &file);
  // The end of the file reads as 0, and asking again neither fails nor moves the position.
  EXPECT_EQ(file.GetChar(), 0);
  EXPECT_EQ(file.GetChar(), 0);
  EXPECT_EQ(file.Tell(), 0);
}

TEST_F(InputFileTest, GivenBackCharactersComeFirstAndCountNoLines) {
  cct_InputFile file(Write("a\nb").c_str());
  EXPECT_EQ(file.GetChar(), 'a');
  EXPECT_EQ(file.GetChar(), '\n');
  EXPECT_EQ(file.line, 2);
  // Given-back characters come out last in, first out: the line feed and then 'x' go in, so 'x' is
  // read first. Tell stays at 2, the number of bytes taken from the file, and the line feed is not
  // counted a second time.
  file.Unput('\n');
  file.Unput(0);  // ignored
  file.Unput('x');
  EXPECT_EQ(file.unputCount, 2);
  EXPECT_EQ(file.Tell(), 2);
  EXPECT_EQ(file.GetChar(), 'x');
  EXPECT_EQ(file.GetChar(), '\n');
  EXPECT_EQ(file.line, 2);
  EXPECT_EQ(file.GetChar(), 'b');
  EXPECT_EQ(file.GetChar(), 0);
  EXPECT_EQ(file.Tell(), 3);
}

TEST_F(InputFileTest, HighBytesAndNulAreReadAsBytes) {
  // The explicit length keeps the NUL and the byte after it; from a plain char pointer the string
  // would end at the NUL.
  cct_InputFile file(Write(std::string("\xFF\0\x80", 3)).c_str());
  // Bytes come back as 0 to 255. Read through a signed char, 0xFF would turn into -1. A 0 may be a
  // NUL byte as well as the end of the file, and reading can go on after it.
  EXPECT_EQ(file.GetChar(), 0xFF);
  EXPECT_EQ(file.GetChar(), 0);
  EXPECT_EQ(file.GetChar(), 0x80);
  file.Unput(0xFF);
  EXPECT_EQ(file.GetChar(), 0xFF);
}

TEST_F(InputFileTest, TheHundredAndFirstGivenBackCharacterRaises) {
  cct_InputFile file(Write("x").c_str());
  file.line = 7;
  // Fills the buffer exactly. The last character to fit is number 99 counted from 0, and 99 % 26
  // is 21, a 'v'. The refused 'z' must not replace it or change the count.
  for (int i = 0; i < cct_InputFile::kUnputCapacity; ++i) file.Unput('a' + i % 26);
  CapturedReports reports;
  EXPECT_THROW(file.Unput('z'), cct_GenericException);
  EXPECT_EQ(reports.Text(), "\nError: Program bug: \"" + std::string(file.path) +
                                "\", line 7:  (exchgfls)cct_InputFile::Unput\n\tOverflow of the unput buffer for the "
                                "lex parser");
  EXPECT_EQ(file.unputCount, cct_InputFile::kUnputCapacity);
  EXPECT_EQ(file.GetChar(), 'a' + 99 % 26);
}

// A file larger than the buffer, so that seeks go both within the buffer
// and beyond it.
TEST_F(InputFileTest, SeekAndTellAreExactAcrossTheBuffer) {
  const size_t size = cct_InputFile::kBufferSize * 2 + 123;
  std::string bytes(size, '.');
  for (size_t i = 0; i < size; i += 997) bytes[i] = static_cast<char>('A' + (i / 997) % 26);
  cct_InputFile file(Write(bytes).c_str());
  // The order jumps forwards and backwards, near and far. The last offset, 1994000, must lie below
  // size, so kBufferSize may not drop under 996939.
  const int64_t offsets[] = {0, 997 * 5, static_cast<int64_t>(cct_InputFile::kBufferSize) + 997 * 3,
                             997, static_cast<int64_t>(size) - 1, 997 * 2000};
  for (int64_t offset : offsets) {
    // Something is given back before each Seek to show that Seek throws it away; otherwise the
    // next GetChar would return 'q'.
    file.Unput('q');
    file.Seek(offset);
    EXPECT_EQ(file.unputCount, 0);
    EXPECT_EQ(file.Tell(), offset);
    EXPECT_EQ(file.GetChar(), static_cast<unsigned char>(bytes[offset])) << offset;
    EXPECT_EQ(file.Tell(), offset + 1);
  }
  file.Seek(static_cast<int64_t>(size));
  EXPECT_EQ(file.GetChar(), 0);
  // Reading on across the buffer's end keeps Tell exact.
  file.Seek(static_cast<int64_t>(cct_InputFile::kBufferSize) - 2);
  // Reads the last two bytes before the buffer's size and the first two after it.
  for (int i = 0; i < 4; ++i) file.GetChar();
  EXPECT_EQ(file.Tell(), static_cast<int64_t>(cct_InputFile::kBufferSize) + 2);
}

// The counter stops at its largest value instead of running over.
TEST_F(InputFileTest, LineCounterStopsAtItsLargestValue) {
  cct_InputFile file(Write("\n\n\nx\n").c_str());
  // The first of the four line feeds brings the counter to INT32_MAX, and the other three must
  // leave it there.
  file.line = INT32_MAX - 1;
  while (file.GetChar()) {
  }
  EXPECT_EQ(file.line, INT32_MAX);
  // Plain int arithmetic would overflow here, which is undefined, so line needs a type whose own
  // addition stops at the limit.
  file.line += 5;
  EXPECT_EQ(file.line, INT32_MAX);
  EXPECT_EQ(file.line + 1, INT32_MAX);
}

// Small read windows hand the same bytes out a few at a time: every byte,
// line and offset as with the default window, and seeks anywhere.
TEST_F(InputFileTest, SmallReadWindowsReadTheSameBytes) {
  std::string bytes;
  for (int i = 0; i < 500; ++i) bytes += static_cast<char>(i % 7 == 0 ? '\n' : 'a' + i % 26);
  const std::string path = Write(bytes);
  for (size_t window : {size_t{1}, size_t{3}, size_t{64}}) {
    SCOPED_TRACE(window);
    // The window is a static setting that a file picks up when constructed. It goes back to 0, the
    // default, directly afterwards, so later files are not affected while this one keeps its small
    // window.
    cct_InputFile::SetReadWindow(window);
    cct_InputFile file(path.c_str());
    cct_InputFile::SetReadWindow(0);
    EXPECT_LE(file.BufferEnd() - file.BufferPos(), static_cast<ptrdiff_t>(window));
    std::string read;
    while (int c = file.GetChar()) read += static_cast<char>(c);
    EXPECT_EQ(read, bytes);
    EXPECT_EQ(file.line, 1 + 72);
    for (int64_t offset : {int64_t{499}, int64_t{0}, int64_t{250}}) {
      file.Seek(offset);
      EXPECT_EQ(file.Tell(), offset);
      EXPECT_EQ(file.GetChar(), static_cast<unsigned char>(bytes[offset]));
    }
  }
}

// A front-to-back pass through a large file gives back the pages it has
// left behind; seeking back afterwards must still find every byte.
TEST_F(InputFileTest, LongPassesAndSeeksBackReadEveryByte) {
  const size_t size = (size_t{12} << 20) + 321;
  std::string bytes(size, 'x');
  for (size_t i = 0; i < size; i += 4093) bytes[i] = '\n';
  for (size_t i = 7; i < size; i += 65521) bytes[i] = static_cast<char>('A' + (i / 65521) % 26);
  cct_InputFile file(Write(bytes).c_str());
  size_t read = 0;
  int lines = 1;
  for (int c; (c = file.GetChar()) != 0; ++read) {
    if (c != static_cast<unsigned char>(bytes[read])) {
      ADD_FAILURE() << "byte " << read;
      break;
    }
    if (c == '\n') ++lines;
  }
  EXPECT_EQ(read, size);
  EXPECT_EQ(file.line, lines);
  EXPECT_EQ(file.Tell(), static_cast<int64_t>(size));
  for (bool givenBack : {false, true}) {
    // Pages given back are mapped again, with the file's bytes, when read.
    if (givenBack) file.GiveBackPages();
    for (size_t offset : {size_t{7}, size_t{65521 * 3 + 7}, size - 1, size_t{7}}) {
      file.Seek(static_cast<int64_t>(offset));
      EXPECT_EQ(file.GetChar(), static_cast<unsigned char>(bytes[offset])) << offset;
      EXPECT_EQ(file.Tell(), static_cast<int64_t>(offset + 1));
    }
  }
}

// How many pages from `from` on, `bytes` long, are mapped in this process.
int MappedPages(const unsigned char* from, size_t bytes) {
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  const size_t first = reinterpret_cast<uintptr_t>(from) / page, count = (bytes + page - 1) / page;
  std::vector<uint64_t> entries(count);
  const int pagemap = ::open("/proc/self/pagemap", O_RDONLY);
  if (pagemap < 0) return -1;
  const ssize_t read = ::pread(pagemap, entries.data(), count * 8, static_cast<off_t>(first * 8));
  ::close(pagemap);
  if (read != static_cast<ssize_t>(count * 8)) return -1;
  int mapped = 0;
  for (uint64_t entry : entries) mapped += static_cast<int>(entry >> 63);
  return mapped;
}

// The page cache may hold a file written in one go in folios of a megabyte
// or more, and a fault maps all of a folio that its mapping holds whole:
// once the pages have been given back, a read in the middle of the file
// maps no more than a small piece around itself.
TEST_F(InputFileTest, AReadAfterGivingBackMapsNoLargeFolio) {
  const size_t size = size_t{16} << 20;
  std::string bytes(size, 'x');
  for (size_t i = 0; i < size; i += 1 << 20) bytes[i + 5] = static_cast<char>('a' + i / (1 << 20));
  cct_InputFile file(Write(bytes).c_str());
  file.Seek(0);
  const unsigned char* start = file.BufferPos();
  file.GiveBackPages();
  for (size_t megabyte : {9, 3, 9}) {
    const size_t offset = (megabyte << 20) + 5;
    file.Seek(static_cast<int64_t>(offset));
    EXPECT_EQ(file.GetChar(), static_cast<unsigned char>('a' + megabyte));
  }
  const int mapped = MappedPages(start, size);
  if (mapped < 0) GTEST_SKIP() << "/proc/self/pagemap cannot be read here";
  const int page = static_cast<int>(::sysconf(_SC_PAGESIZE));
  EXPECT_LE(mapped, 2 * static_cast<int>(cct_InputFile::kSmallestPiece) / page);
  EXPECT_GE(mapped, 2);
}

int g_pipeReadEnd = -1;
// Hands over the descriptor the test has put in the global. The test closes the write end only and
// leaves this one to the file.
int OpenPipe(const char*) { return g_pipeReadEnd; }

// A pipe cannot be mapped: it is read through the buffer, refill by refill.
TEST_F(InputFileTest, UnmappableInputIsReadThroughTheBuffer) {
  const size_t size = cct_InputFile::kBufferSize * 2 + 123;
  std::string bytes(size, '.');
  for (size_t i = 0; i < size; i += 997) bytes[i] = '\n';
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  g_pipeReadEnd = ends[0];
  std::thread writer([&] {
    for (size_t done = 0; done < size;) {
      ssize_t n = ::write(ends[1], bytes.data() + done, size - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::close(ends[1]);
  });
  {
    cct_InputFile file("pipe", OpenPipe);
    size_t read = 0;
    int lines = 1;
    for (int c; (c = file.GetChar()) != 0; ++read) {
      ASSERT_EQ(c, static_cast<unsigned char>(bytes[read])) << read;
      if (c == '\n') ++lines;
      // The buffer holds the only copy of what a pipe gave: nothing of it
      // is given back.
      if (read == size / 2) file.GiveBackPages();
    }
    EXPECT_EQ(read, size);
    EXPECT_EQ(file.Tell(), static_cast<int64_t>(size));
    EXPECT_EQ(file.line, lines);
  }
  writer.join();
}

TEST_F(InputFileTest, RestoreBringsBackWhatSaveKept) {
  cct_InputFile file(Write("ab\ncd\nef\n").c_str());
  file.GetChar();
  file.GetChar();
  file.GetChar();  // past the first line feed
  file.Unput('Y');
  file.Unput('X');
  file.parseMode = cct_SCAN;
  file.SaveFilePosition();

  file.Seek(6);
  // Set by hand to a value no reading of this file gives, so that a restored 40 can only come from
  // the saved state.
  file.line = 40;
  file.parseMode = cct_EVALUATE;
  file.SaveFilePosition();
  file.GetChar();
  file.GetChar();

  // States come back last saved first: offset 6 with nothing given back, then offset 3 with both
  // characters.
  file.RestoreFilePosition();
  EXPECT_EQ(file.Tell(), 6);
  EXPECT_EQ(file.line, 40);
  EXPECT_EQ(file.parseMode, cct_EVALUATE);
  EXPECT_EQ(file.unputCount, 0);

  file.RestoreFilePosition();
  EXPECT_EQ(file.Tell(), 3);
  EXPECT_EQ(file.line, 2);
  EXPECT_EQ(file.parseMode, cct_SCAN);
  EXPECT_EQ(file.GetChar(), 'X');
  EXPECT_EQ(file.GetChar(), 'Y');
  EXPECT_EQ(file.GetChar(), 'c');

  CapturedReports reports;
  // With no state left, the call only reports. The position stays at 4, behind the 'c' just read.
  file.RestoreFilePosition();
  EXPECT_EQ(reports.Text(),
            "\nError: Program bug: (exchgfls)cct_InputFile::RestoreFilePosition()\t\nAlready at top of FileStatusStack");
  EXPECT_EQ(file.Tell(), 4);
  EXPECT_EQ(file.parseMode, cct_SCAN);
}

TEST_F(InputFileTest, BaseOperationsOnlyReport) {
  cct_InputFile file(Write("").c_str());
  CapturedReports reports;
  file.Kill(0);
  file.ScanFile();
  file.WriteP21(std::cout);
  EXPECT_EQ(reports.Text(),
            "\nWarning: Unimplemented function called: cct_InputFile::Kill()"
            "\nError: Virtual function undefined for this object's class: (libcore\\src\\exchgfls) "
            "cct_InputFile::ScanFile (ostream &)"
            "\nError: Virtual function undefined for this object's class: (libcore\\src\\exchgfls) "
            "cct_InputFile::WriteP21 (ostream &)");
}

// Saved positions and values the scope holds are the file's to free; the
// sanitizer build shows any that stays behind.
TEST_F(InputFileTest, DestructionFreesSavedPositionsAndHeldValues) {
  auto* file = new cct_InputFile(Write("abc").c_str());
  file->Unput('a');
  file->SaveFilePosition();
  file->SaveFilePosition();
  cct_ScopeEntry* entry = file->fileScope.NameEntry("1");
  ASSERT_NE(entry, nullptr);
  // The entry takes over the value, so the test must not delete it.
  auto* value = new cct_IntegerType;
  value->Set(5);
  entry->instance = value;
  // More held values than the clean-up takes at a time, between instances
  // that the scope frees itself: each is freed once.
  for (int i = 2; i <= 70; ++i) {
    const std::string name = std::to_string(i);
    // Multiples of 3 register an instance, 23 in all; the other 46 names hold plain values, which
    // makes 47 with the one above.
    if (i % 3 == 0) {
      file->fileScope.RegisterName(name.c_str(), new cct_Instance);
      continue;
    }
    auto* held = new cct_IntegerType;
    held->Set(i);
    file->fileScope.NameEntry(name.c_str())->instance = held;
  }
  // Makes the file the current one, so the check after the delete shows that the destructor clears
  // the global instead of leaving it dangling.
  cct_CurrentInputFile = file;
  delete file;
  EXPECT_EQ(cct_CurrentInputFile, nullptr);
}

}  // namespace
