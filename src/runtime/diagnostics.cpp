/*
 * Writes the runtime's warnings and errors as text and, where a listener is set, also hands them
 * over as records. A report stays open until the next classed Begin, EndReport, HandOn or
 * SetListener closes it; meanwhile Recorder forwards its text and keeps a copy for the message. A
 * loading thread calls Install, then KeepInto for each instance, then Uninstall, and HandOn later
 * replays what was kept into the log.
 */
#include "runtime/diagnostics.h"

#include <cstdlib>
#include <iostream>

#include "runtime/input_file.h"
#include "runtime/instance.h"

// Begin indexes this by n, or by n - 256 for an error, so the order has to match cct_MessageClass.
const char* const cct_MessageTexts[22] = {
    "",
    "Program bug",
    "Name of instance is already in use",
    "TestCompatibility() failed",
    "Read request on memory vector",
    "Requested read operation on index out of bounds",
    "Virtual function undefined for this object's class",
    "Input/Output error",
    "While reading STEP file",
    "While reading KORVANT file",
    "Function called with NULL in parameter",
    "Invalid assignment to EnumType",
    "Unset non OPTIONAL attribute",
    "Function called with this == NULL",
    "AggregateType can not handle",
    "Message",
    "Unimplemented function called",
    "Alignment error while writing to memory vector",
    "AggregateType overflow --- ignoring new entry",
    "Aggregate bounds are violated",
    "Correctness test failed ",
    "Wrong data format. ",
};

cct_DiagnosticStream::cct_DiagnosticStream() : target_(&std::cerr), original_(&std::cerr) {
  recorder_.forward = original_;
}

cct_DiagnosticStream::cct_DiagnosticStream(std::ostream& original) : target_(&original), original_(&original) {
  recorder_.forward = original_;
}

void cct_DiagnosticStream::HandOn(const cct_KeptReports& kept) {
  EndReport();
  // Written past the recorder, since the kept records already carry these texts.
  if (!kept.bytes.empty() && original_->rdbuf())
    original_->rdbuf()->sputn(kept.bytes.data(), static_cast<std::streamsize>(kept.bytes.size()));
  if (listener_)
    for (const cct_DiagnosticRecord& record : kept.records) listener_->Receive(record);
}

cct_DiagnosticStream& cct_DiagnosticStream::Begin(int code) {
  // The sign is dropped: -7 and 7 both give the Input/Output warning, and 263 (256 + 7) its error.
  // 0, 22 to 256 and anything above 277 only continue the current report.
  long n = std::labs(static_cast<long>(code));
  bool error = n >= cct_ERROR + 1 && n <= cct_ERROR + 21;
  if (!error && !(n >= 1 && n <= 21)) return *this;
  if (listener_) {
    EndReport();
    pending_.code = static_cast<int>(n);
    pending_.error = error;
    // The context is read now, since the reading may have moved on by the time the report is
    // closed.
    FillFromContext(pending_);
    open_ = true;
    // The prefix goes to the log but stays out of the record's message.
    recorder_.recording = false;
  }
  if (error)
    *target_ << "\nError: " << cct_MessageTexts[n - cct_ERROR] << ": ";
  else
    *target_ << "\nWarning: " << cct_MessageTexts[n] << ": ";
  recorder_.text.clear();
  recorder_.recording = open_;
  return *this;
}

cct_DiagnosticStream& cct_DiagnosticStream::Location(const cct_InputFile* file) {
  if (file) {
    *target_ << '"' << (file->path ? file->path : "") << "\", line " << file->line << ":  ";
    if (listener_ && open_) {
      // Drops the location from the message too; its line is kept apart for EndReport.
      recorder_.text.clear();
      located_ = true;
      locationLine_ = file->line;
    }
  }
  return *this;
}

void cct_DiagnosticStream::FillFromContext(cct_DiagnosticRecord& record) {
  const cct_DiagnosticContext& c = context;
  record.rule = nullptr;
  record.line = c.line;
  record.column = 0;
  record.instanceName = c.instanceName;
  record.typeID = c.typeID;
  record.entity = c.instance ? c.instance->TypeName() : nullptr;
  record.attribute = c.instance && c.attribute >= 0 ? c.instance->AttributeName(c.attribute) : nullptr;
  record.expected.clear();
  record.found.clear();
  record.message.clear();
  positioned_ = false;
  located_ = false;
  locationLine_ = 0;
}

void cct_DiagnosticStream::SetListener(cct_DiagnosticListener* listener) {
  // An open report still belongs to the old listener, so it is closed before the switch.
  EndReport();
  listener_ = listener;
  target_ = listener ? &recorderStream_ : original_;
  // The reports keep the formatting that the standard error stream has.
  recorderStream_.copyfmt(*original_);
  recorderStream_.clear();
}

void cct_DiagnosticStream::EndReport() {
  if (!listener_ || !open_) return;
  open_ = false;
  recorder_.recording = false;
  // A report found outside any instance is placed where its location or the
  // reading stood.
  if (!positioned_ && pending_.line == 0) {
    // The line thus comes from Position or About, else the context, else Location, else the
    // current input file.
    if (located_)
      pending_.line = locationLine_;
    else if (cct_CurrentInputFile)
      pending_.line = cct_CurrentInputFile->line;
  }
  std::string& text = recorder_.text;
  size_t end = text.find_last_not_of(" \t\r\n");
  size_t begin = text.find_first_not_of(" \t\r\n");
  pending_.message = end == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
  text.clear();
  listener_->Receive(pending_);
}

