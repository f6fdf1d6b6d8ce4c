// Value holders: the cct_Type base and the six simple holders.
//
//   #12=CARTESIAN_POINT('p',(1.0,2.0,3.0));
//                       ^^^  ^^^ each parameter and each attribute is one
//                            holder that knows its type, kind and value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <ostream>
#include <type_traits>

#include "runtime/kinds.h"
#include "runtime/memory.h"

class cct_Instance;
struct cct_ScopeEntry;
struct cct_BaseTypeDescriptor;

// Flag bits of cct_Type::flags, shared by every holder and by instances.
enum cct_TypeFlag : uint16_t {
  cct_OPTIONAL = 0x0001,
  cct_TEMPORARY = 0x0002,
  cct_DERIVED = 0x0004,
  cct_BY_ENTRY = 0x0008,
  cct_PLACEHOLDER = 0x0010,
  cct_OWNS_NAME = 0x0020,  // entity references
  cct_KILLED = 0x0020,     // instances
  cct_LOCKED = 0x0040,
  cct_UNSET = 0x0080,
  cct_VISITING = 0x0100,
  cct_RELEASED = 0x0200,
  cct_MODIFIED = 0x0400,
  cct_SCOPED = 0x0800,  // unregistered instances given a scope
};

// The runtime holder class an object is, or derives from, set once by that
// class's constructor. Telling the classes apart by it is exact (unlike the
// kind, which any class may answer as it likes) and costs no RTTI look-up.
enum class cct_Family : uint8_t {
  kOther,
  kInteger,
  kReal,
  kLogical,
  kBoolean,
  kString,  // BINARY too
  kEnumeration,
  kSelect,
  kEntityType,
  kAggregate1d,
  kAggregate2d,
  kInstance,
};

// Settings of each thread, so that threads loading a file apart read their
// own. The compatibility mode starts at 2; modification tracking is on from
// the start and never off.
// Both are read for every value a file holds, so the reads are inline.
extern constinit thread_local int cct_compatibilityModeSetting;
extern constinit thread_local bool cct_modificationTrackingSetting;
inline int cct_CompatibilityMode() { return cct_compatibilityModeSetting; }
void cct_SetCompatibilityMode(int mode);
inline bool cct_ModificationTracking() { return cct_modificationTrackingSetting; }
void cct_SetModificationTracking(bool on);

// Combines a name result n and a kind result k by the compatibility mode.
// Every parameter given to an attribute passes through it.
inline int cct_CombineCompatibility(int n, int k) {
  switch (cct_CompatibilityMode()) {
    case 0:
      return (n != 0 && k == 1) ? 1 : 0;
    case 1:
      if (n != 0) return k == 1 ? 1 : 0;
      return k == 1 ? -1 : 0;
    case 2:
      return k != 0 ? -1 : 0;
    default:
      return 0;
  }
}

// The 8-byte value slot; what it holds depends on the class.
union cct_Value {
  int32_t integer;  // INTEGER, LOGICAL, BOOLEAN, enumerator index
  double real;
  char* text;  // STRING, BINARY, generic enumeration, instance name
  void* pointer;
  cct_ScopeEntry* entry;
  cct_Instance* instance;
  const cct_BaseTypeDescriptor* descriptor;  // aggregates
  char inlineText[8];                         // a STRING of at most 7 bytes
};

class cct_Type {
 public:
  cct_Type() : cct_Type(cct_Family::kOther) {}
  cct_Type(const cct_Type&) = delete;
  cct_Type& operator=(const cct_Type&) = delete;

  // The slot order is fixed; derived classes append behind slot 14.
  virtual int TestCompatibility(const cct_Type* source) const;  // 0
  virtual ~cct_Type() = default;                                // 1
  virtual void Unset();                                         // 2
  virtual void Release();                                       // 3
  virtual const char* TypeName() const;                         // 4
  virtual int TypeID() const;                                   // 5
  virtual void ProcessParameter(const cct_Type* source);        // 6
  virtual int TypeKind() const;                                 // 7
  virtual void WriteP21(std::ostream& os) const = 0;            // 8
  virtual int Check(int enter);                                 // 9
  virtual long GetInteger() const;                              // 10
  virtual double GetReal() const;                               // 11
  virtual const char* GetString() const;                        // 12
  virtual cct_Type* GetTypePtr() const;                         // 13
  virtual void Copy(const cct_Type* source) = 0;                // 14

