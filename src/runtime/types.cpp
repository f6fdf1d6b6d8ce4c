#include "runtime/types.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/diagnostics.h"
#include "runtime/holder_util.h"
#include "runtime/memory.h"
#include "runtime/writer.h"


namespace {

const char kTypeSource[] = "libcore\\src\\ccType";

// The shortest text that reads back as exactly v, with the point that the
// exchange format demands (before the exponent when there is one), an
// upper-case E, and no '+' or leading zeros in the exponent.
void PutShortestForm(std::ostream& os, double v) {
  char digits[64];
  char* end = std::to_chars(digits, digits + sizeof digits, v).ptr;
  char* e = std::find(digits, end, 'e');
  cct_Put(os, digits, static_cast<size_t>(e - digits));
  if (std::find(digits, e, '.') == e) cct_Put(os, '.');
  if (e == end) return;
  cct_Put(os, 'E');
  const char* exponent = e + 1;
  if (*exponent == '-') cct_Put(os, '-');
  if (*exponent == '-' || *exponent == '+') ++exponent;
  while (exponent + 1 < end && *exponent == '0') ++exponent;
  cct_Put(os, exponent, static_cast<size_t>(end - exponent));
}

}  // namespace

bool cct_ReportedNullSource(const cct_Type* source, const char* operation, int code) {
  if (source) return false;
  cct_Diagnostics().Begin(code).Text("(") << kTypeSource << ") " << operation;
  return true;
}

void* cct_Type::operator new(std::size_t size) { return cct_TakeChunkOrThrow(size); }

void* cct_Type::operator new(std::size_t size, const std::nothrow_t&) noexcept { return cct_TakeChunk(size); }

void cct_Type::operator delete(void* p, std::size_t size) noexcept { cct_GiveChunk(p, size); }

// Only reached when a constructor after a nothrow new throws, which none of
// the holder and entity constructors does. Without the size the chunk
// cannot be given back to its class, and a chunk cut from a block must not
// reach the heap, so it is left as it is.
void cct_Type::operator delete(void*, const std::nothrow_t&) noexcept {}

constinit thread_local int cct_compatibilityModeSetting = 2;
// On from start-up: every setter of a loaded file marks what it changes.
constinit thread_local bool cct_modificationTrackingSetting = true;

void cct_SetCompatibilityMode(int mode) { cct_compatibilityModeSetting = mode; }
void cct_SetModificationTracking(bool on) { cct_modificationTrackingSetting = on; }

char* cct_PoolText(const char* text) {
  if (!text) return nullptr;
  size_t length = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(cct_TakeChunk(length));
  if (copy) std::memcpy(copy, text, length);
  return copy;
}

void cct_FreePoolText(char* text) {
  if (text) cct_GiveChunk(text, std::strlen(text) + 1);
}

char* cct_StrDup(const char* text) {
  if (!text) return nullptr;
  size_t length = std::strlen(text) + 1;
  char* copy = static_cast<char*>(std::malloc(length));
  if (copy) std::memcpy(copy, text, length);
  return copy;
}

void cct_WriteReal(std::ostream& os, double v) {
  if (!std::isfinite(v)) {
    cct_Diagnostics().Begin(cct_WRONG_FORMAT).Text("(ccType)cct_RealType::WriteP21() --- the value ")
        << (std::isnan(v) ? "NaN" : (v < 0 ? "-infinity" : "infinity"))
        << " has no exchange-file form; written as $.";
    cct_Put(os, '$');
    return;
  }
  if (std::fabs(v) < 262144.0) {
    // PERF(write_bench): below 2^18 half a unit in the last place is less
    // than half of 1E-10, so when the shortest text that reads back as v
    // has at most ten decimals, "%.10f" gives that text with zeros added,
    // and neither the ten-decimal form nor its reading back need be made.
    // WrittenForms.RealIsTheTenDecimalFormWhereverThatReadsBack holds it to
    // printf's form, WrittenForms.EveryFiniteRealReadsBackExactly to the value.
    char shortest[32];
    char* end = std::to_chars(shortest, shortest + sizeof shortest, v).ptr;
    if (std::find(shortest, end, 'e') == end) {
      char* point = std::find(shortest, end, '.');
      size_t decimals = point == end ? 0 : static_cast<size_t>(end - point - 1);
      if (decimals <= 10) {
        cct_Put(os, shortest, static_cast<size_t>(end - shortest));
        cct_Put(os, &".0000000000"[point == end ? 0 : 1], (point == end ? 11 : 10) - decimals);
        return;
      }
    }
  }
  // Ten decimals hold every finite double: at most 309 digits before the
  // point, the sign, the point and the ten behind it.
  char text[330];
  char* end = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 10).ptr;
  double back = 0;
  std::from_chars(text, end, back);
  if (back == v)
    cct_Put(os, text, static_cast<size_t>(end - text));
  else
    PutShortestForm(os, v);
}

