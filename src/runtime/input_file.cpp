#include "runtime/input_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "runtime/diagnostics.h"
#include "runtime/types.h"

constinit thread_local cct_InputFile* cct_CurrentInputFile = nullptr;

namespace {

int g_lastInputError = 0;
size_t g_readWindow = 0;

// A directory opens fine on this platform but can never be read, so it is
// refused like a missing file rather than read as an empty one.
int OpenForReading(const char* path) {
  int fd;
  do {
    fd = ::open(path, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return -1;
  }
  return fd;
}

// The reader goes back to every definition it recorded, which a pipe, a
// FIFO or a terminal cannot do. Such input is copied whole into an
// anonymous file in memory, which then reads like any regular file; the
// descriptor of the copy, or -1 with errno set when the input cannot be
// read to its end or the copy cannot be made. A descriptor that can seek
// is returned as it is.
int CopyIfUnseekable(int fd) {
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return fd;
  if (::lseek(fd, 0, SEEK_CUR) >= 0 || errno != ESPIPE) return fd;
  int copy = ::memfd_create("stepnc-input", MFD_CLOEXEC);
  if (copy < 0) return -1;
  static constexpr size_t kChunk = size_t{1} << 16;
  char chunk[kChunk];
  for (;;) {
    ssize_t n = ::read(fd, chunk, kChunk);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) break;
    for (ssize_t done = 0; n > 0 && done < n;) {
      ssize_t w = ::write(copy, chunk + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        n = -1;
        break;
      }
      done += w;
    }
    if (n < 0) {
      const int reason = errno ? errno : EIO;
      ::close(copy);
      errno = reason;
      return -1;
    }
  }
  ::close(fd);
  // Read from its start, whether mapped or through the buffer.
  ::lseek(copy, 0, SEEK_SET);
  return copy;
}

void ReportVirtualUndefined(const char* operation) {
  cct_Diagnostics().Begin(cct_ERROR + cct_VIRTUAL_UNDEFINED).Text("(")
      << "libcore\\src\\exchgfls" << ") " << operation;
}

}  // namespace

cct_InputFile::cct_InputFile(const char* path, cct_OpenFunction open, cct_OpenFunction secondOpen)
    : openFunction(open), secondOpenFunction(secondOpen) {
  Initialize();
  int fd = -1;
  bool missingName = false;
  if (open) {
    fd = open(path);
  } else if (path) {
    fd = OpenForReading(path);
  } else if (!secondOpen) {
    missingName = true;
  }
  if (!missingName && fd < 0 && secondOpen) fd = secondOpen(path);
  g_lastInputError = missingName ? EINVAL : fd < 0 ? (errno ? errno : ENOENT) : 0;
  bool unreadable = false;
  if (fd >= 0) {
    const int opened = fd;
    fd = CopyIfUnseekable(opened);
    if (fd < 0) {
      g_lastInputError = errno;
      ::close(opened);
      unreadable = true;
    }
  }
  if (missingName || fd < 0) {
    // The reports are written after the reason is taken: writing them may
    // change errno.
    if (missingName)
      cct_Diagnostics().Begin(cct_ERROR + cct_IO_ERROR).Text("Missing filename for input file");
    else if (unreadable)
      cct_Diagnostics().Begin(cct_ERROR + cct_IO_ERROR).Text("Can't read input file '")
          << (path ? path : "") << "': " << std::strerror(g_lastInputError) << ".";
    else
      cct_Diagnostics().Begin(cct_ERROR + cct_IO_ERROR).Text("Can't open input file '")
          << (path ? path : "") << "'.";
    parseMode = cct_FAILED;
    // The destructor does not run for a constructor that raises.
    std::free(unput);
    unput = nullptr;
    if (cct_CurrentInputFile == this) cct_CurrentInputFile = nullptr;
    cct_GenericException().Raise();
  }
  fd_ = fd;
  if (g_readWindow) window_ = g_readWindow;
  if (!MapWholeFile()) {
    buffer_ = static_cast<unsigned char*>(std::malloc(kBufferSize));
    pos_ = end_ = buffer_;
  }
  this->path = cct_StrDup(path ? path : "");
}

cct_InputFile::cct_InputFile(const cct_InputFile& shared, SharedBytes) {
  Initialize();
  mapped_ = shared.mapped_;
  borrowed_ = true;
  mappedSize_ = shared.mappedSize_;
  // Pages are given back only by the owner.
  releasedUpTo_ = mappedSize_;
  window_ = shared.window_;
  buffer_ = shared.buffer_;
  bufferOffset_ = 0;
  if (mapped_) OpenWindowAt(buffer_);
  path = cct_StrDup(shared.path ? shared.path : "");
}

