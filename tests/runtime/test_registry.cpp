// The registry core: the type factory over the runtime's own holders and
// the installed makers, the entity factory's identifier ranges, and the
// look-ups by name.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "test_schema.h"

using namespace test_schema;

namespace {

// Checks how identifiers and names are turned into holders and entities. Env installs the test
// schema's makers before the first test; creating it in a namespace-scope initializer registers it
// with GoogleTest, which takes ownership. Identifiers go straight to the makers, while names are
// first looked up in the type or entity registry. Makers, registries and schema name are global
// and shared by the tests, so a test that changes them has to put them back.
struct Env : ::testing::Environment {
  void SetUp() override { Install(); }
};
const auto* const env = ::testing::AddGlobalTestEnvironment(new Env);

}  // namespace

TEST(Registry, CreateTypeByIdentifier) {
  struct Row {
    int id;
    const char* typeName;  // null: nothing is made
    int typeID, kind;
    bool set;
  };
  // Identifiers 3266 and 2266 both give a cartesian_point that calls itself 3266. The rows with a
  // null name make nothing, among them 12, which the plain entity reference reports as its own
  // identifier.
  const Row rows[] = {
      {2, "INTEGER", 2, 5, false},
      {3, "REAL", 3, 6, false},
      {4, "LOGICAL", 4, 7, true},  // unknown, not unset
      {5, "BOOLEAN", 5, 17, false},
      {6, "STRING", 6, 9, false},
      {7, "BINARY", 7, 10, false},
      {8, "ENUMERATION", 8, 8, false},
      {1051, "length_measure", 1051, 6, false},
      {1022, "fitting_type", 1022, 8, false},
      {1035, "trimming_select", 1035, 16, false},
      {3266, "cartesian_point", 3266, 4, false},
      {2266, "cartesian_point", 3266, 4, false},
      {1, nullptr, 0, 0, false},
      {9, nullptr, 0, 0, false},
      {12, nullptr, 0, 0, false},
      {100, nullptr, 0, 0, false},
      {200, nullptr, 0, 0, false},
      {1000, nullptr, 0, 0, false},
      {1057, nullptr, 0, 0, false},
      {0, nullptr, 0, 0, false},
      {-3, nullptr, 0, 0, false},
      {3001, nullptr, 0, 0, false},
      {3370, nullptr, 0, 0, false},
  };
  for (const Row& row : rows) {
    std::unique_ptr<cct_Type> made(CreateType(row.id));
    if (!row.typeName) {
      EXPECT_EQ(made, nullptr) << row.id;
      continue;
    }
    ASSERT_NE(made, nullptr) << row.id;
    EXPECT_STREQ(made->TypeName(), row.typeName) << row.id;
    EXPECT_EQ(made->TypeID(), row.typeID) << row.id;
    EXPECT_EQ(made->TypeKind(), row.kind) << row.id;
    // Entities use UNSET for "no name yet"; holders for "no value".
    if (row.kind != 4) {
      EXPECT_EQ(made->IsSet(), row.set) << row.id;
    }
  }
  std::unique_ptr<cct_Type> logical(CreateType(4));
  // A new LOGICAL counts as set because unknown is one of its values, read as -1.
  EXPECT_EQ(logical->GetInteger(), -1);
}

TEST(Registry, CreateEntityFoldsTheTwoRanges) {
  struct Row {
    int id;
    int made;  // 0: nothing
  };
  // An identifier in the 2000 range means the entity 1000 higher, so 2265 makes 3265, while 2001
  // folds to 3001 and makes nothing. The result reports the higher number in either case.
  const Row rows[] = {{3265, 3265}, {2265, 3265}, {3300, 3300}, {3079, 3079}, {3001, 0}, {2001, 0},
                      {3370, 0},    {3002, 0},    {0, 0},       {-1, 0}};
  for (const Row& row : rows) {
    std::unique_ptr<cct_Instance> made(CreateEntity(row.id));
    EXPECT_EQ(made ? made->TypeID() : 0, row.made) << row.id;
  }
}

TEST(Registry, LookUpsByName) {
  std::unique_ptr<cct_Type> point(CreateByName("cartesian_point"));
  ASSERT_NE(point, nullptr);
  EXPECT_EQ(point->TypeID(), 3266);
  std::unique_ptr<cct_Type> length(CreateByName("length_measure"));
  ASSERT_NE(length, nullptr);
  EXPECT_EQ(length->TypeID(), 1051);
  // Kind 6 is the kind of REAL, so the named type keeps its own identifier 1051 but behaves as a
  // real number.
  EXPECT_EQ(length->TypeKind(), 6);

  EXPECT_EQ(CreateByName("CARTESIAN_POINT"), nullptr);
  EXPECT_EQ(CreateByName("no_such_thing"), nullptr);
  EXPECT_EQ(CreateByName(nullptr), nullptr);
  // The name exists only as a type, so the entity look-up makes nothing and EntityID() below
  // answers 0.
  EXPECT_EQ(CreateEntityByName("length_measure"), nullptr);
  EXPECT_EQ(CreateEntityByName("file_name"), nullptr);
  std::unique_ptr<cct_Instance> holderEntity(CreateEntityByName("holder"));
  ASSERT_NE(holderEntity, nullptr);
  EXPECT_EQ(holderEntity->AttributeCount(), 2);

  EXPECT_EQ(EntityID("direction"), 3079);
  EXPECT_EQ(EntityID("length_measure"), 0);
  EXPECT_EQ(EntityID(nullptr), 0);
}

