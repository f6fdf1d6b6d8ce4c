#include "runtime/registry.h"

#include <cstring>

#include "runtime/enum_select.h"
#include "runtime/holder_util.h"
#include "runtime/instance.h"
#include "runtime/types.h"

namespace {

constexpr uint32_t kRegistrySize = 8192;

cct_TypeMaker typeMaker = nullptr;
cct_EntityMaker entityMaker = nullptr;
int lowestEntity = 0;
int highestEntity = -1;
const char* schemaName = nullptr;

// Reading a file asks for the rows of the same few keywords over and over:
// the rows met lately are kept. A slot holds the whole name and the state of
// its registry, so a hit is exact; longer names always ask the registry.
// PERF: open_bench --file on the million-instance file: the first pass takes
// a quarter longer without it, the open 8%. Registry.LookUpsFollowChangesOfTheRegistry and
// LookUpsTellApartNamesThatLookAlike hold it to the registry's dictionary.
class RowCache {
 public:
  const cct_RegistryRow* Find(const cct_Dictionary& registry, const char* name) {
    size_t n = std::strlen(name);
    if (n >= kText) return Look(registry, name);
    // The length and the first and last eight bytes spell a name of up to
    // sixteen bytes completely, so such a name is compared without a loop.
    Key key = KeyOf(name, n);
    Slot& slot = slots_[SlotOf(key, n)];
    if (slot.registry == &registry && slot.changes == registry.Changes() && slot.length == n &&
        slot.key.head == key.head && slot.key.tail == key.tail && (n <= 16 || std::memcmp(slot.text, name, n) == 0))
      return slot.row;
    slot.row = Look(registry, name);
    slot.registry = &registry;
    slot.changes = registry.Changes();
    slot.length = static_cast<uint32_t>(n);
    slot.key = key;
    std::memcpy(slot.text, name, n);
    return slot.row;
  }

 private:
  static constexpr size_t kText = 48;
  static constexpr size_t kSlots = 64;
  static const cct_RegistryRow* Look(const cct_Dictionary& registry, const char* name) {
    return static_cast<const cct_RegistryRow*>(registry.Find(name));
  }
  struct Key {
    uint64_t head;
    uint64_t tail;
  };
  // Loads that overlap in the middle of a short name cover it whole.
  static Key KeyOf(const char* name, size_t n) {
    Key key = {0, 0};
    if (n >= 8) {
      std::memcpy(&key.head, name, 8);
      std::memcpy(&key.tail, name + n - 8, 8);
    } else if (n >= 4) {
      uint32_t head = 0, tail = 0;
      std::memcpy(&head, name, 4);
      std::memcpy(&tail, name + n - 4, 4);
      key = {head, tail};
    } else {
      for (size_t i = 0; i < n; ++i) key.head = key.head << 8 | static_cast<unsigned char>(name[i]);
    }
    return key;
  }
  // A collision only costs a look-up.
  static size_t SlotOf(const Key& key, size_t n) {
    uint64_t h = (key.head * 0x9E3779B97F4A7C15ull) ^ key.tail ^ n;
    return static_cast<size_t>((h * 0xC2B2AE3D27D4EB4Full) >> 58);
  }
  static_assert(kSlots == 64, "SlotOf keeps six bits");
  struct Slot {
    const cct_Dictionary* registry = nullptr;
    const cct_RegistryRow* row = nullptr;
    uint32_t changes = 0;
    uint32_t length = 0;
    Key key = {0, 0};
    char text[kText] = {};
  };
  Slot slots_[kSlots];
};

const cct_RegistryRow* FindRow(const cct_Dictionary& registry, const char* name) {
  constinit thread_local RowCache cache;
  if (!name) return nullptr;
  return cache.Find(registry, name);
}

// Both registries exist before main() runs, so that a lookup made before
// the schema fills them simply finds nothing.
struct CreateAtStartUp {
  CreateAtStartUp() {
    cct_TypeRegistry();
    cct_EntityRegistry();
  }
} createAtStartUp;

}  // namespace

cct_Dictionary& cct_TypeRegistry() {
  static cct_Dictionary registry(kRegistrySize);
  return registry;
}

cct_Dictionary& cct_EntityRegistry() {
  static cct_Dictionary registry(kRegistrySize);
  return registry;
}

cct_Dictionary* cct_FillRegistry(cct_Dictionary& registry, const cct_RegistryRow* table) {
  for (const cct_RegistryRow* row = table; row && row->id != 0; ++row)
    if (row->name) registry.Insert(row->name, const_cast<cct_RegistryRow*>(row));
  return &registry;
}

void cct_InstallTypeMaker(cct_TypeMaker maker) { typeMaker = maker; }

void cct_InstallEntityMaker(cct_EntityMaker maker, int lowest, int highest) {
  entityMaker = maker;
  lowestEntity = lowest;
  highestEntity = highest;
}

void cct_InstallSchemaName(const char* name) { schemaName = name; }

cct_Type* cct_NewBuiltinHolder(int kind) {
  switch (kind) {
    case cct_KIND_INTEGER: return new cct_IntegerType;
    case cct_KIND_REAL: return new cct_RealType;
    case cct_KIND_LOGICAL: return new cct_LogicalType;
    case cct_KIND_ENUMERATION: return new cct_EnumType;
    case cct_KIND_STRING: return new cct_StringType;
    case cct_KIND_BINARY: return new cct_BinaryType;
    case cct_KIND_BOOLEAN: return new cct_BooleanType;
    default: return nullptr;
  }
}

cct_Type* CreateType(int id) {
  if (id > 2000) return CreateEntity(id);
  switch (id) {
    case cct_ID_INTEGER: return new cct_IntegerType;
    case cct_ID_REAL: return new cct_RealType;
    case cct_ID_LOGICAL: {
      auto* logical = new cct_LogicalType;
      logical->SetRaw(-1);
      return logical;
    }
    case cct_ID_BOOLEAN: return new cct_BooleanType;
    case cct_ID_STRING: return new cct_StringType;
    case cct_ID_BINARY: return new cct_BinaryType;
    case cct_ID_ENUMERATION: return new cct_EnumType;
    default: break;
  }
  if (id >= 1001 && id <= 2999 && typeMaker) return typeMaker(id);
  return nullptr;
}

cct_Instance* CreateEntity(int id) {
  int n = id;
  if (id > 3000)
    n = id - 3000;
  else if (id > 2000)
    n = id - 2000;
  if (!entityMaker || n < lowestEntity - 3000 || n > highestEntity - 3000) return nullptr;
  return entityMaker(3000 + n);
}

cct_Type* CreateByName(const char* name) {
  if (const cct_RegistryRow* row = FindRow(cct_TypeRegistry(), name)) return CreateType(row->id);
  return CreateEntityByName(name);
}

cct_Instance* CreateEntityByName(const char* name) {
  const cct_RegistryRow* row = FindRow(cct_EntityRegistry(), name);
  return row ? CreateEntity(row->id) : nullptr;
}

int EntityID(const char* name) {
  const cct_RegistryRow* row = FindRow(cct_EntityRegistry(), name);
  return row ? row->id : 0;
}

const char* SchemaName() { return schemaName ? schemaName : ""; }