  // -1 for a null source, else 1 or 0 (spelled so on purpose).
  int TestNameCompatibilty(const cct_Type* source) const;

  // Holders and instances are made and dropped by the million while a file
  // loads, most of them for the length of one instance line: small ones
  // are kept for reuse instead of going back to the general heap.
  static void* operator new(std::size_t size);
  static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
  static void operator delete(void* p, std::size_t size) noexcept;
  static void operator delete(void* p, const std::nothrow_t&) noexcept;

  bool IsSet() const { return !(flags & cct_UNSET); }
  bool HasFlag(uint16_t f) const { return (flags & f) != 0; }
  void SetFlag(uint16_t f) { flags |= f; }
  void ClearFlag(uint16_t f) { flags &= static_cast<uint16_t>(~f); }
  // What every setter does on storing a value.
  void MarkSet() {
    flags &= static_cast<uint16_t>(~cct_UNSET);
    MarkModified();
  }
  void MarkModified() {
    if (cct_ModificationTracking()) flags |= cct_MODIFIED;
  }

  cct_Value value;
  mutable uint16_t flags;
  const cct_Family family;

 protected:
  explicit cct_Type(cct_Family f) : flags(cct_UNSET), family(f) { value.pointer = nullptr; }

  // TestNameCompatibilty as the combination with a kind result sees it: in
  // mode 2 only a null source (-1) makes a difference, so the names need
  // not be compared there.
  int NameResult(const cct_Type* source) const {
    return source && cct_CompatibilityMode() == 2 ? 1 : TestNameCompatibilty(source);
  }
  // The base kind test: 2 for a kind-0 holder, else 1 when the kinds agree.
  int BaseKindResult(const cct_Type* source) const;
  // Error 277 for an accessor that the class does not offer.
  void ReportWrongAccess(const char* requested) const;
};

// A runtime holder class: the family that cct_As tests, and the name,
// identifier and kind that the class answers for its own type (Self names
// it as kTypeName). The schema's types derive from these classes and may
// answer others.
template <class Self, cct_Family F, int ID, int Kind>
class cct_BuiltinHolder : public cct_Type {
 public:
  using FamilyRoot = Self;
  static constexpr cct_Family kFamily = F;
  const char* TypeName() const override { return Self::kTypeName; }
  int TypeID() const override { return ID; }
  int TypeKind() const override { return Kind; }

 protected:
  cct_BuiltinHolder() : cct_Type(F) {}
};

class cct_IntegerType
    : public cct_BuiltinHolder<cct_IntegerType, cct_Family::kInteger, cct_ID_INTEGER, cct_KIND_INTEGER> {
 public:
  static constexpr char kTypeName[] = "INTEGER";
  void WriteP21(std::ostream& os) const override;
  long GetInteger() const override;
  double GetReal() const override;
  void Copy(const cct_Type* source) override;
  void Set(long v);
};

class cct_RealType : public cct_BuiltinHolder<cct_RealType, cct_Family::kReal, cct_ID_REAL, cct_KIND_REAL> {
 public:
  static constexpr char kTypeName[] = "REAL";
  int TestCompatibility(const cct_Type* source) const override;
  void ProcessParameter(const cct_Type* source) override;
  void WriteP21(std::ostream& os) const override;
  double GetReal() const override;
  void Copy(const cct_Type* source) override;
  void Set(double v);
};

// Writes a REAL value in exchange-file form: "%.10f" when that text reads
// back as the same double, else the shortest text that does (with a point,
// before the exponent if it has one), either way whatever the process's
// locale. Infinities and
// NaN have no exchange form: they are reported and written as $.
void cct_WriteReal(std::ostream& os, double v);

