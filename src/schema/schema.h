// The compiled ISO 14649 schema: filling the registries and the schema's own
// tables.
//
//   RegisterTypes(); RegisterEntities();   // once at start-up, before reading
//   cct_Instance* p = CreateEntityByName("cartesian_point");
#pragma once

#include "runtime/registry.h"

// Fill the runtime's type or entity registry from the schema's table and
// install the schema's makers and name; both return the registry filled.
// Calling them again changes nothing.
cct_Dictionary* RegisterTypes();
cct_Dictionary* RegisterEntities();

// The schema's rows in identifier order (types 1001.., entities 3002..),
// each table ended by a row with identifier 0.
const cct_RegistryRow* SchemaTypeRows();
const cct_RegistryRow* SchemaEntityRows();
