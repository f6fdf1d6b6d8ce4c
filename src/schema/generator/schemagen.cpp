// Turns the schema table (iso14649.schema) into the schema's classes.
//
//   schemagen TABLE OUTDIR ENTITY_FILES
//
// Writes the types, the list and the entities spread over ENTITY_FILES
// sources (the build names them) into OUTDIR, each only when its content
// changed, so that an edit of one row recompiles what it must and a rerun
// without edits recompiles nothing. A faulty table fails the build: every
// problem is reported as "TABLE:LINE: text" and the exit status is 1.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/kinds.h"

namespace {

constexpr int kUnbounded = 2147483647;

// One declared attribute type in the table's own notation.
struct TypeExpr {
  enum Form { BUILTIN, NAMED, REFERENCE, AGGREGATE } form = BUILTIN;
  std::string name;  // builtin keyword, type name or entity name
  int lower = 0;
  int upper = 0;
  std::shared_ptr<TypeExpr> element;
};

struct Attribute {
  std::string name;
  bool optional = false;
  TypeExpr type;
  int line = 0;
};

struct TypeRow {
  int id = 0;
  std::string name;
  enum Kind { DEFINED, ENUMERATION, SELECT } kind = DEFINED;
  std::string base;                 // DEFINED
  std::vector<std::string> words;   // values or members
  int line = 0;
};

struct EntityRow {
  int id = 0;
  std::string name;
  std::vector<std::string> supertypes;
  std::vector<std::string> subtypeOrder;  // SUPERTYPE OF, may be empty
  std::vector<Attribute> attributes;
  int line = 0;
};

struct Schema {
  std::string file;
  std::vector<TypeRow> types;
  std::vector<EntityRow> entities;
  std::map<std::string, const TypeRow*> typeByName;
  std::map<std::string, const EntityRow*> entityByName;
};

int g_errors = 0;
std::string g_file;

void Fail(int line, const std::string& text) {
  std::cerr << g_file << ":" << line << ": " << text << "\n";
  ++g_errors;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(s);
  while (std::getline(in, part, sep)) parts.push_back(Trim(part));
  return parts;
}

std::vector<std::string> Words(const std::string& s) {
  std::vector<std::string> words;
  std::istringstream in(s);
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

// Schema names are matched byte for byte with the lower-cased names that the
// scanner reads, so an upper-case letter would make a name unreachable.
bool IsSchemaName(const std::string& s) {
  if (s.empty() || !(s[0] >= 'a' && s[0] <= 'z')) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

bool ParseNumber(const std::string& s, int* out) {
  if (s.empty() || s.size() > 9) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  *out = std::atoi(s.c_str());
  return true;
}

bool IsBuiltin(const std::string& s) {
  return s == "INTEGER" || s == "REAL" || s == "BOOLEAN" || s == "LOGICAL" || s == "STRING";
}

// "[lo:hi] OF element", "#entity", "name" or a builtin keyword.
bool ParseType(std::string text, TypeExpr* out, int line) {
  text = Trim(text);
  if (text.empty()) {
    Fail(line, "missing attribute type");
    return false;
  }
  if (text[0] == '[') {
    size_t close = text.find(']');
    size_t colon = text.find(':');
    if (close == std::string::npos || colon == std::string::npos || colon > close) {
      Fail(line, "malformed bounds in '" + text + "'");
      return false;
    }
    std::string lo = Trim(text.substr(1, colon - 1));
    std::string hi = Trim(text.substr(colon + 1, close - colon - 1));
    out->form = TypeExpr::AGGREGATE;
    if (!ParseNumber(lo, &out->lower)) {
      Fail(line, "malformed lower bound '" + lo + "'");
      return false;
    }
    if (hi == "?") {
      out->upper = kUnbounded;
    } else if (!ParseNumber(hi, &out->upper) || out->upper < out->lower) {
      Fail(line, "malformed upper bound '" + hi + "'");
      return false;
    }
    std::string rest = Trim(text.substr(close + 1));
    if (rest.compare(0, 3, "OF ") != 0) {
      Fail(line, "expected OF after bounds in '" + text + "'");
      return false;
    }
    out->element = std::make_shared<TypeExpr>();
    return ParseType(rest.substr(3), out->element.get(), line);
  }
  if (text[0] == '#') {
    out->form = TypeExpr::REFERENCE;
    out->name = text.substr(1);
  } else if (IsBuiltin(text)) {
    out->form = TypeExpr::BUILTIN;
    out->name = text;
  } else {
    out->form = TypeExpr::NAMED;
    out->name = text;
  }
  if (out->form != TypeExpr::BUILTIN && !IsSchemaName(out->name)) {
    Fail(line, "malformed type name '" + text + "'");
    return false;
  }
  return true;
}

void ParseTypeRow(const std::vector<std::string>& w, int line, Schema* schema) {
  TypeRow row;
  row.line = line;
  if (w.size() < 4 || !ParseNumber(w[1], &row.id)) {
    Fail(line, "expected: type ID NAME defined|enumeration|select ...");
    return;
  }
  row.name = w[2];
  const std::string& kind = w[3];
  row.words.assign(w.begin() + 4, w.end());
  if (kind == "defined") {
    row.kind = TypeRow::DEFINED;
    if (row.words.size() != 1) {
      Fail(line, "a defined type names exactly one base type");
      return;
    }
    row.base = row.words[0];
    row.words.clear();
    if (row.base != "INTEGER" && row.base != "REAL" && row.base != "STRING")
      Fail(line, "unknown base type '" + row.base + "' (INTEGER, REAL or STRING)");
  } else if (kind == "enumeration" || kind == "select") {
    row.kind = kind == "select" ? TypeRow::SELECT : TypeRow::ENUMERATION;
    if (row.words.empty()) Fail(line, "'" + row.name + "' has no " + (kind == "select" ? "members" : "values"));
    for (const std::string& v : row.words)
      if (!IsSchemaName(v)) Fail(line, "malformed name '" + v + "'");
  } else {
    Fail(line, "unknown type kind '" + kind + "'");
    return;
  }
  schema->types.push_back(row);
}

void ParseEntityRow(const std::string& text, int line, Schema* schema) {
  EntityRow row;
  row.line = line;
  std::istringstream in(text);
  std::string keyword, id;
  in >> keyword >> id >> row.name;
  if (row.name.empty() || !ParseNumber(id, &row.id)) {
    Fail(line, "expected: entity ID NAME ...");
    return;
  }
  std::string rest;
  std::getline(in, rest);
  rest = Trim(rest);
  const std::string supertypeOf = "SUPERTYPE OF (";
  if (rest.compare(0, supertypeOf.size(), supertypeOf) == 0) {
    size_t close = rest.find(')');
    if (close == std::string::npos) {
      Fail(line, "unclosed SUPERTYPE OF list");
      return;
    }
    row.subtypeOrder = Split(rest.substr(supertypeOf.size(), close - supertypeOf.size()), ',');
    rest = Trim(rest.substr(close + 1));
  }
  if (!rest.empty() && rest[0] == ':') {
    size_t semi = rest.find(';');
    row.supertypes = Split(rest.substr(1, semi == std::string::npos ? std::string::npos : semi - 1), ',');
    rest = semi == std::string::npos ? "" : rest.substr(semi);
  }
  if (!rest.empty() && rest[0] == ';') {
    for (const std::string& item : Split(rest.substr(1), ';')) {
      Attribute a;
      a.line = line;
      size_t colon = item.find(':');
      if (colon == std::string::npos) {
        Fail(line, "expected 'name: type' in '" + item + "'");
        continue;
      }
      a.name = Trim(item.substr(0, colon));
      std::string type = Trim(item.substr(colon + 1));
      if (type.compare(0, 9, "OPTIONAL ") == 0) {
        a.optional = true;
        type = type.substr(9);
      }
      if (!IsSchemaName(a.name)) Fail(line, "malformed attribute name '" + a.name + "'");
      if (ParseType(type, &a.type, line)) row.attributes.push_back(a);
    }
  } else if (!rest.empty()) {
    Fail(line, "unexpected text '" + rest + "'");
  }
  for (const std::string& s : row.supertypes)
    if (!IsSchemaName(s)) Fail(line, "malformed supertype name '" + s + "'");
  schema->entities.push_back(row);
}

bool ReadTable(const std::string& path, Schema* schema) {
  std::ifstream in(path);
  if (!in) {
    std::cerr << path << ": cannot open the schema table\n";
    return false;
  }
  std::string text;
  int line = 0;
  while (std::getline(in, text)) {
    ++line;
    std::string t = Trim(text);
    if (t.empty() || t.compare(0, 2, "--") == 0) continue;
    std::vector<std::string> w = Words(t);
    if (w[0] == "type")
      ParseTypeRow(w, line, schema);
    else if (w[0] == "entity")
      ParseEntityRow(t, line, schema);
    else
      Fail(line, "a row starts with 'type' or 'entity', not '" + w[0] + "'");
  }
  return true;
}

// ---------------------------------------------------------------- checks

void CheckNamesAndIdentifiers(Schema* schema) {
  std::map<int, int> lineOfId;
  std::map<std::string, int> lineOfName;
  auto claim = [&](int id, const std::string& name, int line) {
    auto [it, fresh] = lineOfId.emplace(id, line);
    if (!fresh) Fail(line, "duplicate identifier " + std::to_string(id) + " (also on line " + std::to_string(it->second) + ")");
    auto [jt, freshName] = lineOfName.emplace(name, line);
    if (!freshName) Fail(line, "duplicate name '" + name + "' (also on line " + std::to_string(jt->second) + ")");
    if (!IsSchemaName(name)) Fail(line, "malformed name '" + name + "'");
  };
  // Rows of one kind come in identifier order, within the kind's range.
  auto place = [](int id, int line, int lowest, int highest, const char* kind, int* previous) {
    if (id < lowest || id > highest)
      Fail(line, std::string(kind) + " identifier " + std::to_string(id) + " outside " + std::to_string(lowest) +
                     ".." + std::to_string(highest));
    else if (id < *previous)
      Fail(line, "identifier " + std::to_string(id) + " after " + std::to_string(*previous) +
                     ": rows must be in identifier order");
    *previous = std::max(*previous, id);
  };
  int previous = 0;
  for (const TypeRow& t : schema->types) {
    claim(t.id, t.name, t.line);
    // The factory reads identifiers above 2000 as entities.
    place(t.id, t.line, 1001, 1999, "type", &previous);
    schema->typeByName.emplace(t.name, &t);
  }
  previous = 0;
  for (const EntityRow& e : schema->entities) {
    claim(e.id, e.name, e.line);
    // 3001 is the header entity file_name; the entity maker covers 3002..3999.
    place(e.id, e.line, 3002, 3999, "entity", &previous);
    schema->entityByName.emplace(e.name, &e);
  }
}

void CheckTypeExpr(const Schema& s, const TypeExpr& t, int line, int depth) {
  switch (t.form) {
    case TypeExpr::BUILTIN:
      return;
    case TypeExpr::NAMED:
      if (!s.typeByName.count(t.name)) {
        if (s.entityByName.count(t.name))
          Fail(line, "'" + t.name + "' is an entity: write #" + t.name);
        else
          Fail(line, "unknown type name '" + t.name + "'");
      }
      return;
    case TypeExpr::REFERENCE:
      if (!s.entityByName.count(t.name)) Fail(line, "unknown entity name '#" + t.name + "'");
      return;
    case TypeExpr::AGGREGATE:
      if (depth == 2) {
        Fail(line, "aggregates of more than two dimensions are not supported");
        return;
      }
      CheckTypeExpr(s, *t.element, line, depth + 1);
      return;
  }
}

void CheckReferences(const Schema& s) {
  for (const TypeRow& t : s.types) {
    if (t.kind != TypeRow::SELECT) continue;
    for (const std::string& m : t.words)
      if (!s.typeByName.count(m) && !s.entityByName.count(m)) Fail(t.line, "unknown type name '" + m + "' in select '" + t.name + "'");
  }
  for (const EntityRow& e : s.entities) {
    std::set<std::string> seen;
    for (const std::string& sup : e.supertypes) {
      if (!s.entityByName.count(sup)) Fail(e.line, "unknown supertype '" + sup + "' of '" + e.name + "'");
      if (!seen.insert(sup).second) Fail(e.line, "supertype '" + sup + "' named twice");
    }
    for (const Attribute& a : e.attributes) CheckTypeExpr(s, a.type, a.line, 0);
  }
}

// SUPERTYPE OF must list exactly the entities that name this one in their
// SUBTYPE OF, so that the order it gives covers every subtype.
void CheckSubtypeOrders(const Schema& s) {
  std::map<std::string, std::set<std::string>> direct;
  for (const EntityRow& e : s.entities)
    for (const std::string& sup : e.supertypes) direct[sup].insert(e.name);
  for (const EntityRow& e : s.entities) {
    if (e.subtypeOrder.empty()) continue;
    std::set<std::string> listed;
    for (const std::string& sub : e.subtypeOrder) {
      if (!listed.insert(sub).second) Fail(e.line, "subtype '" + sub + "' named twice in SUPERTYPE OF");
      if (!direct[e.name].count(sub)) Fail(e.line, "'" + sub + "' in SUPERTYPE OF of '" + e.name + "' is not one of its subtypes");
    }
    for (const std::string& sub : direct[e.name])
      if (!listed.count(sub)) Fail(e.line, "SUPERTYPE OF of '" + e.name + "' omits its subtype '" + sub + "'");
  }
}

void CheckCycles(const Schema& s) {
  enum Mark { NONE, ACTIVE, DONE };
  std::map<std::string, Mark> mark;
  std::vector<std::string> path;
  std::function<bool(const EntityRow&)> visit = [&](const EntityRow& e) {
    if (mark[e.name] == DONE) return true;
    if (mark[e.name] == ACTIVE) {
      std::string text = "supertype cycle: ";
      auto from = std::find(path.begin(), path.end(), e.name);
      for (auto it = from; it != path.end(); ++it) text += *it + " -> ";
      Fail(e.line, text + e.name);
      return false;
    }
    mark[e.name] = ACTIVE;
    path.push_back(e.name);
    bool ok = true;
    for (const std::string& sup : e.supertypes) {
      auto it = s.entityByName.find(sup);
      if (it != s.entityByName.end() && !visit(*it->second)) {
        ok = false;
        break;
      }
    }
    path.pop_back();
    mark[e.name] = ok ? DONE : NONE;
    return ok;
  };
  for (const EntityRow& e : s.entities)
    if (mark[e.name] != DONE && !visit(e)) return;  // one cycle is enough to fail

  std::map<std::string, Mark> selectMark;
  std::function<bool(const TypeRow&)> visitSelect = [&](const TypeRow& t) {
    if (selectMark[t.name] == DONE) return true;
    if (selectMark[t.name] == ACTIVE) {
      Fail(t.line, "select '" + t.name + "' contains itself");
      return false;
    }
    selectMark[t.name] = ACTIVE;
    for (const std::string& m : t.words) {
      auto it = s.typeByName.find(m);
      if (it != s.typeByName.end() && it->second->kind == TypeRow::SELECT && !visitSelect(*it->second)) return false;
    }
    selectMark[t.name] = DONE;
    return true;
  };
  for (const TypeRow& t : s.types)
    if (t.kind == TypeRow::SELECT && !visitSelect(t)) return;
}

// ---------------------------------------------------------------- derivation

struct Derived {
  std::map<std::string, std::vector<const EntityRow*>> supertypeList;  // ancestors, then itself
  std::map<std::string, std::vector<std::pair<const EntityRow*, const Attribute*>>> attributes;
  std::map<std::string, std::vector<const EntityRow*>> subtypes;       // direct, in walk order
  std::vector<const EntityRow*> referenced;                            // entities with a _ref class
};

const std::vector<const EntityRow*>& SupertypeList(const Schema& s, Derived& d, const EntityRow& e) {
  auto it = d.supertypeList.find(e.name);
  if (it != d.supertypeList.end()) return it->second;
  std::vector<const EntityRow*> list;
  for (const std::string& sup : e.supertypes)
    for (const EntityRow* x : SupertypeList(s, d, *s.entityByName.at(sup)))
      if (std::find(list.begin(), list.end(), x) == list.end()) list.push_back(x);
  list.push_back(&e);
  return d.supertypeList[e.name] = list;
}

void Derive(const Schema& s, Derived& d) {
  for (const EntityRow& e : s.entities) {
    auto& attrs = d.attributes[e.name];
    std::map<std::string, const EntityRow*> declaredBy;
    for (const EntityRow* x : SupertypeList(s, d, e))
      for (const Attribute& a : x->attributes) {
        auto [it, fresh] = declaredBy.emplace(a.name, x);
        // Attributes are copied and reported by name, so a name must be unique.
        if (!fresh) Fail(e.line, "attribute '" + a.name + "' of '" + e.name + "' is declared by both '" + it->second->name + "' and '" + x->name + "'");
        attrs.emplace_back(x, &a);
      }
  }
  for (const EntityRow& e : s.entities)
    for (const std::string& sup : e.supertypes) d.subtypes[sup].push_back(&e);  // identifier order
  for (const EntityRow& e : s.entities)
    if (!e.subtypeOrder.empty()) {
      auto& list = d.subtypes[e.name];
      list.clear();
      for (const std::string& sub : e.subtypeOrder) list.push_back(s.entityByName.at(sub));
    }
  std::set<std::string> refs;
  for (const EntityRow& e : s.entities)
    for (const Attribute& a : e.attributes)
      if (a.type.form == TypeExpr::REFERENCE) refs.insert(a.type.name);
  for (const EntityRow& e : s.entities)
    if (refs.count(e.name)) d.referenced.push_back(&e);
}

int BuiltinID(const std::string& b) {
  if (b == "INTEGER") return cct_ID_INTEGER;
  if (b == "REAL") return cct_ID_REAL;
  if (b == "LOGICAL") return cct_ID_LOGICAL;
  if (b == "BOOLEAN") return cct_ID_BOOLEAN;
  return cct_ID_STRING;
}

int BuiltinKind(const std::string& b) {
  if (b == "INTEGER") return cct_KIND_INTEGER;
  if (b == "REAL") return cct_KIND_REAL;
  if (b == "LOGICAL") return cct_KIND_LOGICAL;
  if (b == "BOOLEAN") return cct_KIND_BOOLEAN;
  return cct_KIND_STRING;
}

// The select's accepted identifiers: an entity member after all its subtypes
// in post-order, a defined type or enumeration before its built-in base, a
// nested select between its identifier and SELECT.
void ExpandSelect(const Schema& s, const Derived& d, const TypeRow& t, std::vector<int>* out) {
  for (const std::string& m : t.words) {
    auto e = s.entityByName.find(m);
    if (e != s.entityByName.end()) {
      std::vector<const EntityRow*> seen;
      std::function<void(const EntityRow*)> postOrder = [&](const EntityRow* x) {
        auto it = d.subtypes.find(x->name);
        if (it == d.subtypes.end()) return;
        for (const EntityRow* sub : it->second) {
          postOrder(sub);
          if (std::find(seen.begin(), seen.end(), sub) == seen.end()) seen.push_back(sub);
        }
      };
      postOrder(e->second);
      for (const EntityRow* x : seen) out->push_back(x->id);
      out->push_back(e->second->id);
      continue;
    }
    const TypeRow& member = *s.typeByName.at(m);
    out->push_back(member.id);
    if (member.kind == TypeRow::DEFINED) {
      out->push_back(BuiltinID(member.base));
    } else if (member.kind == TypeRow::ENUMERATION) {
      out->push_back(cct_ID_ENUMERATION);
    } else {
      ExpandSelect(s, d, member, out);
      out->push_back(cct_ID_SELECT);
    }
  }
}

// ---------------------------------------------------------------- emitting

std::string Quote(const std::string& s) { return "\"" + s + "\""; }

std::string HolderClass(const Schema& s, const TypeExpr& t) {
  switch (t.form) {
    case TypeExpr::BUILTIN:
      if (t.name == "INTEGER") return "cct_IntegerType";
      if (t.name == "REAL") return "cct_RealType";
      if (t.name == "LOGICAL") return "cct_LogicalType";
      if (t.name == "BOOLEAN") return "cct_BooleanType";
      return "cct_StringType";
    case TypeExpr::NAMED:
      return "::iso14649::" + s.typeByName.at(t.name)->name;
    case TypeExpr::REFERENCE:
      return "::iso14649::" + t.name + "_ref";
    case TypeExpr::AGGREGATE:
      return t.element->form == TypeExpr::AGGREGATE ? "cct_AggregateType_2d" : "cct_AggregateType_1d";
  }
  return "";
}

// One descriptor record: kind, bounds, element name, element identifier.
std::string DescriptorRecord(const Schema& s, const TypeExpr& aggregate) {
  const TypeExpr& el = *aggregate.element;
  int kind = 0, id = 0;
  std::string name = "nullptr";
  switch (el.form) {
    case TypeExpr::BUILTIN:
      kind = BuiltinKind(el.name);
      id = BuiltinID(el.name);
      break;
    case TypeExpr::NAMED: {
      const TypeRow& t = *s.typeByName.at(el.name);
      kind = t.kind == TypeRow::SELECT        ? cct_KIND_SELECT
             : t.kind == TypeRow::ENUMERATION ? cct_KIND_ENUMERATION
                                              : BuiltinKind(t.base);
      id = t.id;
      name = Quote(t.name);
      break;
    }
    case TypeExpr::REFERENCE:
      kind = cct_KIND_ENTITY;
      id = s.entityByName.at(el.name)->id;
      name = Quote(el.name);
      break;
    case TypeExpr::AGGREGATE:
      kind = cct_KIND_AGGREGATE_OF_AGGREGATES;
      break;
  }
  // Appended piece by piece: GCC 12 misreads a chain of + on a literal as
  // an overlapping copy (-Wrestrict).
  std::string record = "{";
  record += std::to_string(kind);
  record += ", " + std::to_string(aggregate.lower);
  record += ", " + std::to_string(aggregate.upper);
  record += ", " + name;
  record += ", " + std::to_string(id);
  record += "}";
  if (el.form == TypeExpr::AGGREGATE) record += ", " + DescriptorRecord(s, el);
  return record;
}

std::string Banner(const std::string& table) {
  return "// Generated by schemagen from " + table + ". Do not edit: change the table.\n";
}

void EmitTypesHeader(const Schema& s, std::ostream& o) {
  o << "#pragma once\n\n#include \"runtime/enum_select.h\"\n#include \"runtime/types.h\"\n\nnamespace iso14649 {\n";
  for (const TypeRow& t : s.types) {
    const char* base = t.kind == TypeRow::SELECT ? "cct_SelectType"
                       : t.kind == TypeRow::ENUMERATION ? "cct_EnumType"
                       : t.base == "INTEGER" ? "cct_IntegerType"
                       : t.base == "REAL" ? "cct_RealType"
                                          : "cct_StringType";
    o << "\nclass " << t.name << " : public " << base << " {\n public:\n"
      << "  const char* TypeName() const override;\n  int TypeID() const override;\n";
    if (t.kind == TypeRow::ENUMERATION)
      o << "  const char* EntryName(int i) const override;\n  int EntryCount() const override;\n";
    if (t.kind == TypeRow::SELECT) o << "  const int* AllowedTypeIDs() const override;\n";
    o << "};\n";
  }
  o << "\n}  // namespace iso14649\n";
}

void EmitTypesSource(const Schema& s, const Derived& d, std::ostream& o) {
  o << "#include \"schema/iso14649_types.h\"\n\n#include <new>\n\nnamespace iso14649 {\n";
  for (const TypeRow& t : s.types) {
    o << "\nconst char* " << t.name << "::TypeName() const { return " << Quote(t.name) << "; }\n"
      << "int " << t.name << "::TypeID() const { return " << t.id << "; }\n";
    if (t.kind == TypeRow::ENUMERATION) {
      o << "namespace {\nconst char* const kEntries_" << t.id << "[] = {";
      for (size_t i = 0; i < t.words.size(); ++i) o << (i ? ", " : "") << Quote(t.words[i]);
      o << "};\n}  // namespace\n"
        << "const char* " << t.name << "::EntryName(int i) const {\n  return i >= 0 && i < " << t.words.size()
        << " ? kEntries_" << t.id << "[i] : nullptr;\n}\n"
        << "int " << t.name << "::EntryCount() const { return " << t.words.size() << "; }\n";
    }
    if (t.kind == TypeRow::SELECT) {
      std::vector<int> ids;
      ExpandSelect(s, d, t, &ids);
      o << "namespace {\nconst int kAllowed_" << t.id << "[] = {";
      for (int id : ids) o << id << ", ";
      o << "0};\n}  // namespace\n"
        << "const int* " << t.name << "::AllowedTypeIDs() const { return kAllowed_" << t.id << "; }\n";
    }
    o << "cct_Type* Make_" << t.name << "() { return new (std::nothrow) " << t.name << "; }\n";
  }
  o << "\n}  // namespace iso14649\n";
}

void EmitEntitiesHeader(const Schema& s, const Derived& d, std::ostream& o) {
  o << "#pragma once\n\n#include \"runtime/aggregate.h\"\n#include \"runtime/entity_type.h\"\n"
       "#include \"runtime/instance.h\"\n#include \"schema/iso14649_types.h\"\n\nnamespace iso14649 {\n\n";
  for (const EntityRow* e : d.referenced) o << "class " << e->name << ";\n";
  o << "\n// A reference to an instance of one entity or of any of its subtypes. The\n"
       "// typed accessors give the instance only when its class is exactly this\n"
       "// entity's (subtypes are separate classes), else null.\n";
  for (const EntityRow* e : d.referenced) {
    o << "\nclass " << e->name << "_ref : public cct_EntityType {\n public:\n"
      << "  const char* TypeName() const override;\n  int TypeID() const override;\n"
      << "  const int* AllowedTypeIDs() const override;\n  const char* TypeText() const override;\n"
      << "  virtual " << e->name << "* GetInstance() const;  // counted like Instance(1)\n"
      << "  virtual " << e->name << "* Dereference() const;  // operator->()\n};\n";
  }
  for (const EntityRow& e : s.entities) {
    o << "\nclass " << e.name << " : public cct_Instance {\n public:\n  " << e.name << "();\n"
      << "  const char* TypeName() const override;\n  int TypeID() const override;\n"
      << "  const char* const* SupertypeNames() const override;\n  int AttributeCount() const override;\n"
      << "  cct_Type* Attribute(int i) override;\n  using cct_Instance::Attribute;\n"
      << "  int FirstOwnAttribute() const override;\n  const char* AttributeName(int i) const override;\n"
      << "  const int* SupertypeIDs() const override;\n";
    const auto& attrs = d.attributes.at(e.name);
    if (!attrs.empty()) o << "\n";
    for (const auto& [owner, a] : attrs) o << "  " << HolderClass(s, a->type) << " " << a->name << ";\n";
    o << "};\n";
  }
  o << "\n}  // namespace iso14649\n";
}

void EmitEntity(const Schema& s, const Derived& d, const EntityRow& e, std::ostream& o) {
  const auto& list = d.supertypeList.at(e.name);
  const auto& attrs = d.attributes.at(e.name);
  const std::string id = std::to_string(e.id);
  o << "\n// " << e.name << "\nnamespace {\nconst char* const kNames_" << id << "[] = {";
  for (const EntityRow* x : list) o << Quote(x->name) << ", ";
  o << "\"\"};\nconst int kIDs_" << id << "[] = {";
  for (const EntityRow* x : list) o << x->id << ", ";
  o << "0};\n";
  if (!attrs.empty()) {
    o << "const char* const kAttributes_" << id << "[] = {";
    for (size_t i = 0; i < attrs.size(); ++i) o << (i ? ", " : "") << Quote(attrs[i].second->name);
    o << "};\n";
  }
  for (size_t i = 0; i < attrs.size(); ++i)
    if (attrs[i].second->type.form == TypeExpr::AGGREGATE)
      o << "const cct_BaseTypeDescriptor kDescriptor_" << id << "_" << i << "[] = {"
        << DescriptorRecord(s, attrs[i].second->type) << ", {0, 0, 0, nullptr, 0}};\n";
  o << "}  // namespace\n\n";

  // Holders are built in attribute order, aggregates with their descriptor
  // at once (what BaseType would leave them as, without first setting up
  // the default); OPTIONAL marks follow once every holder exists.
  o << e.name << "::" << e.name << "()";
  bool first = true;
  for (size_t i = 0; i < attrs.size(); ++i) {
    const Attribute* a = attrs[i].second;
    if (a->type.form != TypeExpr::AGGREGATE) continue;
    o << (first ? "\n    : " : ",\n      ") << a->name << "(kDescriptor_" << id << "_" << i << ")";
    first = false;
  }
  o << " {\n";
  for (const auto& [owner, a] : attrs)
    if (a->type.form == TypeExpr::BUILTIN && a->type.name == "LOGICAL") o << "  " << a->name << ".SetRaw(-1);\n";
  for (const auto& [owner, a] : attrs)
    if (a->optional) o << "  " << a->name << ".SetFlag(cct_OPTIONAL);\n";
  o << "}\n";

  size_t inherited = 0;
  while (inherited < attrs.size() && attrs[inherited].first != &e) ++inherited;
  const size_t firstOwn = inherited < attrs.size() ? inherited : 0;
  o << "const char* " << e.name << "::TypeName() const { return " << Quote(e.name) << "; }\n"
    << "int " << e.name << "::TypeID() const { return " << e.id << "; }\n"
    << "const char* const* " << e.name << "::SupertypeNames() const { return kNames_" << id << "; }\n"
    << "const int* " << e.name << "::SupertypeIDs() const { return kIDs_" << id << "; }\n"
    << "int " << e.name << "::AttributeCount() const { return " << attrs.size() << "; }\n"
    << "int " << e.name << "::FirstOwnAttribute() const { return " << firstOwn << "; }\n";
  if (attrs.empty()) {
    o << "const char* " << e.name << "::AttributeName(int) const { return nullptr; }\n"
      << "cct_Type* " << e.name << "::Attribute(int) { return nullptr; }\n";
  } else {
    o << "const char* " << e.name << "::AttributeName(int i) const {\n  return i >= 0 && i < " << attrs.size()
      << " ? kAttributes_" << id << "[i] : nullptr;\n}\n"
      << "cct_Type* " << e.name << "::Attribute(int i) {\n  switch (i) {\n";
    for (size_t i = 0; i < attrs.size(); ++i) o << "    case " << i << ": return &" << attrs[i].second->name << ";\n";
    o << "    default: return nullptr;\n  }\n}\n";
  }
  o << "cct_Instance* Make_" << e.name << "() { return new (std::nothrow) " << e.name << "; }\n";

  if (std::find(d.referenced.begin(), d.referenced.end(), &e) != d.referenced.end()) {
    const std::string ref = e.name + "_ref";
    o << "\nnamespace {\nconst int kRefAllowed_" << id << "[] = {" << id << ", 0};\n}  // namespace\n"
      << "const char* " << ref << "::TypeName() const { return " << Quote(e.name) << "; }\n"
      << "int " << ref << "::TypeID() const { return " << id << "; }\n"
      << "const int* " << ref << "::AllowedTypeIDs() const { return kRefAllowed_" << id << "; }\n"
      << "const char* " << ref << "::TypeText() const { return " << Quote(e.name) << "; }\n"
      << e.name << "* " << ref << "::GetInstance() const { return CountedAs<" << e.name << ">(Instance(1)); }\n"
      << e.name << "* " << ref << "::Dereference() const { return dynamic_cast<" << e.name << "*>(operator->()); }\n";
  }
}

void EmitEntitiesSource(const Schema& s, const Derived& d, int part, int parts, std::ostream& o) {
  o << "#include <new>\n\n#include \"schema/iso14649_entities.h\"\n\nnamespace iso14649 {\n\nnamespace {\n"
       "// The reference taken by Instance(1) is dropped again when the instance\n"
       "// is not of the wanted class, so a miss leaves the count unchanged.\n"
       "template <class E>\nE* CountedAs(cct_Instance* instance) {\n"
       "  E* typed = dynamic_cast<E*>(instance);\n  if (!typed && instance) instance->Release();\n  return typed;\n}\n"
       "}  // namespace\n";
  const size_t n = s.entities.size();
  const size_t from = n * part / parts, to = n * (part + 1) / parts;
  for (size_t i = from; i < to; ++i) EmitEntity(s, d, s.entities[i], o);
  o << "\n}  // namespace iso14649\n";
}

void EmitList(const Schema& s, std::ostream& o) {
  o << "// X-macro list of the schema: define ISO14649_TYPE(id, name) and/or\n"
       "// ISO14649_ENTITY(id, name) before including; both are undefined after.\n"
       "#ifndef ISO14649_TYPE\n#define ISO14649_TYPE(id, name)\n#endif\n"
       "#ifndef ISO14649_ENTITY\n#define ISO14649_ENTITY(id, name)\n#endif\n";
  for (const TypeRow& t : s.types) o << "ISO14649_TYPE(" << t.id << ", " << t.name << ")\n";
  for (const EntityRow& e : s.entities) o << "ISO14649_ENTITY(" << e.id << ", " << e.name << ")\n";
  o << "#undef ISO14649_TYPE\n#undef ISO14649_ENTITY\n";
}

// Rewrites a file only when its content differs, so that its timestamp (and
// the objects built from it) stay as they are otherwise.
bool WriteIfChanged(const std::string& path, const std::string& content) {
  {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      std::ostringstream old;
      old << in.rdbuf();
      if (old.str() == content) return true;
    }
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  out.close();
  if (!out) {
    std::cerr << path << ": cannot write\n";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: schemagen TABLE OUTDIR ENTITY_FILES\n";
    return 2;
  }
  const std::string table = argv[1], outdir = argv[2];
  char* end = nullptr;
  const long entityFiles = std::strtol(argv[3], &end, 10);
  if (*argv[3] == '\0' || *end != '\0' || entityFiles < 1 || entityFiles > 1000) {
    std::cerr << "schemagen: ENTITY_FILES must be a number from 1 to 1000, not '" << argv[3] << "'\n";
    return 2;
  }
  g_file = table;
  Schema schema;
  if (!ReadTable(table, &schema)) return 1;
  if (g_errors == 0) CheckNamesAndIdentifiers(&schema);
  if (g_errors == 0) CheckReferences(schema);
  if (g_errors == 0) CheckSubtypeOrders(schema);
  if (g_errors == 0) CheckCycles(schema);
  Derived derived;
  if (g_errors == 0) Derive(schema, derived);
  if (g_errors) {
    std::cerr << table << ": " << g_errors << (g_errors == 1 ? " error" : " errors") << ", no classes generated\n";
    return 1;
  }

  std::string base = table.substr(table.find_last_of("/\\") + 1);
  auto emit = [&](const std::string& name, const std::function<void(std::ostream&)>& body) {
    std::ostringstream o;
    o << Banner(base);
    body(o);
    return WriteIfChanged(outdir + "/" + name, o.str());
  };
  bool ok = emit("iso14649_types.h", [&](std::ostream& o) { EmitTypesHeader(schema, o); }) &&
            emit("iso14649_types.cpp", [&](std::ostream& o) { EmitTypesSource(schema, derived, o); }) &&
            emit("iso14649_entities.h", [&](std::ostream& o) { EmitEntitiesHeader(schema, derived, o); }) &&
            emit("iso14649_list.inc", [&](std::ostream& o) { EmitList(schema, o); });
  const int parts = static_cast<int>(entityFiles);
  for (int part = 0; ok && part < parts; ++part)
    ok = emit("iso14649_entities_" + std::to_string(part) + ".cpp",
              [&](std::ostream& o) { EmitEntitiesSource(schema, derived, part, parts, o); });
  return ok ? 0 : 1;
}