// LOGICAL and BOOLEAN: a truth value kept as a number, taken from another
// holder's number by Self's Set and written as Self's Truth of it (.T. for
// 1, .F. for 0, .U. for -1).
template <class Self, cct_Family F, int ID, int Kind>
class cct_TruthHolder : public cct_BuiltinHolder<Self, F, ID, Kind> {
 public:
  void WriteP21(std::ostream& os) const override;
  long GetInteger() const override { return this->value.integer; }
  void Copy(const cct_Type* source) override { static_cast<Self*>(this)->Set(source->GetInteger()); }
};

class cct_LogicalType
    : public cct_TruthHolder<cct_LogicalType, cct_Family::kLogical, cct_ID_LOGICAL, cct_KIND_LOGICAL> {
 public:
  static constexpr char kTypeName[] = "LOGICAL";
  int TestCompatibility(const cct_Type* source) const override;
  void Set(long v);     // normalised to -1, 0, 1
  void SetRaw(long v);  // stored unchanged
  long GetLogical() const;  // -1 when unset
  static int32_t Truth(long v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }
};

class cct_BooleanType
    : public cct_TruthHolder<cct_BooleanType, cct_Family::kBoolean, cct_ID_BOOLEAN, cct_KIND_BOOLEAN> {
 public:
  static constexpr char kTypeName[] = "BOOLEAN";
  int TestCompatibility(const cct_Type* source) const override;
  void Set(long v);
  static long LongToBoolean(long v);
  static int32_t Truth(long v) { return v != 0 ? 1 : 0; }
};
extern template class cct_TruthHolder<cct_LogicalType, cct_Family::kLogical, cct_ID_LOGICAL, cct_KIND_LOGICAL>;
extern template class cct_TruthHolder<cct_BooleanType, cct_Family::kBoolean, cct_ID_BOOLEAN, cct_KIND_BOOLEAN>;

class cct_StringType : public cct_BuiltinHolder<cct_StringType, cct_Family::kString, cct_ID_STRING, cct_KIND_STRING> {
 public:
  static constexpr char kTypeName[] = "STRING";
  ~cct_StringType() override;
  void Unset() override;
  void ProcessParameter(const cct_Type* source) override;
  void WriteP21(std::ostream& os) const override;
  const char* GetString() const override;
  void Copy(const cct_Type* source) override;
  void Set(const char* text);
  void SetOwned(char* text);  // takes over a malloc'ed text

 private:
  void ReleaseText();
  // Copies this holder makes are kept in its value slot when they fit, else
  // cut from the holders' memory: a file's names are short and many, and
  // the heap's bookkeeping for each cost more than the text. Texts taken
  // over with SetOwned came from the heap. (The member fits in the base's
  // padding, so the holder does not grow.)
  enum class TextHome : uint8_t { kHeap, kPool, kInline };
  TextHome home_ = TextHome::kHeap;
};

class cct_BinaryType : public cct_StringType {
 public:
  const char* TypeName() const override;
  int TypeID() const override;
  int TypeKind() const override;
  void WriteP21(std::ostream& os) const override;
};

// The holder as T when it is of T's class (or derives from it), else null.
// T is one of the classes that fix the family, i.e. that name themselves
// as FamilyRoot.
template <class T>
const T* cct_As(const cct_Type* h) {
  static_assert(std::is_same_v<typename T::FamilyRoot, T>, "T must be the class that sets the family");
  return h && h->family == T::kFamily ? static_cast<const T*>(h) : nullptr;
}
template <class T>
T* cct_As(cct_Type* h) {
  return const_cast<T*>(cct_As<T>(static_cast<const cct_Type*>(h)));
}

// Texts handed between parts are malloc'ed copies owned by the receiver.
char* cct_StrDup(const char* text);
// Streams and strings do not accept null texts; holders and instances may
// have no name, and reports print a missing one as nothing.
inline const char* cct_OrEmpty(const char* text) { return text ? text : ""; }
// A copy in the holders' memory, for texts a holder keeps to itself; it
// goes back with cct_FreePoolText (never free), and must keep its length.
char* cct_PoolText(const char* text);
void cct_FreePoolText(char* text);