TEST(Registry, FillingKeepsTheFirstRowOfAName) {
  cct_Dictionary registry(8192);
  // Identifier 0 ends the table, so delta is not read. The second alpha does not replace the
  // first, which leaves two items: alpha with 1001 and beta.
  const cct_RegistryRow rows[] = {{"alpha", 1001}, {"beta", 1002}, {"alpha", 1003}, {"gamma", 0}, {"delta", 1004}};
  EXPECT_EQ(cct_FillRegistry(registry, rows), &registry);
  EXPECT_EQ(registry.Items(), 2u);
  auto* alpha = static_cast<const cct_RegistryRow*>(registry.Find("alpha"));
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(alpha->id, 1001);
  EXPECT_EQ(registry.Find("delta"), nullptr);  // after the end row
  EXPECT_EQ(cct_FillRegistry(registry, nullptr), &registry);
  EXPECT_EQ(cct_TypeRegistry().Size(), 16384u);
}

TEST(Registry, WithoutMakersNothingSchemaSpecificIsMade) {
  cct_InstallTypeMaker(nullptr);
  cct_InstallEntityMaker(nullptr, 3002, 3369);
  EXPECT_EQ(CreateType(1051), nullptr);
  EXPECT_EQ(CreateType(3266), nullptr);
  EXPECT_EQ(CreateByName("cartesian_point"), nullptr);
  std::unique_ptr<cct_Type> real(CreateType(3));
  EXPECT_NE(real, nullptr);
  // Later tests need the makers again. The checks above are EXPECTs, which carry on after a
  // failure, so this line is still reached.
  Install();
  std::unique_ptr<cct_Type> again(CreateType(1051));
  EXPECT_NE(again, nullptr);
}

TEST(Registry, SchemaName) {
  EXPECT_STREQ(SchemaName(), "");
  cct_InstallSchemaName("machining_schema milling_schema");
  EXPECT_STREQ(SchemaName(), "machining_schema milling_schema");
  // Null resets the name to the empty text the test started from; callers get a string, not null.
  cct_InstallSchemaName(nullptr);
  EXPECT_STREQ(SchemaName(), "");
}

TEST(Registry, LookUpsFollowChangesOfTheRegistry) {
  // Names asked for again are answered from what was found lately; a
  // registry changed since must be asked afresh, in either direction.
  cct_Dictionary& entities = cct_EntityRegistry();
  // Asking before the insertion matters: a remembered miss must not hide the row added next, just
  // as a remembered hit must not outlive its removal below.
  EXPECT_EQ(EntityID("late_entity"), 0);
  const cct_RegistryRow late = {"late_entity", 3266};
  // The registry is given the address of a local row, which is taken out again before the row goes
  // out of scope.
  entities.Insert(late.name, const_cast<cct_RegistryRow*>(&late));
  EXPECT_EQ(EntityID("late_entity"), 3266);
  std::unique_ptr<cct_Instance> made(CreateEntityByName("late_entity"));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->TypeID(), 3266);
  entities.Remove("late_entity");
  EXPECT_EQ(EntityID("late_entity"), 0);
  EXPECT_EQ(CreateEntityByName("late_entity"), nullptr);
  // One name in both registries: each answers for itself.
  cct_Dictionary& types = cct_TypeRegistry();
  EXPECT_EQ(EntityID("length_measure"), 0);
  EXPECT_NE(types.Find("length_measure"), nullptr);
  EXPECT_EQ(EntityID("direction"), 3079);
}

TEST(Registry, LookUpsTellApartNamesThatLookAlike) {
  // Pairs that agree in length and in their first and last bytes, around
  // the lengths where the remembered rows compare names differently; each
  // is asked for in turns, so a remembered row of the other would show.
  const std::string middle16 = "abcdefgh" "ijklmnop";
  struct Row {
    std::string one, other;
  } rows[] = {
      {"a", "b"},
      {"abc", "abd"},
      {"abcd", "abce"},
      {"abcxefg", "abcyefg"},
      {"abcdefgh", "abcdefgi"},
      {"abcdefgXijklmnop", "abcdefgYijklmnop"},
      {"abcdefgh" "X" "ijklmnop", "abcdefgh" "Y" "ijklmnop"},
      {middle16 + middle16 + std::string(15, 'x') + "1", middle16 + middle16 + std::string(15, 'x') + "2"},
      {middle16 + middle16 + std::string(16, 'x'), middle16 + middle16 + std::string(15, 'x') + "y"},
  };
  cct_Dictionary& entities = cct_EntityRegistry();
  std::vector<cct_RegistryRow> registered;
  registered.reserve(2 * std::size(rows));
  for (const Row& row : rows) {
    registered.push_back({row.one.c_str(), 3266});
    registered.push_back({row.other.c_str(), 3079});
  }
  // Rows are inserted only after the vector is complete, so their addresses no longer move while
  // the registry refers to them.
  for (const cct_RegistryRow& row : registered) entities.Insert(row.name, const_cast<cct_RegistryRow*>(&row));
  // The two names of a pair carry different identifiers, 3266 and 3079, so an answer taken from
  // the wrong one is visible. The first round can fill the memory and the later ones meet it; the
  // added z tests a longer name with the same beginning.
  for (int round = 0; round < 3; ++round)
    for (const Row& row : rows) {
      EXPECT_EQ(EntityID(row.one.c_str()), 3266) << row.one;
      EXPECT_EQ(EntityID(row.other.c_str()), 3079) << row.other;
      EXPECT_EQ(EntityID((row.one + "z").c_str()), 0) << row.one << "z";
    }
  // The rows and their names are local, so they leave the shared registry here. The last loop
  // makes sure that no removed name is still answered from memory.
  for (const cct_RegistryRow& row : registered) entities.Remove(row.name);
  for (const Row& row : rows) EXPECT_EQ(EntityID(row.one.c_str()), 0) << row.one;
}
