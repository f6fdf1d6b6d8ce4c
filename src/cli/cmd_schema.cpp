/*
 * Prints the compiled schema without opening any exchange file. With no argument it lists the rows
 * of the registry tables; with a name it creates an object of that type or entity, reads the
 * description off the object and deletes it before printing. A name that creates nothing ends in
 * exit status 1 and a message that offers the nearest names, if there are any.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_util.h"
#include "cli/commands.h"
#include "runtime/aggregate.h"
#include "runtime/entity_type.h"
#include "runtime/enum_select.h"
#include "runtime/instance.h"
#include "runtime/registry.h"
#include "schema/closest_names.h"
#include "schema/schema.h"
#include "viewer/instance_details.h"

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

// Each of the three lists has its own end mark: the supertype names stop at an empty string, the
// supertype ids at 0, and the attributes at the first index for which Attribute gives null. That
// index is also the position printed, counted from 0.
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
    out += DeclaredTypeText(holder) + "\n";
  }
  return out;
}

std::string DescribeType(const cct_Type* type) {
  std::string out = std::string("type ") + type->TypeName() + " " + std::to_string(type->TypeID());
  // Enumerations and selects are recognised by class first, as each has a list of its own to
  // print. What remains is described by the built-in type beneath it, chosen from its kind.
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
    out += std::string(" defined ") + BuiltinTypeName(kind == cct_KIND_INTEGER ? cct_ID_INTEGER
                                     : kind == cct_KIND_REAL  ? cct_ID_REAL
                                                              : cct_ID_STRING);
  }
  return out + "\n";
}

// Nothing is sorted here. Rows come out as the tables hold them, types before entities, so the
// identifier order promised in the help rests on the tables. A row with id 0 ends each table.
void ListAll() {
  std::string out;
  for (const cct_RegistryRow* rows : {SchemaTypeRows(), SchemaEntityRows()})
    for (const cct_RegistryRow* row = rows; row->id != 0; ++row)
      out += std::to_string(row->id) + " " + row->name + "\n";
  std::fputs(out.c_str(), stdout);
}

// "; did you mean centerdrill?" with the types and entities nearest to a
// name that matches none, or nothing when none is near.
std::string Hint(const std::string& name) {
  std::vector<std::string> closest = ClosestNames(name, SchemaEntityRows());
  const std::vector<std::string> types = ClosestNames(name, SchemaTypeRows());
  if (!types.empty()) {
    // The first name stands for its whole list when distances are compared. If the best type is 1
    // away and the best entity 2, only the types are offered; if both are 1 away, both lists are,
    // entities first.
    const int typeDistance = NameDistance(name, types[0]);
    if (closest.empty() || typeDistance < NameDistance(name, closest[0]))
      closest = types;
    else if (typeDistance == NameDistance(name, closest[0]))
      closest.insert(closest.end(), types.begin(), types.end());
  }
  if (closest.empty()) return {};
  std::string hint = "; did you mean ";
  for (size_t i = 0; i < closest.size(); ++i) hint += (i ? std::string(", ") : std::string()) + closest[i];
  return hint + "?";
}

}  // namespace

int RunSchemaCommand(int argc, char** argv) {
  // The arguments start at argv[0], without the command's name, so argc is 0 when nothing was
  // given and 1 with a NAME.
  if (argc > 0 && IsHelpOption(argv[0])) {
    PrintCommandHelp(kHelp, stdout);
    return 0;
  }
  if (argc > 1) return UsageError(kHelp, "too many arguments");
  if (argc == 0) {
    ListAll();
    return 0;
  }
  // The schema's names are lower case; files write them in upper case.
  std::string name = argv[0];
  // Only the letters A to Z are changed, whatever the locale, so "CENTERDRILL" is looked up as
  // "centerdrill". The message below still quotes the name as it was typed.
  for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  cct_Type* made = CreateByName(name.c_str());
  if (!made) {
    std::fprintf(stderr, "stepnc: no type or entity named '%s' in the schema%s\n", argv[0], Hint(argv[0]).c_str());
    return 1;
  }
  auto* entity = dynamic_cast<cct_Instance*>(made);
  // The text is completed before the delete because both functions read names and attributes from
  // the object itself.
  std::string text = entity ? DescribeEntity(entity) : DescribeType(made);
  delete made;  // unregistered and unreferenced: nothing else owns it
  std::fputs(text.c_str(), stdout);
  return 0;
}