int cct_LastInputError() { return g_lastInputError; }

cct_InputFile::~cct_InputFile() {
  ReleaseUnnamedObjects();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!borrowed_ && mapped_)
    ::munmap(buffer_, mappedSize_);
  else if (!borrowed_)
    std::free(buffer_);
  buffer_ = nullptr;
  pos_ = end_ = nullptr;
  std::free(unput);
  unput = nullptr;
  unputCount = 0;
  while (FileStatus* spare = spareStatus_) {
    spareStatus_ = static_cast<FileStatus*>(spare->next);
    delete spare;
  }
  std::free(path);
  path = nullptr;
  while (FileStatusStack.tail) {
    cct_DoubleLinkNode* node = FileStatusStack.tail;
    FileStatusStack.Unchain(node);
    delete node;
  }
  // The scanner would otherwise go on reading through a dangling pointer.
  if (cct_CurrentInputFile == this) cct_CurrentInputFile = nullptr;
}

void cct_InputFile::ReleaseUnnamedObjects() {
  cct_Scope::Iterator it;
  fileScope.Begin(it);
  // The objects lie in the order they were loaded, not in the entries'
  // order, and each is read for its kind: asked for a batch at a time, they
  // are waited for once a batch rather than once each.
  constexpr int kBatch = 32;
  cct_ScopeEntry* batch[kBatch];
  for (int n = kBatch; n == kBatch;) {
    for (n = 0; n < kBatch; ++n) {
      batch[n] = fileScope.List(it);
      if (!batch[n]) break;
      if (batch[n]->instance) __builtin_prefetch(batch[n]->instance);
    }
    for (int i = 0; i < n; ++i) {
      cct_ScopeEntry* entry = batch[i];
      cct_Type* object = entry->instance;
      if (!object) continue;
      int kind = object->TypeKind();
      bool instanceLike = kind == cct_KIND_INSTANCE || kind == cct_KIND_PLACEHOLDER;
      bool unnamed = !entry->name || !*entry->name;
      if (!instanceLike || unnamed) {
        entry->instance = nullptr;
        delete object;
      }
    }
  }
}

void cct_InputFile::Kill(int) {
  cct_Diagnostics().Begin(cct_UNIMPLEMENTED).Text("cct_InputFile::Kill()");
}

void cct_InputFile::ScanFile() { ReportVirtualUndefined("cct_InputFile::ScanFile (ostream &)"); }

void cct_InputFile::WriteP21(std::ostream&) {
  ReportVirtualUndefined("cct_InputFile::WriteP21 (ostream &)");
}

void cct_InputFile::Initialize() {
  std::free(unput);
  unput = static_cast<int*>(std::calloc(kUnputCapacity, sizeof(int)));
  unputCount = 0;
  fileScope.owner = this;
  for (char*& text : fileScope.headerSummary) {
    std::free(text);
    text = nullptr;
  }
}

bool cct_InputFile::MapWholeFile() {
  struct stat st;
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return false;
  size_t size = static_cast<size_t>(st.st_size);
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd_, 0);
  if (map == MAP_FAILED) return false;
  mapped_ = true;
  mappedSize_ = size;
  buffer_ = static_cast<unsigned char*>(map);
  bufferOffset_ = 0;
  OpenWindowAt(buffer_);
  return true;
}

void cct_InputFile::OpenWindowAt(const unsigned char* from) {
  const unsigned char* mapEnd = buffer_ + mappedSize_;
  pos_ = from;
  end_ = static_cast<size_t>(mapEnd - from) > window_ ? from + window_ : mapEnd;
}

void cct_InputFile::GiveBackPages() const {
  if (!mapped_ || borrowed_) return;
  if (!cutInPieces_) CutInPieces();
  ::madvise(buffer_, mappedSize_, MADV_DONTNEED);
}