void cct_DiagnosticStream::Note(cct_DiagnosticRecord& record) {
  // The open report is not closed first, so a note made during a report reaches the listener
  // before it.
  if (listener_) listener_->Receive(record);
}

int cct_DiagnosticStream::Recorder::overflow(int c) {
  if (c == traits_type::eof()) return traits_type::not_eof(c);
  if (recording) text.push_back(static_cast<char>(c));
  // The buffer is looked up at each write, so redirecting the original stream takes effect at
  // once.
  return forward->rdbuf() ? forward->rdbuf()->sputc(static_cast<char>(c)) : c;
}

std::streamsize cct_DiagnosticStream::Recorder::xsputn(const char* s, std::streamsize n) {
  if (recording) text.append(s, static_cast<size_t>(n));
  return forward->rdbuf() ? forward->rdbuf()->sputn(s, n) : n;
}

int cct_DiagnosticStream::Recorder::sync() { return forward->rdbuf() ? forward->rdbuf()->pubsync() : 0; }

// Both ends look the stream up anew, so Install or Uninstall must not come between them, or the
// context would be restored into another stream.
cct_DiagnosticScope::cct_DiagnosticScope() : saved_(cct_Diagnostics().context) {}
cct_DiagnosticScope::~cct_DiagnosticScope() { cct_Diagnostics().context = saved_; }

std::ostream& cct_DiagnosticStream::Text(const char* text) {
  if (text) *target_ << text;
  return *target_;
}

namespace {
constinit thread_local cct_DiagnosticStream* t_keepingStream = nullptr;
constinit thread_local cct_KeptReports* t_kept = nullptr;

void NoteLooseText() {
  if (t_kept) t_kept->loose = true;
}
}  // namespace

cct_DiagnosticStream& cct_Diagnostics() {
  if (t_keepingStream) return *t_keepingStream;
  // std::cerr is constructed before any static object that includes
  // <iostream>, and this object lives until exit.
  static cct_DiagnosticStream stream;
  return stream;
}

cct_KeepingDiagnostics::cct_KeepingDiagnostics(cct_DiagnosticStream& log) : stream_(out_) {
  out_.copyfmt(log.Original());
  // The formatting only: flushing the log's tied stream after each output
  // would make every loading thread wait for the others.
  out_.tie(nullptr);
  out_.unsetf(std::ios::unitbuf);
  out_.clear();
  // This comes last because SetListener copies out_'s formatting, by now without tie and unitbuf.
  // If the log has no listener at this point, only bytes are kept.
  if (log.Listening()) stream_.SetListener(&keeper_);
}

// Does not uninstall: the loading thread must have called Uninstall before, as its t_keepingStream
// points into this object.
cct_KeepingDiagnostics::~cct_KeepingDiagnostics() = default;

void cct_KeepingDiagnostics::Install() { t_keepingStream = &stream_; }

void cct_KeepingDiagnostics::Uninstall() {
  KeepInto(nullptr);
  t_keepingStream = nullptr;
}

void cct_KeepingDiagnostics::KeepInto(cct_KeptReports* kept) {
  // Closing first sends the record to the previous kept, where its bytes already are, as Sink does
  // not buffer. The three pointers then move together; t_kept is per thread, so this runs on the
  // loading thread.
  stream_.EndReport();
  sink_.kept = kept;
  keeper_.kept = kept;
  t_kept = kept;
}

int cct_KeepingDiagnostics::Sink::overflow(int c) {
  if (c == traits_type::eof()) return traits_type::not_eof(c);
  if (kept) kept->bytes.push_back(static_cast<char>(c));
  return c;
}

std::streamsize cct_KeepingDiagnostics::Sink::xsputn(const char* s, std::streamsize n) {
  if (kept) kept->bytes.append(s, static_cast<size_t>(n));
  // Dropped text counts as written too, or the stream would go into a failed state.
  return n;
}

void cct_KeepingDiagnostics::Keeper::Receive(const cct_DiagnosticRecord& record) {
  // The copy owns its strings, but instanceName and the other char pointers are copied as
  // pointers, so their texts must live until HandOn.
  if (kept) kept->records.push_back(record);
}

void ReportTexts(long number, const char* t1, const char* t2, const char* t3,
                 const char* t4, const char* t5) {
  NoteLooseText();
  std::ostream& os = cct_Diagnostics().Target();
  if (t1) os << t1;
  // Null texts are skipped without a blank, and the number follows directly: 7, "a", null, "b"
  // gives "a b7".
  for (const char* t : {t2, t3, t4, t5})
    if (t) os << ' ' << t;
  if (number != 0) os << number;
}

void ReportParseMessage(int kind, const char* text, long) {
  // Marked before the kind is tested, so even a kind that writes nothing makes the load loose.
  NoteLooseText();
  if (kind == cct_PARSE_MESSAGE_BUG)
    cct_Diagnostics().Target() << "BUG! There is a bug detected in/by function "
                               << (text ? text : "") << ".\n";
}
