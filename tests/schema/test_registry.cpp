// The factories and registries as the schema fills them.
#include <cstring>

#include "runtime/aggregate.h"
#include "runtime/enum_select.h"
#include "runtime/types.h"
#include "schema/iso14649.h"
#include "schema_fixture.h"

namespace {

// Checks that names and identifiers lead to the right objects through the factories and the two
// registries. A name or number goes into a factory, and the holder that comes back is examined for
// its class, identifier and starting state. The last test goes through selects and aggregates
// instead, which reach the same factory on their own.
class RegistryTest : public SchemaTest {};

TEST_F(RegistryTest, CreateByNameMakesTypesAndEntities) {
  Owned point(CreateByName("cartesian_point"));
  ASSERT_NE(point, nullptr);
  EXPECT_EQ(point->TypeID(), 3266);
  auto* instance = dynamic_cast<cct_Instance*>(point.get());
  ASSERT_NE(instance, nullptr);
  ASSERT_EQ(instance->AttributeCount(), 2);
  // A new instance has its attribute holders in place but unset, and no name, registration or
  // reference yet.
  EXPECT_FALSE(instance->Attribute(0)->IsSet());
  EXPECT_FALSE(instance->Attribute(1)->IsSet());
  EXPECT_EQ(instance->InstanceName(), nullptr);
  EXPECT_FALSE(instance->IsRegistered());
  EXPECT_EQ(instance->RefCount(), 0);

  Owned length(CreateByName("length_measure"));
  ASSERT_NE(length, nullptr);
  EXPECT_EQ(length->TypeID(), 1051);
  EXPECT_NE(dynamic_cast<cct_RealType*>(length.get()), nullptr);
  EXPECT_FALSE(length->IsSet());
}

// Names are matched byte for byte: the scanner hands them over lower-cased.
TEST_F(RegistryTest, NamesThatFindNothing) {
  for (const char* name : {"CARTESIAN_POINT", "Cartesian_point", "cartesian_point ", "", "file_name",
                           "file_schema", "file_description", "stroke_connection_strategy_"})
    EXPECT_EQ(Owned(CreateByName(name)), nullptr) << '"' << name << '"';
  // CreateByName accepts length_measure, but the entity-only calls refuse it because it is a type.
  EXPECT_EQ(OwnedInstance(CreateEntityByName("length_measure")), nullptr);
  EXPECT_EQ(OwnedInstance(CreateEntityByName("file_name")), nullptr);
  // Zero means no such entity. It cannot clash with a real identifier, since a zero id also ends
  // the row tables.
  EXPECT_EQ(EntityID("length_measure"), 0);
  EXPECT_EQ(EntityID("CARTESIAN_POINT"), 0);
  EXPECT_EQ(EntityID("cartesian_point"), 3266);
  EXPECT_EQ(EntityID("plunge_toolaxis"), 3369);
}

TEST_F(RegistryTest, IdentifierRules) {
  // An entity answers to two numbers: its own from 3002 to 3369, and the same less 1000, so 2266
  // and 3266 both make a cartesian_point. Defined types run from 1001 to 1056, and the built-in
  // types have small numbers.
  const std::pair<int, const char*> made[] = {
      {2266, "cartesian_point"}, {3266, "cartesian_point"}, {2002, "specification"}, {3002, "specification"},
      {3369, "plunge_toolaxis"}, {2369, "plunge_toolaxis"}, {1001, "parameter_value"}, {1056, "cutmode_type"},
      {2, "INTEGER"},            {3, "REAL"},               {5, "BOOLEAN"},          {6, "STRING"},
  };
  for (const auto& [id, name] : made) {
    Owned t(CreateType(id));
    ASSERT_NE(t, nullptr) << id;
    EXPECT_STREQ(t->TypeName(), name) << id;
  }
  // Mostly the numbers just outside each range, such as 1000 and 1057 around the types, or 2001
  // and 2370 around the aliases.
  for (int id : {0, -1, 1, 9, 12, 100, 200, 1000, 1057, 2000, 2001, 2370, 3001, 3370})
    EXPECT_EQ(Owned(CreateType(id)), nullptr) << id;
  for (int id : {3001, 2001, 3370, 1051, 0})
    EXPECT_EQ(OwnedInstance(CreateEntity(id)), nullptr) << id;
  OwnedInstance alias(CreateEntity(2266));
  ASSERT_NE(alias, nullptr);
  // The alias works only on the way in: the instance reports 3266, not 2266.
  EXPECT_EQ(alias->TypeID(), 3266);

  Owned logical(CreateType(4));
  ASSERT_NE(logical, nullptr);
  EXPECT_EQ(logical->TypeKind(), cct_KIND_LOGICAL);
  // Unlike the length_measure holder, a new LOGICAL already counts as set and reads -1, so IsSet
  // does not show whether a value was ever given.
  EXPECT_TRUE(logical->IsSet());
  EXPECT_EQ(logical->GetInteger(), -1);
}

TEST_F(RegistryTest, RegistriesHoldTheTablesAndFillingTwiceChangesNothing) {
  EXPECT_EQ(RegisterTypes(), &cct_TypeRegistry());
  EXPECT_EQ(RegisterEntities(), &cct_EntityRegistry());
  int types = 0, entities = 0;
  // The rows end at id 0, and the counters advance with them for the totals below.
  for (const cct_RegistryRow* row = SchemaTypeRows(); row->id != 0; ++row, ++types) {
    const auto* found = static_cast<const cct_RegistryRow*>(cct_TypeRegistry().Find(row->name));
    ASSERT_NE(found, nullptr) << row->name;
    EXPECT_EQ(found->id, row->id);
    // No name may stand in both registries, so a name alone settles whether it means a type or an
    // entity.
    EXPECT_EQ(cct_EntityRegistry().Find(row->name), nullptr) << row->name;
  }
  for (const cct_RegistryRow* row = SchemaEntityRows(); row->id != 0; ++row, ++entities) {
    EXPECT_EQ(EntityID(row->name), row->id);
    EXPECT_EQ(cct_TypeRegistry().Find(row->name), nullptr) << row->name;
  }
  // The totals match the identifier ranges without gaps: 1056 - 1001 + 1 is 56 and 3369 - 3002 + 1
  // is 368.
  EXPECT_EQ(types, 56);
  EXPECT_EQ(entities, 368);
  EXPECT_EQ(SchemaTypeRows()[0].id, 1001);
  EXPECT_EQ(SchemaTypeRows()[55].id, 1056);
  EXPECT_EQ(SchemaEntityRows()[0].id, 3002);
  EXPECT_EQ(SchemaEntityRows()[367].id, 3369);
  EXPECT_STREQ(SchemaName(), "machining_schema milling_schema");
}

// Selects and aggregates make their member and element holders through the
// factory, so the schema's own classes come back out of them.
TEST_F(RegistryTest, SelectsAndAggregatesMakeSchemaHoldersThroughTheFactory) {
  iso14649::trimming_select trim;
  OwnedInstance point(CreateEntityByName("cartesian_point"));
  OwnedInstance line(CreateEntityByName("line"));
  cct_RealType real;
  real.Set(0.5);
  cct_IntegerType integer;
  integer.Set(2);
  // The select admits cartesian_point, parameter_value and REAL, so a line and an INTEGER are
  // refused.
  EXPECT_NE(trim.TestCompatibility(point.get()), 0);
  EXPECT_EQ(trim.TestCompatibility(line.get()), 0);
  EXPECT_NE(trim.TestCompatibility(&real), 0);
  EXPECT_EQ(trim.TestCompatibility(&integer), 0);
  iso14649::restricted_area_select area;
  OwnedInstance block(CreateEntityByName("block"));
  EXPECT_NE(area.TestCompatibility(block.get()), 0);

  cct_EnumType literal;
  literal.Set("RAPID");
  iso14649::toolpath_speedprofile speed;
  speed.Set(&literal);
  // A plain enumeration literal is matched to the member type that knows it, here speed_name with
  // identifier 1019.
  EXPECT_EQ(speed.memberTypeID, 1019);
  Owned member(speed.Get(0, 1));
  ASSERT_NE(dynamic_cast<iso14649::speed_name*>(member.get()), nullptr);
  EXPECT_STREQ(member->GetString(), "rapid");
  EXPECT_TRUE(member->HasFlag(cct_TEMPORARY));

  OwnedInstance person(CreateEntityByName("person"));
  // Attribute 3 of person is middle_names, a list of label.
  auto* names = dynamic_cast<cct_AggregateType_1d*>(person->Attribute(3));
  ASSERT_NE(names, nullptr);
  // The list needs its one element before SetType can fill index 0.
  ASSERT_EQ(names->SetDimensions(1), 1);
  iso14649::label name;
  name.Set("Dr.");
  names->SetType(&name, 0);
  Owned element(names->ElementHolder(0));
  ASSERT_NE(dynamic_cast<iso14649::label*>(element.get()), nullptr);
  EXPECT_STREQ(element->GetString(), "Dr.");
}

}  // namespace