// A fault maps the whole page-cache folio around the byte it meets when
// the folio lies within one mapping. Folios of a megabyte are common (a
// file just written in large blocks, or read ahead from the disk), and a
// walk in the order of the names meets every megabyte of the file between
// two give-backs, so the whole file would stay mapped. A folio that
// crosses the end of a mapping is mapped only some 64 KiB around the
// fault, so the mapping is cut in pieces that no large folio fits in:
// neighbours differ in a flag that changes nothing for a read-only file
// (whether a core dump holds them), so the kernel does not join them
// again. The pieces grow with the file, so that a file of many gigabytes
// stays far below the limit on mappings of a process.
// PERF: open_bench --file on a million-instance file just written by
// gen_stepfile, giving back after every fourth turn: peak 235.4 -> 196.5
// MiB on one thread (0.539 -> 0.548 s) and 239.7 -> 200.9 MiB on eight.
// InputFileTest.AReadAfterGivingBackMapsNoLargeFolio holds it.
void cct_InputFile::CutInPieces() const {
  cutInPieces_ = true;
  size_t piece = kSmallestPiece;
  while (mappedSize_ / piece > kMostPieces) piece *= 2;
  for (size_t at = piece; at < mappedSize_; at += 2 * piece)
    ::madvise(buffer_ + at, std::min(piece, mappedSize_ - at), MADV_DONTDUMP);
}

bool cct_InputFile::Refill() {
  if (mapped_) {
    if (end_ == buffer_ + mappedSize_) return false;
    // The pages stay in the page cache; a later seek back maps them again.
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    size_t keepFrom = static_cast<size_t>(pos_ - buffer_);
    keepFrom = keepFrom > kMapWindow ? (keepFrom - kMapWindow) / page * page : 0;
    if (keepFrom > releasedUpTo_) {
      ::madvise(buffer_ + releasedUpTo_, keepFrom - releasedUpTo_, MADV_DONTNEED);
      releasedUpTo_ = keepFrom;
    }
    OpenWindowAt(pos_);
    return true;
  }
  if (fd_ < 0 || !buffer_) return false;
  ssize_t n;
  do {
    n = ::read(fd_, buffer_, std::min(kBufferSize, window_));
  } while (n < 0 && errno == EINTR);
  // A read error ends the input like the end of the file: the scanner
  // then sees 0 and the parse ends.
  if (n <= 0) {
    bufferOffset_ += end_ - buffer_;
    pos_ = end_ = buffer_;
    return false;
  }
  bufferOffset_ += end_ - buffer_;
  pos_ = buffer_;
  end_ = buffer_ + n;
  return true;
}

void cct_InputFile::SetReadWindow(size_t bytes) { g_readWindow = bytes; }

void cct_InputFile::Unput(int c) {
  if (c == 0) return;
  if (unputCount >= kUnputCapacity || !unput) {
    cct_Diagnostics().Begin(cct_ERROR + cct_PROGRAM_BUG).Location(this).Text("(exchgfls)cct_InputFile::Unput")
        << "\n\tOverflow of the unput buffer for the lex parser";
    cct_GenericException().Raise();
  }
  unput[unputCount++] = c;
}

void cct_InputFile::Seek(int64_t offset) {
  unputCount = 0;
  inputEnded = false;
  if (offset < 0) offset = 0;
  if (mapped_) {
    // Beyond the end of the file there is nothing to read.
    OpenWindowAt(buffer_ + std::min(static_cast<size_t>(offset), mappedSize_));
    return;
  }
  if (buffer_ && offset >= bufferOffset_ && offset <= bufferOffset_ + (end_ - buffer_)) {
    pos_ = buffer_ + (offset - bufferOffset_);
    return;
  }

  if (fd_ >= 0 && ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) >= 0) {
    bufferOffset_ = offset;
    pos_ = end_ = buffer_;
  }
}

void cct_InputFile::SaveFilePosition() {
  FileStatus* status = spareStatus_;
  if (status) {
    spareStatus_ = static_cast<FileStatus*>(status->next);
    status->next = nullptr;
  } else {
    status = new FileStatus;
  }
  status->offset = Tell();
  // The give-back stack never holds more than its capacity.
  status->unputCount = unputCount < kUnputCapacity ? unputCount : kUnputCapacity;
  status->unput = status->saved;
  if (status->unputCount > 0) std::memcpy(status->unput, unput, sizeof(int) * status->unputCount);
  status->line = line;
  status->parseMode = parseMode;
  FileStatusStack.Append(status);
}

void cct_InputFile::RestoreFilePosition() {
  auto* status = static_cast<FileStatus*>(FileStatusStack.tail);
  if (!status) {
    cct_Diagnostics().Begin(cct_ERROR + cct_PROGRAM_BUG).Text("(exchgfls)cct_InputFile::RestoreFilePosition()")
        << "\t\nAlready at top of FileStatusStack";
    return;
  }
  FileStatusStack.Unchain(status);
  Seek(status->offset);
  if (unput && status->unputCount > 0) std::memcpy(unput, status->unput, sizeof(int) * status->unputCount);
  unputCount = status->unputCount;
  line = status->line;
  parseMode = status->parseMode;
  status->next = spareStatus_;
  spareStatus_ = status;
}
