// The two schema registries and the factories that turn a name or an
// identifier into an object of the compiled schema.
//
// The runtime knows no schema: it holds the two name tables, created empty
// at start-up, and the schema library fills them and installs its makers
// (RegisterTypes, RegisterEntities). Tests may install their own.
#pragma once

#include "runtime/containers.h"

class cct_Type;
class cct_Instance;

struct cct_RegistryRow {
  const char* name;
  int id;
};

using cct_TypeMaker = cct_Type* (*)(int id);        // 1001..2999
using cct_EntityMaker = cct_Instance* (*)(int id);  // 3002..3999

cct_Dictionary& cct_TypeRegistry();
cct_Dictionary& cct_EntityRegistry();
// Inserts each row under its name until a row with identifier 0; an
// existing key keeps its first row.
cct_Dictionary* cct_FillRegistry(cct_Dictionary& registry, const cct_RegistryRow* table);
void cct_InstallTypeMaker(cct_TypeMaker maker);
void cct_InstallEntityMaker(cct_EntityMaker maker, int lowestEntity, int highestEntity);
// The text is not copied: the caller keeps it alive (a literal).
void cct_InstallSchemaName(const char* name);

cct_Type* CreateType(int id);
cct_Instance* CreateEntity(int id);
cct_Type* CreateByName(const char* name);
cct_Instance* CreateEntityByName(const char* name);
int EntityID(const char* name);
const char* SchemaName();
