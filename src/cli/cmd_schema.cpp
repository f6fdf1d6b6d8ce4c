#include <cstdio>
#include <string>

#include "cli/cli_util.h"
#include "cli/commands.h"
#include "runtime/aggregate.h"
#include "runtime/entity_type.h"
#include "runtime/enum_select.h"
#include "runtime/instance.h"
#include "runtime/registry.h"
#include "schema/schema.h"

namespace {

const CommandHelp kHelp = {
    "stepnc schema [NAME]",
    "Without NAME lists every type and entity of the compiled schema, one per\n"
    "line: identifier, a blank and name, in identifier order. With NAME\n"
    "describes that type or entity as the program holds it:\n"
    "\n"
    "  entity NAME ID\n"
    "  supertypes NAME...              every supertype, the entity itself last\n"
    "  supertype-ids ID...\n"
    "  attribute I NAME [OPTIONAL] TYPE  one per positional attribute, from 0\n"
    "\n"
    "  type NAME ID defined BASE\n"
    "  type NAME ID enumeration VALUE...\n"
    "  type NAME ID select ID...       the identifiers the select accepts\n"
    "\n"
    "TYPE is INTEGER, REAL, BOOLEAN, LOGICAL, STRING, a type name, #entity for\n"
    "a reference, or [lo:hi] OF TYPE (? for unbounded) for an aggregate.\n"};

std::string BuiltinName(int id) {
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

// The attribute's declared type, read back from the holder that the entity
// class built for it, so the description shows what a file is checked
// against.
std::string Notation(const cct_Type* holder) {
  if (dynamic_cast<const cct_EntityType*>(holder)) return std::string("#") + holder->TypeName();
  const auto* aggregate = dynamic_cast<const cct_AggregateType*>(holder);
  if (!aggregate) return holder->TypeName();
  std::string text;
  const cct_BaseTypeDescriptor* record = aggregate->descriptor;
  const cct_BaseTypeDescriptor* inner = nullptr;
  for (; record && record->elementKind != 0; ++record) {
    text += '[';
    text += std::to_string(record->lowerBound);
    text += ':';
    text += record->upperBound == cct_UNBOUNDED ? std::string("?") : std::to_string(record->upperBound);
    text += "] OF ";
    inner = record;
  }
  if (!inner) return "AGGREGATE";
  if (inner->elementKind == cct_KIND_ENTITY) return text + "#" + inner->elementTypeName;
  return text + (inner->elementTypeName ? inner->elementTypeName : BuiltinName(inner->elementTypeID));
}

std::string DescribeEntity(cct_Instance* entity) {
  std::string out = std::string("entity ") + entity->TypeName() + " " + std::to_string(entity->TypeID()) + "\n";
  out += "supertypes";
  for (const char* const* name = entity->SupertypeNames(); name && **name; ++name) out += std::string(" ") + *name;
  out += "\nsupertype-ids";
  for (const int* id = entity->SupertypeIDs(); id && *id; ++id) {
      out += ' ';
      out += std::to_string(*id);
    }
  out += "\n";
  for (int i = 0; const cct_Type* holder = entity->Attribute(i); ++i) {
    out += "attribute ";
    out += std::to_string(i);
    out += ' ';
    out += entity->AttributeName(i);
    out += ' ';
    if (holder->HasFlag(cct_OPTIONAL)) out += "OPTIONAL ";
    out += Notation(holder) + "\n";
  }
  return out;
}

std::string DescribeType(const cct_Type* type) {
  std::string out = std::string("type ") + type->TypeName() + " " + std::to_string(type->TypeID());
  if (const auto* enumeration = dynamic_cast<const cct_EnumType*>(type)) {
    out += " enumeration";
    for (int i = 0; i < enumeration->EntryCount(); ++i) out += std::string(" ") + enumeration->EntryName(i);
  } else if (const auto* select = dynamic_cast<const cct_SelectType*>(type)) {
    out += " select";
    for (const int* id = select->AllowedTypeIDs(); id && *id; ++id) {
      out += ' ';
      out += std::to_string(*id);
    }
  } else {
    const int kind = type->TypeKind();
    out += " defined " + BuiltinName(kind == cct_KIND_INTEGER ? cct_ID_INTEGER
                                     : kind == cct_KIND_REAL  ? cct_ID_REAL
                                                              : cct_ID_STRING);
  }
  return out + "\n";
}

void ListAll() {
  std::string out;
  for (const cct_RegistryRow* rows : {SchemaTypeRows(), SchemaEntityRows()})
    for (const cct_RegistryRow* row = rows; row->id != 0; ++row)
      out += std::to_string(row->id) + " " + row->name + "\n";
  std::fputs(out.c_str(), stdout);
}

}  // namespace

int RunSchemaCommand(int argc, char** argv) {
  if (argc > 0 && IsHelpOption(argv[0])) {
    PrintCommandHelp(kHelp, stdout);
    return 0;
  }
  if (argc > 1) return UsageError(kHelp, "too many arguments");
  if (argc == 0) {
    ListAll();
    return 0;
  }
  cct_Type* made = CreateByName(argv[0]);
  if (!made) {
    std::fprintf(stderr, "stepnc: no type or entity named '%s' in the schema\n", argv[0]);
    return 1;
  }
  auto* entity = dynamic_cast<cct_Instance*>(made);
  std::string text = entity ? DescribeEntity(entity) : DescribeType(made);
  delete made;  // unregistered and unreferenced: nothing else owns it
  std::fputs(text.c_str(), stdout);
  return 0;
}
