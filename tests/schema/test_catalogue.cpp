// The compiled catalogue against the figures and lists the schema is known
// by. Everything counted here is read from the generated classes.
#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "runtime/aggregate.h"
#include "runtime/entity_type.h"
#include "runtime/enum_select.h"
#include "schema/iso14649.h"
#include "schema_fixture.h"

namespace {

// AttributeCount() of entities 3002..3369, as the schema catalogue lists it.
const int kAttributeCounts[] = {
    4, 0, 0, 0, 1, 2, 2, 0, 1, 1, 5, 6, 9, 0, 5, 5, 5, 5, 5, 2,  // 3002
    0, 0, 1, 2, 2, 3, 4, 7, 1, 1, 2, 6, 2, 2, 2, 5, 8, 5, 6, 2,  // 3022
    1, 2, 6, 0, 2, 4, 0, 0, 2, 3, 1, 8, 8, 0, 2, 2, 4, 5, 6, 8,  // 3042
    9, 2, 3, 1, 0, 6, 7, 3, 2, 2, 1, 5, 5, 0, 3, 9, 8, 2, 5, 0,  // 3062
    0, 5, 6, 2, 6, 3, 5, 1, 1, 5, 1, 1, 8, 0, 2, 2, 3, 1, 4, 7,  // 3082
    2, 2, 2, 2, 3, 3, 14, 17, 8, 3, 2, 2, 2, 4, 4, 6, 9, 3, 3, 8,  // 3102
    2, 0, 5, 0, 1, 5, 8, 6, 2, 7, 9, 5, 7, 3, 3, 0, 3, 9, 9, 6,  // 3122
    7, 1, 1, 6, 0, 2, 2, 5, 1, 3, 5, 5, 3, 10, 11, 2, 3, 2, 6, 2,  // 3142
    3, 5, 1, 3, 1, 2, 5, 2, 4, 1, 2, 2, 1, 0, 8, 3, 1, 3, 2, 7,  // 3162
    6, 3, 3, 2, 6, 2, 2, 3, 6, 1, 5, 6, 3, 2, 12, 6, 3, 2, 4, 4,  // 3182
    3, 3, 2, 5, 5, 2, 5, 3, 3, 2, 8, 4, 2, 6, 4, 2, 3, 5, 11, 2,  // 3202
    1, 15, 6, 8, 4, 1, 2, 2, 3, 8, 3, 6, 6, 7, 3, 2, 10, 6, 8, 0,  // 3222
    1, 2, 0, 9, 8, 6, 4, 1, 4, 9, 1, 7, 2, 6, 3, 4, 4, 13, 1, 4,  // 3242
    2, 2, 1, 1, 2, 2, 3, 5, 9, 1, 6, 7, 9, 4, 5, 5, 4, 0, 2, 7,  // 3262
    12, 5, 2, 2, 6, 5, 4, 2, 13, 5, 9, 4, 2, 9, 1, 5, 2, 1, 5, 5,  // 3282
    0, 6, 3, 9, 14, 17, 17, 14, 14, 6, 4, 5, 5, 5, 15, 1, 1, 2, 0, 1,  // 3302
    2, 10, 2, 18, 14, 2, 1, 3, 11, 12, 16, 16, 2, 14, 14, 15, 15, 2, 6, 2,  // 3322
    17, 12, 4, 14, 14, 0, 2, 3, 1, 15, 4, 3, 5, 0, 4, 2, 9, 15, 14, 2,  // 3342
    2, 6, 2, 2, 6, 16, 1, 1,  // 3362
};

// The vector owns the instances and the map holds plain pointers to them. Moving the vector moves
// the handles but not the instances, so the pointers in byName stay valid for as long as the
// catalogue lives.
struct Catalogue {
  std::vector<OwnedInstance> entities;  // in identifier order
  std::map<std::string, const cct_Instance*> byName;
};

// The catalogue is built on the first call and shared by the tests, which is why it comes back
// const. The first call has to come from a test body, after SetUpTestSuite has filled the
// registries. Nothing called while it is being built may call AllEntities again, because
// re-entering the initialisation of a local static is undefined.
const Catalogue& AllEntities() {
  static const Catalogue catalogue = [] {
    Catalogue c;
    // The row table ends at a row whose id is 0.
    for (const cct_RegistryRow* row = SchemaEntityRows(); row->id != 0; ++row) {
      c.entities.emplace_back(CreateEntity(row->id));
      // A failed creation leaves a null in the vector, so positions still match rows and
      // FiguresOfTheEntityCatalogue can report the gap. The name is left out of byName, where at()
      // would then throw std::out_of_range.
      if (c.entities.back()) c.byName[row->name] = c.entities.back().get();
    }
    return c;
  }();
  return catalogue;
}

// Direct supertypes are the proper supertypes that no other proper supertype
// lists as its own ancestor.
std::vector<std::string> DirectSupertypes(const cct_Instance& e) {
  const Catalogue& c = AllEntities();
  std::vector<std::string> all = SupertypeNameList(e);
  // The list ends with the entity's own name. Without this step the entity would count as its own
  // supertype, and the names before it would all be hidden as its ancestors.
  all.pop_back();
  std::vector<std::string> direct;
  for (const std::string& s : all) {
    bool inherited = false;
    // HasSupertype also answers true for an entity's own name, so the test t != s is essential:
    // without it each s would mark itself as inherited and the result would be empty.
    for (const std::string& t : all)
      if (t != s && c.byName.at(t)->HasSupertype(s.c_str())) inherited = true;
    if (!inherited) direct.push_back(s);
  }
  return direct;
}

// The attributes an entity declares itself: those no proper supertype has.
std::vector<std::string> OwnAttributes(const cct_Instance& e) {
  const Catalogue& c = AllEntities();
  std::vector<std::string> names = SupertypeNameList(e);
  // The entity's own name has to go first, or its attributes would all be found in its own list
  // and none would be left.
  names.pop_back();
  std::vector<std::string> own;
  for (const std::string& a : AttributeNames(e)) {
    bool inherited = false;
    for (const std::string& s : names) {
      std::vector<std::string> theirs = AttributeNames(*c.byName.at(s));
      inherited |= std::find(theirs.begin(), theirs.end(), a) != theirs.end();
    }
    if (!inherited) own.push_back(a);
  }
  return own;
}

// SetUpTestSuite of the base class runs before the first test here, so the registries are full
// when a test body first calls AllEntities.
class CatalogueTest : public SchemaTest {};

TEST_F(CatalogueTest, FiguresOfTheEntityCatalogue) {
  const Catalogue& c = AllEntities();
  ASSERT_EQ(c.entities.size(), 368u);
  // The loop below indexes the table by entity position. Both sizes are asserted, not just
  // expected, so a mismatch ends the test before a read past the table's end.
  ASSERT_EQ(sizeof kAttributeCounts / sizeof kAttributeCounts[0], 368u);
  int withoutSupertypes = 0, withoutAttributes = 0;
  size_t longestChain = 0, mostAttributes = 0;
  std::string mostName;
  std::vector<std::string> twoDirect;
  for (size_t i = 0; i < c.entities.size(); ++i) {
    const cct_Instance* e = c.entities[i].get();
    ASSERT_NE(e, nullptr) << "entity " << 3002 + i;
    // Identifiers must run without gaps from 3002, because position i stands for entity 3002 + i
    // here and in kAttributeCounts. Position 35 is entity 3037, touch_probing, and its table entry
    // is 5.
    EXPECT_EQ(e->TypeID(), static_cast<int>(3002 + i));
    EXPECT_EQ(e->AttributeCount(), kAttributeCounts[i]) << e->TypeName();
    std::vector<std::string> chain = SupertypeNameList(*e);
    // The list includes the entity itself, so a length of 1 means no supertypes. The longest chain
    // of 7 below is likewise six supertypes plus the entity.
    if (chain.size() == 1) ++withoutSupertypes;
    if (e->AttributeCount() == 0) ++withoutAttributes;
    longestChain = std::max(longestChain, chain.size());
    // The strict comparison keeps the first entity in identifier order if several share the
    // highest count.
    if (static_cast<size_t>(e->AttributeCount()) > mostAttributes) {
      mostAttributes = e->AttributeCount();
      mostName = e->TypeName();
    }
    // Names are collected in identifier order, and the expected list below has to follow the same
    // order.
    if (DirectSupertypes(*e).size() == 2) twoDirect.push_back(e->TypeName());
  }
  EXPECT_EQ(withoutSupertypes, 73);
  EXPECT_EQ(withoutAttributes, 28);
  EXPECT_EQ(longestChain, 7u);
  EXPECT_EQ(mostAttributes, 18u);
  EXPECT_EQ(mostName, "multistep_drilling");
  EXPECT_EQ(twoDirect, (std::vector<std::string>{"touch_probing", "edge_loop", "bounded_pcurve", "topological_region",
                                                 "face_surface", "edge_curve", "rapid_movement", "vertex_point",
                                                 "poly_loop"}));
}

TEST_F(CatalogueTest, PositionalAttributesOfMultistepDrillingAndTouchProbing) {
  const Catalogue& c = AllEntities();
  EXPECT_EQ(AttributeNames(*c.byName.at("multistep_drilling")),
            (std::vector<std::string>{"its_toolpath", "its_tool_direction", "its_id", "retract_plane", "start_point",
                                      "its_tool", "its_technology", "its_machine_functions", "overcut_length",
                                      "cutting_depth", "previous_diameter", "dwell_time_bottom", "feed_on_retract",
                                      "its_machining_strategy", "retract_distance", "first_depth", "depth_of_step",
                                      "dwell_time_step"}));
  const cct_Instance& probing = *c.byName.at("touch_probing");
  // The entity's own name closes the list, and the identifiers below run parallel to the names.
  EXPECT_EQ(SupertypeNameList(probing),
            (std::vector<std::string>{"executable", "workingstep", "operation", "touch_probing"}));
  EXPECT_EQ(ZeroTerminated(probing.SupertypeIDs()), (std::vector<int>{3030, 3035, 3036, 3037}));
  EXPECT_EQ(AttributeNames(probing), (std::vector<std::string>{"its_id", "its_secplane", "its_toolpath",
                                                               "its_tool_direction", "measured_offset"}));
  // Positions 0 to 3 are inherited, so the one attribute touch_probing declares itself,
  // measured_offset, is at 4.
  EXPECT_EQ(probing.FirstOwnAttribute(), 4);
  for (const char* yes : {"executable", "workingstep", "operation", "touch_probing"})
    EXPECT_TRUE(probing.HasSupertype(yes)) << yes;
  // Having an attribute called its_toolpath does not make toolpath a supertype.
  EXPECT_FALSE(probing.HasSupertype("toolpath"));
  // HasSupertype takes an identifier as well as a name; 3036 is operation in the lists above.
  EXPECT_TRUE(probing.HasSupertype(3036));
  EXPECT_FALSE(probing.HasSupertype(3012));
}

// Every entity against its supertypes: the name list merges the direct
// supertypes' lists in order, each identifier belongs to its name, and the
// attributes are each listed entity's own ones in turn, with the holder kind
// and OPTIONAL mark of the entity that declares them.
TEST_F(CatalogueTest, EveryEntityFollowsTheInheritancePattern) {
  const Catalogue& c = AllEntities();
  for (const OwnedInstance& owned : c.entities) {
    const cct_Instance& e = *owned;
    SCOPED_TRACE(e.TypeName());
    std::vector<std::string> names = SupertypeNameList(e);
    // This holds up the rest of the test: DirectSupertypes and OwnAttributes both drop the last
    // name on the understanding that it is the entity's own.
    ASSERT_EQ(names.back(), e.TypeName());
    std::vector<int> ids = ZeroTerminated(e.SupertypeIDs());
    // An assertion, because ids[k] below is read for each position in names.
    ASSERT_EQ(ids.size(), names.size());
    for (size_t k = 0; k < names.size(); ++k) EXPECT_EQ(EntityID(names[k].c_str()), ids[k]) << names[k];

    std::vector<std::string> merged;
    // Keeping the first occurrence means that an ancestor reached through two direct supertypes is
    // listed once, at the place where the first of them brings it in. The comparison below is on
    // order as well as content.
    for (const std::string& d : DirectSupertypes(e))
      for (const std::string& n : SupertypeNameList(*c.byName.at(d)))
        if (std::find(merged.begin(), merged.end(), n) == merged.end()) merged.push_back(n);
    merged.push_back(e.TypeName());
    EXPECT_EQ(names, merged);

    // Position in the entity's full attribute list. It runs on across the listed entities, and
    // since the entity itself is last in names, its own attributes come at the end.
    int i = 0;
    for (const std::string& n : names) {
      const cct_Instance& declarer = *c.byName.at(n);
      for (const std::string& a : OwnAttributes(declarer)) {
        // Past the last attribute AttributeName gives null, which must not reach the string
        // comparison below, so the test stops here instead.
        ASSERT_LT(i, e.AttributeCount());
        EXPECT_EQ(e.AttributeName(i), a);
        // Finds the attribute's position in its declarer, which can differ from i when the entity
        // has other supertypes listed earlier. The search ends because the name was taken from
        // this same declarer.
        int j = 0;
        while (declarer.AttributeName(j) != a) ++j;
        // The two holders belong to different instances, so they are compared by type name, kind
        // and OPTIONAL mark, not by address.
        const cct_Type* mine = e.Attribute(i);
        const cct_Type* theirs = declarer.Attribute(j);
        EXPECT_STREQ(mine->TypeName(), theirs->TypeName()) << a;
        EXPECT_EQ(mine->TypeKind(), theirs->TypeKind()) << a;
        EXPECT_EQ(mine->HasFlag(cct_OPTIONAL), theirs->HasFlag(cct_OPTIONAL)) << a;
        ++i;
      }
    }
    // Shows that the entity has no attributes beyond those its listed entities declare.
    EXPECT_EQ(i, e.AttributeCount());
    const int own = static_cast<int>(OwnAttributes(e).size());
    // Own attributes sit at the end: touch_probing has 5 with 1 of its own, giving 4. With none of
    // its own the result is 0 and not the attribute count, so 0 alone does not tell whether an
    // entity declares anything; compare EntitiesThatOnlyInheritOrHaveNothing.
    EXPECT_EQ(e.FirstOwnAttribute(), own ? e.AttributeCount() - own : 0);
    // Both ends of the range are checked: an index below 0 or equal to the count gives null, for
    // the holder and for the name. For an entity without attributes that makes index 0 out of
    // range too.
    EXPECT_EQ(e.Attribute(-1), nullptr);
    EXPECT_EQ(e.Attribute(e.AttributeCount()), nullptr);
    EXPECT_EQ(e.AttributeName(-1), nullptr);
    EXPECT_EQ(e.AttributeName(e.AttributeCount()), nullptr);
  }
}

TEST_F(CatalogueTest, EntitiesThatOnlyInheritOrHaveNothing) {
  const Catalogue& c = AllEntities();
  for (const char* name : {"complete_circular_path", "drill", "faceted_brep"}) {
    const cct_Instance& e = *c.byName.at(name);
    // These have attributes but declare none, so 0 here does not mean that the first attribute is
    // their own.
    EXPECT_EQ(e.FirstOwnAttribute(), 0) << name;
    EXPECT_GT(e.AttributeCount(), 0) << name;
  }
  const cct_Instance& path = *c.byName.at("complete_circular_path");
  EXPECT_EQ(AttributeNames(path), (std::vector<std::string>{"placement", "radius"}));
  EXPECT_TRUE(path.Attribute(0)->HasFlag(cct_OPTIONAL));
  EXPECT_FALSE(path.Attribute(1)->HasFlag(cct_OPTIONAL));
  // These have no attributes at all, neither inherited nor their own.
  for (const char* name : {"hole_bottom_condition", "curve", "boolean_expression", "representation_item"}) {
    const cct_Instance& e = *c.byName.at(name);
    EXPECT_EQ(e.AttributeCount(), 0) << name;
    EXPECT_EQ(e.Attribute(0), nullptr) << name;
    EXPECT_EQ(e.AttributeName(0), nullptr) << name;
    EXPECT_EQ(e.FirstOwnAttribute(), 0) << name;
  }
  EXPECT_EQ(AttributeNames(*c.byName.at("conic")), (std::vector<std::string>{"name", "position"}));
  EXPECT_EQ(AttributeNames(*c.byName.at("axis2_placement_3d")),
            (std::vector<std::string>{"name", "location", "axis", "ref_direction"}));
}

TEST_F(CatalogueTest, FreshInstancesAreUnsetButForLogicalsAndMarkedOptional) {
  OwnedInstance surface(CreateEntityByName("b_spline_surface"));
  ASSERT_NE(surface, nullptr);
  for (int i = 0; i < surface->AttributeCount(); ++i) {
    const cct_Type* a = surface->Attribute(i);
    SCOPED_TRACE(surface->AttributeName(i));
    EXPECT_FALSE(a->HasFlag(cct_OPTIONAL));
    // A LOGICAL has no unset state when fresh: it starts out set, with the value -1. Code that
    // looks for missing values through IsSet will therefore not notice an untouched LOGICAL.
    if (a->TypeKind() == cct_KIND_LOGICAL) {
      EXPECT_TRUE(a->IsSet());
      EXPECT_EQ(a->GetInteger(), -1);
    } else {
      EXPECT_FALSE(a->IsSet());
    }
  }
  // Makes sure the LOGICAL branch above was really taken, three times.
  int logicals = 0;
  for (int i = 0; i < surface->AttributeCount(); ++i) logicals += surface->Attribute(i)->TypeKind() == cct_KIND_LOGICAL;
  EXPECT_EQ(logicals, 3);

  OwnedInstance toolpath(CreateEntityByName("toolpath"));
  ASSERT_NE(toolpath, nullptr);
  std::vector<std::string> optional;
  for (int i = 0; i < toolpath->AttributeCount(); ++i)
    if (toolpath->Attribute(i)->HasFlag(cct_OPTIONAL)) optional.push_back(toolpath->AttributeName(i));
  EXPECT_EQ(optional, (std::vector<std::string>{"its_speed", "its_technology", "its_machine_functions"}));
  ::testing::internal::CaptureStderr();
  // The return value is the number of unset attributes not marked OPTIONAL, here its_priority and
  // its_type. The three OPTIONAL ones bring no warning. A BOOLEAN, unlike a LOGICAL, does start
  // unset.
  EXPECT_EQ(toolpath->TestAllSet(), 2);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "\nWarning: Unset non OPTIONAL attribute: ( BOOLEAN)\ntoolpath::its_priority in instance."
            "\nWarning: Unset non OPTIONAL attribute: ( toolpath_type)\ntoolpath::its_type in instance.");
}