// ---------------------------------------------------------------- cct_Type

int cct_Type::TestNameCompatibilty(const cct_Type* source) const {
  if (!source) {
    cct_Diagnostics().Begin(cct_ERROR + cct_PROGRAM_BUG).Text("(")
        << kTypeSource << ") " << "__cct_Type::TestNameCompatibilty() --- " << "Unallowed NULL argument";
    return -1;
  }
  if (source->flags & cct_DERIVED) return 1;
  const char* mine = TypeName();
  const char* theirs = source->TypeName();
  if (!mine && !theirs) return 1;
  if (!mine || !theirs) return 0;
  return std::strcmp(mine, theirs) == 0 ? 1 : 0;
}

int cct_Type::BaseKindResult(const cct_Type* source) const {
  int kind = TypeKind();
  if (kind == cct_KIND_EMPTY) return 2;
  return source->TypeKind() == kind ? 1 : 0;
}

int cct_Type::TestCompatibility(const cct_Type* source) const {
  int n = NameResult(source);
  if (n == -1) return 0;
  return cct_CombineCompatibility(n, BaseKindResult(source));
}

void cct_Type::Unset() { flags |= cct_UNSET; }

void cct_Type::Release() { delete this; }

const char* cct_Type::TypeName() const { return "EMPTY"; }
int cct_Type::TypeID() const { return cct_ID_EMPTY; }
int cct_Type::TypeKind() const { return cct_KIND_EMPTY; }

void cct_Type::ProcessParameter(const cct_Type* source) {
  if (cct_ReportedNullSource(source, "__cct_Type::ProcessParameter (const cct_Type *)")) return;
  Copy(source);
}

int cct_Type::Check(int) { return 1; }

void cct_Type::ReportWrongAccess(const char* requested) const {
  cct_Diagnostics().Begin(cct_ERROR + cct_WRONG_FORMAT).Text(requested)
      << " requested from type " << cct_OrEmpty(TypeName()) << ".";
}

long cct_Type::GetInteger() const {
  ReportWrongAccess("integer");
  return 0;
}

double cct_Type::GetReal() const {
  ReportWrongAccess("double");
  return 0.0;
}

const char* cct_Type::GetString() const {
  ReportWrongAccess("string");
  return nullptr;
}

cct_Type* cct_Type::GetTypePtr() const {
  ReportWrongAccess("cct_Type *");
  return nullptr;
}

// --------------------------------------------------------- cct_IntegerType

void cct_IntegerType::WriteP21(std::ostream& os) const {
  if (!IsSet())
    cct_Put(os, '$');
  else
    cct_PutInteger(os, value.integer);
}

long cct_IntegerType::GetInteger() const { return value.integer; }
double cct_IntegerType::GetReal() const { return value.integer; }
void cct_IntegerType::Copy(const cct_Type* source) { Set(source->GetInteger()); }

void cct_IntegerType::Set(long v) {
  value.integer = static_cast<int32_t>(v);
  MarkSet();
}

// ------------------------------------------------------------ cct_RealType

int cct_RealType::TestCompatibility(const cct_Type* source) const {
  int n = NameResult(source);
  if (n == -1) return 0;
  int kind = source->TypeKind();
  int k = kind == cct_KIND_REAL ? 1 : (kind == cct_KIND_INTEGER ? 2 : 0);
  return cct_CombineCompatibility(n, k);
}

void cct_RealType::ProcessParameter(const cct_Type* source) {
  if (cct_ReportedNullSource(source, "cct_RealType::ProcessParameter()")) return;
  Set(source->GetReal());
}

void cct_RealType::WriteP21(std::ostream& os) const {
  if (!IsSet())
    cct_Put(os, '$');
  else
    cct_WriteReal(os, value.real);
}

double cct_RealType::GetReal() const { return value.real; }
void cct_RealType::Copy(const cct_Type* source) { Set(source->GetReal()); }

void cct_RealType::Set(double v) {
  value.real = v;
  MarkSet();
}

// --------------------------------------------------------- cct_LogicalType

template <class Self, cct_Family F, int ID, int Kind>
void cct_TruthHolder<Self, F, ID, Kind>::WriteP21(std::ostream& os) const {
  if (!this->IsSet()) {
    cct_Put(os, '$');
    return;
  }
  const int32_t v = Self::Truth(this->value.integer);
  cct_Put(os, v == 0 ? ".F." : (v > 0 ? ".T." : ".U."), 3);
}
template class cct_TruthHolder<cct_LogicalType, cct_Family::kLogical, cct_ID_LOGICAL, cct_KIND_LOGICAL>;
template class cct_TruthHolder<cct_BooleanType, cct_Family::kBoolean, cct_ID_BOOLEAN, cct_KIND_BOOLEAN>;

