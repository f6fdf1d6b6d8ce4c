/*
 * Expands one list of types and entities several times, each time under another macro definition,
 * into maker declarations, name-to-identifier rows and the switches that call the makers. Since
 * all three come from the same list, a row and its maker cannot drift apart. The two register
 * functions install makers and schema name in the runtime first and then fill its registries from
 * the rows.
 */
#include "schema/schema.h"

class cct_Type;
class cct_Instance;

namespace iso14649 {
#define ISO14649_TYPE(id, name) cct_Type* Make_##name();
#define ISO14649_ENTITY(id, name) cct_Instance* Make_##name();
#include "schema/iso14649_list.inc"
}  // namespace iso14649

namespace {

// Both schema names in one text: a written file has one FILE_SCHEMA entry.
constexpr const char* kSchemaName = "machining_schema milling_schema";

constexpr cct_RegistryRow kTypeRows[] = {
#define ISO14649_TYPE(id, name) {#name, id},
#include "schema/iso14649_list.inc"
    {nullptr, 0}};

constexpr cct_RegistryRow kEntityRows[] = {
#define ISO14649_ENTITY(id, name) {#name, id},
#include "schema/iso14649_list.inc"
    {nullptr, 0}};

constexpr int kLowestEntity = kEntityRows[0].id;
// The array also holds the closing null row, hence minus 2: three entities make four rows, and the
// last real one has index 2.
constexpr int kHighestEntity = kEntityRows[sizeof kEntityRows / sizeof kEntityRows[0] - 2].id;

cct_Type* MakeType(int id) {
  switch (id) {
#define ISO14649_TYPE(id, name) \
  case id:                      \
    return iso14649::Make_##name();
#include "schema/iso14649_list.inc"
    default:
      return nullptr;
  }
}

cct_Instance* MakeEntity(int id) {
  switch (id) {
#define ISO14649_ENTITY(id, name) \
  case id:                        \
    return iso14649::Make_##name();
#include "schema/iso14649_list.inc"
    default:
      return nullptr;
  }
}

}  // namespace

cct_Dictionary* RegisterTypes() {
  cct_InstallTypeMaker(MakeType);
  cct_InstallSchemaName(kSchemaName);
  return cct_FillRegistry(cct_TypeRegistry(), kTypeRows);
}

cct_Dictionary* RegisterEntities() {
  cct_InstallEntityMaker(MakeEntity, kLowestEntity, kHighestEntity);
  cct_InstallSchemaName(kSchemaName);
  return cct_FillRegistry(cct_EntityRegistry(), kEntityRows);
}

const cct_RegistryRow* SchemaTypeRows() { return kTypeRows; }
const cct_RegistryRow* SchemaEntityRows() { return kEntityRows; }
