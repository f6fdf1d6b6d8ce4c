// Decoding the attribute values of one instance into texts for a reader:
// enumeration literals, truth values, select members with their type,
// strings in UTF-8, references with the entity they name, aggregates.
#include "viewer/instance_details.h"

#include <charconv>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>

#include "runtime/aggregate.h"
#include "runtime/enum_select.h"
#include "runtime/entity_type.h"
#include "runtime/input_file.h"
#include "runtime/instance.h"
#include "runtime/registry.h"
#include "runtime/scope.h"
#include "schema/schema.h"
#include "viewer/exchange_string.h"

namespace {

// Frees a holder only when its owner handed it out as a temporary; null and instances are left
// alone, so the result of any Get or ElementHolder call here can be passed in. The holder must not
// be used afterwards.
void DeleteIfTemporary(cct_Type* holder) {
  if (holder && holder->HasFlag(cct_TEMPORARY) && holder->TypeKind() != cct_KIND_INSTANCE) delete holder;
}

// Ties that clean-up to a scope: in a return statement the text is built first and the holder goes
// after it, on an early return too.
struct TemporaryHolder {
  cct_Type* holder;
  ~TemporaryHolder() { DeleteIfTemporary(holder); }
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Past the comment, string or binary that starts at text[i], or i itself
// when none starts there.
size_t SkipQuoted(std::string_view text, size_t i) {
  // i must be below text.size(), since text[i] is read further down. A comment that never closes
  // takes the rest of the text.
  if (text.substr(i, 2) == "/*") {
    const size_t end = text.find("*/", i + 2);
    return end == std::string_view::npos ? text.size() : end + 2;
  }
  const char quote = text[i];
  if (quote != '\'' && quote != '"') return i;
  for (size_t k = i + 1; k < text.size(); ++k) {
    if (text[k] != quote) continue;
    // Only apostrophes are doubled inside a literal; a double quote closes at once. For 'it''s'
    // from index 0, the pair at 3 and 4 is stepped over and the apostrophe at 6 closes, so 7 is
    // returned.
    if (quote == '\'' && k + 1 < text.size() && text[k + 1] == '\'') {
      ++k;
      continue;
    }
    return k + 1;
  }
  return text.size();
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The content of the first string literal in a parameter as written.
bool FirstStringLiteral(std::string_view raw, std::string_view* content) {
  // Comments and binaries are stepped over whole, so an apostrophe inside one does not pass for
  // the start of a string. The content is a view into raw with doubled apostrophes still in it.
  for (size_t i = 0; i < raw.size();) {
    const size_t past = SkipQuoted(raw, i);
    if (past == i) {
      ++i;
      continue;
    }
    // An apostrophe that is the last character gives past == i + 1; without the length test, past
    // - i - 2 would wrap around. In LABEL('a') i is 6 and past 9, which leaves the one character
    // at 7.
    if (raw[i] == '\'' && past >= i + 2 && raw[past - 1] == '\'') {
      *content = raw.substr(i + 1, past - i - 2);
      return true;
    }
    i = past;
  }
  return false;
}

std::string RealText(double v) {
  char buf[64];
  // Without a precision, to_chars gives the shortest digits that read back as the same double,
  // whatever the locale.
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v);
  std::string text(buf, r.ec == std::errc() ? r.ptr : buf);
  // Keeps a real recognisable as one: 3 becomes "3.0", while 1e+20 stays. The n in the set leaves
  // "inf" and "nan" without a suffix.
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

// Serves both LOGICAL and BOOLEAN: any negative number means unknown.
std::string TruthText(long v) { return v > 0 ? "true" : v == 0 ? "false" : "unknown"; }

std::string InstanceText(const cct_Instance* instance) {
  if (!instance) return "$";
  // The scope entry is preferred, so an instance reads the same here as in a reference to it; the
  // lines below are for one without an entry.
  if (instance->Entry()) return ReferenceText(instance->Entry());
  return std::string("#") + (instance->InstanceName() ? instance->InstanceName() : "?") + "=" + instance->TypeName();
}

// pointer is what a select or an aggregate of entities stores: an entry
// when the owner is flagged so, else an instance.
std::string EntryText(const cct_Type* owner, const void* pointer) {
  if (!pointer) return "$";
  if (owner->HasFlag(cct_BY_ENTRY)) return ReferenceText(static_cast<const cct_ScopeEntry*>(pointer));
  return InstanceText(static_cast<const cct_Instance*>(pointer));
}

std::string SelectText(const cct_SelectType& select, std::string_view raw) {
  if (!select.IsSet()) return "$";
  // An entity member is read straight from the stored pointer; the other kinds go through a
  // holder, which may be a temporary.
  if (select.memberKind == cct_KIND_INSTANCE) return EntryText(&select, select.value.pointer);
  TemporaryHolder member{select.Get(0, 0)};
  if (!member.holder) return "?";
  // raw is passed on with its type keyword: the search for a string literal finds 'a' in
  // LABEL('a') just as in a bare 'a'.
  return std::string(member.holder->TypeName()) + "(" + DecodedValue(member.holder, raw) + ")";
}

// One body for lists and tables: index is one number for a list, row and column for a table, and
// goes unchanged to the aggregate's own accessors.
template <class Aggregate, class... Index>
std::string ElementText(const Aggregate& aggregate, std::string_view raw, Index... index) {
  const int kind = aggregate.InnerDescriptor()->elementKind;
  const void* slot = aggregate.Element(index...);
  if (kind == cct_KIND_ENTITY) {
    // The slot is copied as a pointer below, so a slot of another size must not get that far.
    if (aggregate.elementSize != static_cast<int>(sizeof(void*))) return "?";
    void* pointer;
    std::memcpy(&pointer, slot, sizeof pointer);
    return EntryText(&aggregate, pointer);
  }
  TemporaryHolder element{aggregate.ElementHolder(index...)};
  return DecodedValue(element.holder, raw);
}

// The stored value decides how many elements are shown; the written items only accompany them by
// position. Where one is missing, an empty view is passed and a string falls back to the text its
// holder keeps.
std::string ListText(const cct_AggregateType_1d& list, std::string_view raw) {
  const std::vector<std::string_view> items = SplitParameters(raw);
  std::string text = "(";
  for (int j = 0; j < list.Count(); ++j) {
    if (j) text += ", ";
    text += ElementText(list, j < static_cast<int>(items.size()) ? items[j] : std::string_view(), j);
  }
  return text + ")";
}

std::string TableText(const cct_AggregateType_2d& table, std::string_view raw) {
  const std::vector<std::string_view> rows = SplitParameters(raw);
  int rowCount = 0, columns = 0;
  // The qualified name picks the base class's Dimensions, whatever the derived class declares
  // under that name.
  table.cct_NativeAggregate_2d::Dimensions(&rowCount, &columns);
  std::string text = "(";
  for (int i = 0; i < rowCount; ++i) {
    // Each row is split again as a list of its own. Two rows of two come out as "((1, 2), (3,
    // 4))"; a row absent from the text yields no items, and its elements are still shown.
    const std::vector<std::string_view> items =
        SplitParameters(i < static_cast<int>(rows.size()) ? rows[i] : std::string_view());
    text += i ? ", (" : "(";
    for (int j = 0; j < columns; ++j) {
      if (j) text += ", ";
      text += ElementText(table, j < static_cast<int>(items.size()) ? items[j] : std::string_view(), i, j);
    }
    text += ")";
  }
  return text + ")";
}

}  // namespace

// Returns "?" rather than null for an unknown id, so callers can append the result unchecked.
const char* BuiltinTypeName(int id) {
  switch (id) {
    case cct_ID_INTEGER:
      return "INTEGER";
    case cct_ID_REAL:
      return "REAL";
    case cct_ID_LOGICAL:
      return "LOGICAL";
    case cct_ID_BOOLEAN:
      return "BOOLEAN";
    case cct_ID_STRING:
      return "STRING";
    default:
      return "?";
  }
}

std::string DeclaredTypeText(const cct_Type* holder) {
  if (!holder) return "?";
  if (cct_As<cct_EntityType>(holder)) return std::string("#") + holder->TypeName();
  const auto* aggregate = dynamic_cast<const cct_AggregateType*>(holder);
  if (!aggregate) return holder->TypeName();
  std::string text;
  const cct_BaseTypeDescriptor* inner = nullptr;
  // The descriptor is an array with one record per dimension, ended by an elementKind of 0.
  // Records 1 to 3 and 0 to unbounded over REAL give "[1:3] OF [0:?] OF REAL"; the last record
  // names the element type.
  for (const cct_BaseTypeDescriptor* record = aggregate->Descriptor(); record && record->elementKind != 0; ++record) {
    text += '[';
    text += std::to_string(record->lowerBound);
    text += ':';
    text += record->upperBound == cct_UNBOUNDED ? std::string("?") : std::to_string(record->upperBound);
    text += "] OF ";
    inner = record;
  }
  if (!inner) return "AGGREGATE";
  if (inner->elementKind == cct_KIND_ENTITY) return text + "#" + inner->elementTypeName;
  return text + (inner->elementTypeName ? inner->elementTypeName : BuiltinTypeName(inner->elementTypeID));
}

// Null for an id that has no entity row; callers must check.
const char* EntityNameOf(int typeID) {
  // The names are the schema's own texts, read once from its entity rows.
  static const std::unordered_map<int, const char*> names = [] {
    std::unordered_map<int, const char*> table;
    // A row with id 0 ends the table. The map keeps the rows' name pointers, not copies, and the
    // first name if an id comes twice.
    for (const cct_RegistryRow* row = SchemaEntityRows(); row->id != 0; ++row) table.emplace(row->id, row->name);
    return table;
  }();
  auto it = names.find(typeID);
  return it == names.end() ? nullptr : it->second;
}

std::string ReferenceText(const cct_ScopeEntry* entry) {
  if (!entry) return "$";
  std::string text = std::string("#") + entry->name;
  if (entry->instance && entry->instance->TypeKind() == cct_KIND_INSTANCE)
    return text + "=" + entry->instance->TypeName();
  // Nothing is loaded to answer: an entry without an instance is named by its typeID if it has a
  // place in the file, and is undefined if it has none.
  if (entry->filePosition == 0) return text + " (undefined)";
  const char* entity = EntityNameOf(entry->typeID);
  return text + "=" + (entity ? entity : "?");
}

// The centre of a recursion: selects, lists and tables come back here for their members. raw is
// the parameter as written, may be empty, and affects only strings.
std::string DecodedValue(const cct_Type* holder, std::string_view raw) {
  if (!holder) return "$";
  const int kind = holder->TypeKind();
  // Decided before IsSet is asked, so an instance is always shown as a reference and never as "$".
  if (kind == cct_KIND_INSTANCE || kind == cct_KIND_PLACEHOLDER)
    return InstanceText(static_cast<const cct_Instance*>(holder));
  if (!holder->IsSet()) return "$";
  switch (kind) {
    case cct_KIND_INTEGER:
      return std::to_string(holder->GetInteger());
    case cct_KIND_REAL:
      return RealText(holder->GetReal());
    case cct_KIND_LOGICAL:
    case cct_KIND_BOOLEAN:
      return TruthText(holder->GetInteger());
    case cct_KIND_STRING: {
      std::string_view literal;
      const char* held = holder->GetString();
      // The literal as written wins over the text the holder keeps; either one is decoded.
      return "'" + (FirstStringLiteral(raw, &literal) ? DecodeExchangeString(literal)
                                                       : DecodeExchangeString(held ? held : "")) + "'";
    }
    case cct_KIND_BINARY:
      return std::string("\"") + (holder->GetString() ? holder->GetString() : "") + "\"";
    case cct_KIND_ENUMERATION: {
      std::string text = holder->GetString() ? holder->GetString() : "";
      for (char& c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
      return "." + text + ".";
    }
    case cct_KIND_ENTITY: {
      const auto* ref = cct_As<cct_EntityType>(holder);
      // Breaking out of the switch leads to the "? (type)" text at the end, the answer for
      // whatever cannot be decoded.
      if (!ref) break;
      if (ref->Entry()) return ReferenceText(ref->Entry());
      return InstanceText(ref->DirectInstance(1));
    }
    case cct_KIND_SELECT:
      if (const auto* select = cct_As<cct_SelectType>(holder)) return SelectText(*select, raw);
      break;
    default:
      if (const auto* list = cct_As<cct_AggregateType_1d>(holder)) return ListText(*list, raw);
      if (const auto* table = cct_As<cct_AggregateType_2d>(holder)) return TableText(*table, raw);
      break;
  }
  return std::string("? (") + holder->TypeName() + ")";
}

std::vector<AttributeDetail> DescribeAttributes(const cct_Instance& instance, std::string_view definition) {
  // Parameters are matched to attributes by position. An empty definition gives none, and the
  // values are then decoded from the holders alone.
  const std::vector<std::string_view> parameters = SplitParameters(definition);
  std::vector<AttributeDetail> details;
  for (int i = 0; i < instance.AttributeCount(); ++i) {
    const cct_Type* holder = instance.Attribute(i);
    const char* name = instance.AttributeName(i);
    details.push_back({name ? name : "", DeclaredTypeText(holder),
                       DecodedValue(holder, i < static_cast<int>(parameters.size()) ? parameters[i] : "")});
  }
  return details;
}

// Splits only the outermost list: POINT(1,(2,3),'a,b') gives 1, (2,3) and 'a,b', and a nested list
// is split by calling again on its item. The items are views, so the text must outlive them.
std::vector<std::string_view> SplitParameters(std::string_view text) {
  std::vector<std::string_view> items;
  text = Trim(text);
  // A definition's keyword comes before its list.
  size_t open = 0;
  while (open < text.size() && text[open] != '(' && text[open] != '\'' && text[open] != '"') ++open;
  // A quote met before any parenthesis means a plain string, not a list.
  if (open == text.size() || text[open] != '(') return items;
  int depth = 0;
  size_t start = open + 1;
  for (size_t i = open; i < text.size();) {
    const size_t past = SkipQuoted(text, i);
    if (past != i) {
      i = past;
      continue;
    }
    const char c = text[i];
    if (c == '(') {
      ++depth;
    } else if (c == ')' || (c == ',' && depth == 1)) {
      if (depth == 1) {
        const std::string_view item = Trim(text.substr(start, i - start));
        // "()" has no items, but an empty place beside a comma counts, so that later items keep
        // their positions: "(1,)" gives two.
        if (!item.empty() || c == ',' || !items.empty()) items.push_back(item);
        start = i + 1;
      }
      // The depth drops only after the item is taken, since the closing parenthesis of the outer
      // list also ends its last item.
      if (c == ')' && --depth == 0) return items;
    }
    ++i;
  }
  return {};  // the list never closes
}

// The comparison is exact, case included, and the first match is returned.
const cct_Type* AttributeNamed(const cct_Instance* instance, const char* name) {
  if (!instance) return nullptr;
  for (int i = 0; i < instance->AttributeCount(); ++i)
    if (const char* n = instance->AttributeName(i); n && std::strcmp(n, name) == 0) return instance->Attribute(i);
  return nullptr;
}

// Lower-cases the keyword, ASCII letters only: "WORKPLAN('a')" gives "workplan". A blank
// definition gives an empty string.
std::string DefinitionKeyword(const std::string& definition) {
  const size_t from = definition.find_first_not_of(" \t\r\n");
  if (from == std::string::npos) return {};
  const size_t to = definition.find_first_of(" \t\r\n(;", from);
  std::string keyword = definition.substr(from, to == std::string::npos ? std::string::npos : to - from);
  for (char& c : keyword) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return keyword;
}

std::string ReadDefinitionText(cct_InputFile& file, const cct_ScopeEntry& entry) {
  std::string text;
  // Empty for an entry without a place in the file, and while a parse guard is active; the file's
  // position is not touched then.
  if (entry.filePosition <= 0 || cct_ParseGuard::Active()) return text;
  // The file's position is shared with its other readers, so every way out of the loop must reach
  // the restore below.
  file.SaveFilePosition();
  file.Seek(entry.filePosition);
  // Semicolons inside strings, binaries and comments do not end it.
  char quote = 0;
  size_t comment = 0;  // where the open comment's text starts, 0 outside one
  // A 0 ends the input; what was read so far is then returned without its semicolon.
  for (int c; (c = file.GetChar()) != 0;) {
    text += static_cast<char>(c);
    if (comment) {
      if (text.size() >= comment + 2 && text.ends_with("*/")) comment = 0;
    } else if (quote) {
      if (c == quote) quote = 0;  // a doubled apostrophe closes and reopens
    } else if (c == '\'' || c == '"') {
      quote = static_cast<char>(c);
    } else if (text.ends_with("/*")) {
      // At least 2 here, as the text already holds the opening mark, so 0 is free to mean no
      // comment.
      comment = text.size();
    } else if (c == ';') {
      break;
    }
  }
  file.RestoreFilePosition();
  return text;
}