// Holder classes by declared type, and the descriptors of aggregates.
TEST_F(CatalogueTest, HoldersAndAggregateDescriptors) {
  // The expected content of one descriptor record. An aggregate has one record per dimension,
  // outermost first.
  struct Record {
    int kind, lower, upper;
    const char* name;
    int id;
  };
  // The attribute index counts inherited attributes, as Attribute() does.
  struct Case {
    const char* entity;
    int attribute;
    std::vector<Record> records;
  };
  // In the two-dimensional cases the outer record has no element type name and identifier 0,
  // because its elements are aggregates described by the next record. For b_spline_surface the
  // first record gives the outer bounds and the second names cartesian_point, 3266.
  const Case cases[] = {
      {"cartesian_point", 1, {{6, 1, 3, "length_measure", 1051}}},
      {"b_spline_surface", 3, {{14, 2, cct_UNBOUNDED, nullptr, 0}, {18, 2, cct_UNBOUNDED, "cartesian_point", 3266}}},
      {"rational_b_spline_surface", 8, {{14, 2, cct_UNBOUNDED, nullptr, 0}, {6, 2, cct_UNBOUNDED, nullptr, 3}}},
      {"direction", 1, {{6, 2, 3, nullptr, 3}}},
      {"b_spline_curve_with_knots", 6, {{5, 2, cct_UNBOUNDED, nullptr, 2}}},
      {"trimmed_curve", 2, {{16, 1, 2, "trimming_select", 1035}}},
      {"person", 3, {{9, 1, cct_UNBOUNDED, "label", 1044}}},
      {"offset_vector", 1, {{18, 3, 3, "nc_variable", 3041}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.entity);
    OwnedInstance e(CreateEntityByName(k.entity));
    ASSERT_NE(e, nullptr);
    // The cast gives null both for a missing attribute and for a holder that is not an aggregate,
    // so the assertion below covers the two cases.
    const auto* aggregate = dynamic_cast<const cct_AggregateType*>(e->Attribute(k.attribute));
    ASSERT_NE(aggregate, nullptr);
    EXPECT_EQ(aggregate->Dimensions(), static_cast<int>(k.records.size()));
    const cct_BaseTypeDescriptor* d = aggregate->Descriptor();
    ASSERT_NE(d, nullptr);
    for (const Record& r : k.records) {
      EXPECT_EQ(d->elementKind, r.kind);
      EXPECT_EQ(d->lowerBound, r.lower);
      EXPECT_EQ(d->upperBound, r.upper);
      // EXPECT_STREQ treats two nulls as equal and a null and a string as different, so a null in
      // the table demands a null name.
      EXPECT_STREQ(d->elementTypeName, r.name);
      EXPECT_EQ(d->elementTypeID, r.id);
      ++d;
    }
    // After the loop d stands just past the last dimension, on the zero record that closes the
    // array.
    EXPECT_EQ(d->elementKind, 0);
    EXPECT_EQ(d->elementTypeID, 0);
  }

  OwnedInstance point(CreateEntityByName("axis2_placement_3d"));
  // The cast checks that the holder is of the generated class for this entity, which the kind
  // alone cannot show: reference holders share cct_KIND_ENTITY.
  const auto* location = dynamic_cast<const iso14649::cartesian_point_ref*>(point->Attribute(1));
  ASSERT_NE(location, nullptr);
  EXPECT_STREQ(location->TypeText(), "cartesian_point");
  EXPECT_STREQ(location->TypeName(), "cartesian_point");
  EXPECT_EQ(location->TypeID(), 3266);
  EXPECT_EQ(location->TypeKind(), cct_KIND_ENTITY);
  EXPECT_EQ(ZeroTerminated(location->AllowedTypeIDs()), std::vector<int>{3266});
  // A defined type keeps its own holder class although its kind is that of the underlying string.
  EXPECT_NE(dynamic_cast<const iso14649::label*>(point->Attribute(0)), nullptr);
  EXPECT_EQ(point->Attribute(0)->TypeKind(), cct_KIND_STRING);
}

// One reference-holder class per entity named as an attribute's type.
TEST_F(CatalogueTest, ReferenceHoldersExistForEveryReferencedEntity) {
  // A set, because many attributes refer to the same entity and the figure below counts distinct
  // ones.
  std::set<std::string> referenced;
  for (const OwnedInstance& e : AllEntities().entities)
    for (int i = 0; i < e->AttributeCount(); ++i)
      if (const auto* ref = dynamic_cast<const cct_EntityType*>(e->Attribute(i))) {
        // The list holds the declared entity alone and does not spell out its subtypes, in
        // contrast to the select lists tested further down.
        EXPECT_EQ(ZeroTerminated(ref->AllowedTypeIDs()), std::vector<int>{ref->TypeID()}) << ref->TypeName();
        EXPECT_EQ(EntityID(ref->TypeName()), ref->TypeID());
        referenced.insert(ref->TypeName());
      }
  EXPECT_EQ(referenced.size(), 83u);
}

// A typed accessor hands out only an instance of exactly its class: a
// subtype is another class, so a reference to one gives null and leaves the
// count as it was.
TEST_F(CatalogueTest, TypedAccessorsOfReferenceHolders) {
  // The test's own reference keeps both instances alive until it deletes them.
  iso14649::curve_ref ref;
  EXPECT_EQ(ref.GetInstance(), nullptr);
  OwnedInstance curve(CreateEntityByName("curve"));
  curve->AddReference();
  ref.Set(curve.get());
  // One reference is the test's own and one was taken by Set. An assertion, since the counts below
  // build on it.
  ASSERT_EQ(curve->RefCount(), 2);
  EXPECT_EQ(ref.GetInstance(), curve.get());
  EXPECT_EQ(curve->RefCount(), 3);
  curve->Release();  // the one GetInstance took
  // Dereference returns the instance without taking a reference, so nothing has to be released
  // afterwards, unlike with GetInstance.
  EXPECT_EQ(ref.Dereference(), curve.get());
  EXPECT_EQ(curve->RefCount(), 2);

  OwnedInstance line(CreateEntityByName("line"));
  line->AddReference();
  iso14649::curve_ref toLine;
  toLine.Set(line.get());
  ASSERT_EQ(line->RefCount(), 2);
  EXPECT_EQ(toLine.GetInstance(), nullptr);
  EXPECT_EQ(toLine.Dereference(), nullptr);
  EXPECT_EQ(line->RefCount(), 2);
  toLine.Set(nullptr);
  // ref is declared before curve and so destroyed after it. It has to let go here, or it would
  // still point to the instance once curve had deleted it. The test's own reference keeps the
  // count above zero while it does.
  ref.Set(nullptr);
}

// The given accepted-identifier lists, entry for entry (0 included).
TEST_F(CatalogueTest, SelectListsComeOutOfTheExpansionRule) {
  // Order matters in these lists. A select nested in another keeps its own identifier and is
  // followed by its entries: 1041 contains 1032 and then 3301, 3116, 3203, which is the list of
  // 1032 itself.
  const std::vector<std::pair<int, std::vector<int>>> given = {
    {1014,  // toolpath_speedprofile
     {3072, 1040, 3, 1019, 8, 0}},
    {1015,  // pcurve_or_surface
     {3162, 3161, 3043, 3138, 3198, 3130, 3106, 3207, 3105, 3054, 3121, 3259, 3240, 3251,
      3053, 3052, 3042, 0}},
    {1018,  // profile_select
     {3279, 3158, 3177, 3157, 0}},
    {1020,  // curve_with_surface_normal
     {3162, 3185, 0}},
    {1026,  // founded_item_select
     {3302, 3079, 3116, 3154, 3026, 3025, 3024, 3064, 3250, 3063, 3278, 3200, 3205, 3280,
      3068, 3129, 3141, 3145, 3245, 3067, 3160, 3162, 3179, 3066, 3047, 3136, 3170, 3209,
      3046, 3210, 3161, 3045, 3043, 3138, 3198, 3130, 3106, 3207, 3105, 3054, 3121, 3259,
      3240, 3251, 3053, 3052, 3042, 3266, 3265, 3284, 3296, 3301, 3023, 3189, 3076, 3147,
      3261, 3112, 3115, 3190, 3114, 3288, 3228, 3113, 3088, 3087, 3166, 3201, 3199, 3263,
      3146, 3075, 3298, 3022, 0}},
    {1028,  // vector_or_direction
     {3154, 3079, 0}},
    {1030,  // shell
     {3115, 3190, 3114, 3288, 3228, 0}},
    {1032,  // bounding_geometry_select
     {3301, 3116, 3203, 0}},
    {1035,  // trimming_select
     {3266, 1001, 3, 0}},
    {1038,  // compound_feature_select
     {3142, 3062, 3077, 3295, 3274, 3118, 3061, 3060, 3080, 3101, 3134, 3270, 3156, 3196,
      3155, 3176, 3212, 3231, 3253, 3109, 3223, 3108, 3059, 3128, 3281, 3127, 0}},
    {1041,  // restricted_area_select
     {3054, 3121, 3259, 3240, 3251, 3053, 3052, 1032, 3301, 3116, 3203, 9, 0}},
    {1047,  // tolerance_select
     {3184, 3268, 0}},
    {1050,  // rvalue
     {3021, 3041, 0}},
    {1052,  // taper_select
     {3252, 3174, 0}},
  };
  int selects = 0, enumerations = 0, defined = 0;
  for (const cct_RegistryRow* row = SchemaTypeRows(); row->id != 0; ++row) {
    Owned t(CreateType(row->id));
    ASSERT_NE(t, nullptr) << row->name;
    EXPECT_STREQ(t->TypeName(), row->name);
    EXPECT_EQ(t->TypeID(), row->id);
    // Anything that is neither a select nor an enumeration is counted as a defined type, so the
    // three figures add up to all the rows, 56.
    if (t->TypeKind() == cct_KIND_SELECT) ++selects;
    else if (t->TypeKind() == cct_KIND_ENUMERATION) ++enumerations;
    else ++defined;
  }
  EXPECT_EQ(defined, 24);
  EXPECT_EQ(enumerations, 18);
  EXPECT_EQ(selects, 14);
  // The table has 14 different identifiers and the registry 14 selects, so no select goes
  // unchecked. A new select in the schema needs a new entry here.
  ASSERT_EQ(given.size(), 14u);
  for (const auto& [id, list] : given) {
    Owned t(CreateType(id));
    const auto* select = dynamic_cast<const cct_SelectType*>(t.get());
    ASSERT_NE(select, nullptr) << id;
    std::vector<int> actual = ZeroTerminated(select->AllowedTypeIDs());
    // ZeroTerminated drops the closing 0, and the table includes it, so it is put back before
    // comparing.
    actual.push_back(0);
    EXPECT_EQ(actual, list) << select->TypeName();
  }
}

TEST_F(CatalogueTest, EnumerationEntriesAndDefinedTypeKinds) {
  struct Case {
    const char* type;
    int count;
    int index;
    const char* entry;  // null: outside the values
  };
  // The pairs around the limits matter most: with 11 entries, index 10 is the last value, while 11
  // and -1 give null. Entries are compared letter by letter, so the spelling here has to be that
  // of the generated tables.
  const Case cases[] = {
      {"speed_name", 1, 0, "rapid"},
      {"speed_name", 1, 1, nullptr},
      {"b_spline_surface_form", 11, 10, "unspecified"},
      {"b_spline_surface_form", 11, 11, nullptr},
      {"b_spline_surface_form", 11, -1, nullptr},
      {"b_spline_surface_form", 11, 7, "generalised_cone"},
      {"stroke_connection_strategy", 4, 0, "straghtline"},
      {"knot_type", 4, 3, "unspecified"},
  };
  for (const Case& k : cases) {
    Owned t(CreateByName(k.type));
    const auto* e = dynamic_cast<const cct_EnumType*>(t.get());
    ASSERT_NE(e, nullptr) << k.type;
    EXPECT_EQ(e->EntryCount(), k.count) << k.type;
    EXPECT_STREQ(e->EntryName(k.index), k.entry) << k.type << " " << k.index;
  }
  // A defined type reports the kind of its underlying type, so different names can share one kind,
  // as label and text do.
  const std::pair<const char*, int> kinds[] = {
      {"length_measure", cct_KIND_REAL}, {"year_number", cct_KIND_INTEGER}, {"label", cct_KIND_STRING},
      {"text", cct_KIND_STRING},         {"parameter_value", cct_KIND_REAL}, {"dimension_count", cct_KIND_INTEGER}};
  for (const auto& [name, kind] : kinds) {
    Owned t(CreateByName(name));
    ASSERT_NE(t, nullptr) << name;
    EXPECT_EQ(t->TypeKind(), kind) << name;
  }
}

}  // namespace
