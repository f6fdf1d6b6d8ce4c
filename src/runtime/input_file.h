// The input file that the scanner reads: a large buffer over the file,
// exact offsets, a line counter and the scanner's unput stack.
#pragma once

#include <cstdint>
#include <ostream>

#include "runtime/containers.h"
#include "runtime/scope.h"

enum cct_ParseMode {
  cct_SEARCH = 0,
  cct_EVALUATE = 1,
  cct_IDLE = 3,
  cct_FAILED = 4,
  cct_SCAN = 5,
};

// The line counter: 32 bits, as every record of a position keeps it. It
// stops at the largest number rather than running over, so that in a file
// of more lines every later line is reported as that one.
class cct_LineCount {
 public:
  constexpr cct_LineCount(int32_t value = 1) : value_(value) {}
  constexpr operator int32_t() const { return value_; }
  cct_LineCount& operator++() {
    if (value_ != INT32_MAX) ++value_;
    return *this;
  }
  cct_LineCount& operator+=(int32_t lines) {
    value_ = Plus(value_, lines);
    return *this;
  }
  friend constexpr int32_t operator+(cct_LineCount count, int32_t lines) { return Plus(count.value_, lines); }

 private:
  // lines is a count of line feeds, never below 0.
  static constexpr int32_t Plus(int32_t value, int32_t lines) {
    return lines > INT32_MAX - value ? INT32_MAX : value + lines;
  }
  int32_t value_;
};

// Optional replacements for opening the file; both return a file
// descriptor or -1. No caller of this system passes them.
using cct_OpenFunction = int (*)(const char* path);

class cct_InputFile {
 public:
  static constexpr int kUnputCapacity = 100;
  static constexpr size_t kBufferSize = 1 << 20;

  struct FileStatus : cct_DoubleLinkNode {
    int64_t offset;
    int32_t unputCount;
    int* unput;  // copy of unputCount characters, in saved
    int32_t line;
    int32_t parseMode;
    int saved[kUnputCapacity];
  };

  // Raises cct_GenericException after error 263 when no file can be opened.
  // Input that cannot seek (a pipe, a FIFO) is read to its end first, since
  // the reader goes back to every definition; a read that fails there is
  // error 263 and the exception too.
  explicit cct_InputFile(const char* path, cct_OpenFunction open = nullptr,
                         cct_OpenFunction secondOpen = nullptr);
  // Another reading of a file mapped whole (MappedWhole), over the same
  // bytes, which shared owns and keeps until this one is gone: a position,
  // a line counter and a scope of its own.
  struct SharedBytes {};
  cct_InputFile(const cct_InputFile& shared, SharedBytes);
  bool MappedWhole() const { return mapped_; }
  // The whole file's bytes where it is mapped whole, else null.
  const unsigned char* MappedBytes() const { return mapped_ ? buffer_ : nullptr; }
  size_t MappedSize() const { return mapped_ ? mappedSize_ : 0; }
  virtual ~cct_InputFile();
  cct_InputFile(const cct_InputFile&) = delete;
  cct_InputFile& operator=(const cct_InputFile&) = delete;

  virtual void Kill(int);                       // 1
  virtual void ScanFile();                      // 2
  virtual void WriteP21(std::ostream& os);      // 3
  virtual void Initialize();                    // 4

  // The next character, 0 at the end of the file; characters given back
  // come first, most recent first. A line ends at a line feed, and at a
  // carriage return that no line feed follows.
  int GetChar() {
    while (unputCount > 0) {
      int c = unput[--unputCount];
      if (c != 0) return c;
    }
    if (pos_ == end_ && !Refill()) return 0;
    int c = *pos_++;
    if (c == '\n' || (c == '\r' && !LineFeedFollows())) ++line;
    return c;
  }
  // Old Mac files end their lines with a carriage return alone; before a
  // line feed it is part of one line end.
  bool LineFeedFollows() { return (pos_ != end_ || Refill()) && *pos_ == '\n'; }
  void Unput(int c);
  int64_t Tell() const { return bufferOffset_ + (pos_ - buffer_); }
  void Seek(int64_t offset);
  void SaveFilePosition();
  void RestoreFilePosition();