int cct_LogicalType::TestCompatibility(const cct_Type* source) const {
  int n = NameResult(source);
  if (n == -1) return 0;
  return cct_CombineCompatibility(n, source->TypeKind() == cct_KIND_LOGICAL ? 1 : 0);
}

void cct_LogicalType::Set(long v) { SetRaw(Truth(v)); }

void cct_LogicalType::SetRaw(long v) {
  value.integer = static_cast<int32_t>(v);
  MarkSet();
}

long cct_LogicalType::GetLogical() const {
  if (!IsSet()) return -1;
  return Truth(value.integer);
}

// --------------------------------------------------------- cct_BooleanType

int cct_BooleanType::TestCompatibility(const cct_Type* source) const {
  int n = NameResult(source);
  if (n == -1) return 0;
  int k = 0;
  if (source->TypeKind() == cct_KIND_BOOLEAN) {
    k = 1;
  } else if (source->TypeKind() == cct_KIND_LOGICAL) {
    auto logical = cct_As<cct_LogicalType>(source);
    if (logical && logical->GetLogical() != -1) k = 2;
  }
  return cct_CombineCompatibility(n, k);
}

void cct_BooleanType::Set(long v) {
  value.integer = static_cast<int32_t>(LongToBoolean(v));
  MarkSet();
}

long cct_BooleanType::LongToBoolean(long v) {
  if (v > 0) return 1;
  if (v < 0)
    cct_Diagnostics().Begin(cct_PROGRAM_BUG).Text("(ccType)cct_BooleanType::LongToBoolean ---")
        << "\n   Illegal negative value for boolean type, returning 'false'";
  return 0;
}

// ---------------------------------------------------------- cct_StringType

cct_StringType::~cct_StringType() { ReleaseText(); }

void cct_StringType::ReleaseText() {
  if (home_ == TextHome::kPool)
    cct_FreePoolText(value.text);
  else if (home_ == TextHome::kHeap)
    std::free(value.text);
  home_ = TextHome::kHeap;
  value.text = nullptr;
}

void cct_StringType::Unset() {
  ReleaseText();
  value.inlineText[0] = '\0';
  home_ = TextHome::kInline;
  flags |= cct_UNSET;
}

void cct_StringType::ProcessParameter(const cct_Type* source) {
  if (cct_ReportedNullSource(source, "cct_StringType::ProcessParameter (const cct_Type *)")) return;
  Copy(source);
}

void cct_StringType::WriteP21(std::ostream& os) const {
  if (!IsSet())
    cct_Put(os, '$');
  else
    cct_PutString(os, GetString());
}

const char* cct_StringType::GetString() const { return home_ == TextHome::kInline ? value.inlineText : value.text; }
void cct_StringType::Copy(const cct_Type* source) { Set(source->GetString()); }

void cct_StringType::Set(const char* text) {
  const size_t length = text ? std::strlen(text) : 0;
  if (text && length < sizeof value.inlineText) {
    // Copied aside first: the text may be this holder's own.
    char copy[sizeof value.inlineText] = {};
    std::memcpy(copy, text, length + 1);
    ReleaseText();
    std::memcpy(value.inlineText, copy, sizeof copy);
    home_ = TextHome::kInline;
    MarkSet();
    return;
  }
  // Copy before freeing: the text may be this holder's own.
  char* copy = text ? cct_PoolText(text) : nullptr;
  if (!copy) {
    MarkModified();
    Unset();
    return;
  }
  ReleaseText();
  value.text = copy;
  home_ = TextHome::kPool;
  MarkSet();
}

void cct_StringType::SetOwned(char* text) {
  if (!text) {
    MarkModified();
    Unset();
    return;
  }
  if (home_ == TextHome::kInline || text != value.text) ReleaseText();
  value.text = text;
  home_ = TextHome::kHeap;
  MarkSet();
}

// ---------------------------------------------------------- cct_BinaryType

const char* cct_BinaryType::TypeName() const { return "BINARY"; }

// In double quotes: between apostrophes it would read back as a STRING,
// which a BINARY attribute does not accept.
void cct_BinaryType::WriteP21(std::ostream& os) const {
  if (!IsSet())
    cct_Put(os, '$');
  else
    cct_PutBinary(os, GetString());
}
int cct_BinaryType::TypeID() const { return cct_ID_BINARY; }
int cct_BinaryType::TypeKind() const { return cct_KIND_BINARY; }