  // Direct access to the buffered bytes for fast runs: the bytes from
  // BufferPos() to BufferEnd() are the next ones of the file, valid until the
  // next GetChar/Seek/Refill. Advance() moves past n of them (the caller
  // counts their line feeds itself).
  const unsigned char* BufferPos() const { return pos_; }
  const unsigned char* BufferEnd() const { return end_; }
  void Advance(size_t n) { pos_ += n; }
  bool Refill();  // false at the end of the file

  // The most bytes handed out between two refills, for every input file
  // opened from now on; 0 restores the default. Only the fuzz targets and
  // tests set it small, so that every token meets the end of a window
  // somewhere, as tokens of large files do.
  static void SetReadWindow(size_t bytes);

  // Unmaps the pages of a mapped file that this reading owns: they stay in
  // the page cache, and the next read of one maps it again. A walk that
  // reads the definitions in the dictionary's order meets a few hundred
  // pages in every stretch of sixteen thousand, so giving the pages back
  // between stretches keeps the file's share of memory that small. From
  // the first call on, a read maps at most kSmallestPiece bytes around
  // itself on a file of up to kMostPieces pieces.
  void GiveBackPages() const;
  static constexpr size_t kSmallestPiece = size_t{64} << 10;
  static constexpr size_t kMostPieces = 8192;

  // A hint that the definition at offset will be read soon.
  void Prefetch(int64_t offset) const {
    if (!mapped_ || offset < 0 || static_cast<uint64_t>(offset) >= mappedSize_) return;
    __builtin_prefetch(buffer_ + offset);
    __builtin_prefetch(buffer_ + offset + 64);
  }

  char* path = nullptr;
  int32_t fileKind = 0;
  cct_LineCount line = 1;
  cct_FileScope fileScope;
  int32_t parseMode = cct_IDLE;
  int* unput = nullptr;
  int32_t unputCount = 0;
  cct_DoubleLinkList FileStatusStack;
  cct_OpenFunction openFunction = nullptr;
  cct_OpenFunction secondOpenFunction = nullptr;
  int32_t scanComplete = 0;
  // Set by the scanner when it met the end of the input (or a NUL byte,
  // which ends the input just the same); a Seek clears it, so the reader
  // can go back to a recorded position and read on.
  bool inputEnded = false;

 protected:
  // The file reader's own clean-up of the scope before the base destroys it.
  void ReleaseUnnamedObjects();

 private:
  // A regular file is mapped whole, so that the reader's seek to every
  // instance costs nothing; anything else is read through the buffer.
  bool MapWholeFile();
  void CutInPieces() const;
  // Reading on through a mapped file hands out the bytes window by window
  // and gives back the pages left far behind, so a front-to-back pass keeps
  // its memory flat however large the file is.
  static constexpr size_t kMapWindow = size_t{4} << 20;
  void OpenWindowAt(const unsigned char* from);

  size_t window_ = kMapWindow;  // bytes handed out at once
  // Every instance loaded by name saves and restores the position once, so
  // the records are kept for the next save rather than freed.
  FileStatus* spareStatus_ = nullptr;

  int fd_ = -1;
  bool mapped_ = false;
  bool borrowed_ = false;  // the bytes are another reading's
  size_t mappedSize_ = 0;
  size_t releasedUpTo_ = 0;  // pages before this offset were given back
  mutable bool cutInPieces_ = false;
  unsigned char* buffer_ = nullptr;
  const unsigned char* pos_ = nullptr;
  const unsigned char* end_ = nullptr;
  int64_t bufferOffset_ = 0;  // file offset of buffer_[0]
};

// The system's reason (an errno value) why the last input file that was
// constructed could not be opened or read in, 0 when it could. The
// exception that the failure raises carries nothing, and the log line
// names no reason, so a caller that tells a user why asks here.
int cct_LastInputError();

// The input file that the scanner and the parser of the calling thread work
// on; set by the reader's parse driver and never cleared.
extern constinit thread_local cct_InputFile* cct_CurrentInputFile;
