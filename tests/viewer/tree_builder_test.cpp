// The tree builder over small hand-made instance graphs in a real file
// scope: entity classes with a few holders each, registered by name.
#include "viewer/tree_builder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "runtime/aggregate.h"
#include "runtime/diagnostics.h"
#include "runtime/entity_type.h"
#include "runtime/enum_select.h"
#include "runtime/instance.h"
#include "runtime/scope.h"
#include "recording_sink.h"

namespace {

// The IDs that Make() hands to TestEntity as its TypeID. Projects get both the name "project" and
// kProject, and the expected trees start at them. Instances made without an ID get kOther.
constexpr int kProject = 3247;
constexpr int kWorkpiece = 3273;
constexpr int kOther = 3100;

// An entity whose attributes are put together by each test at run time instead of being fixed by a
// class. Its supertype lists hold the entity itself as their first entry, so the name and the ID
// at index 0 are its own.
class TestEntity : public cct_Instance {
 public:
  TestEntity(const char* entity, int id) : entity_(entity), ids_{id, 0}, names_{entity_.c_str(), ""} {}

  const char* TypeName() const override { return entity_.c_str(); }
  int TypeID() const override { return ids_[0]; }
  const char* const* SupertypeNames() const override { return names_; }
  const int* SupertypeIDs() const override { return ids_; }
  int AttributeCount() const override { return static_cast<int>(attributes_.size()); }
  // Gives null for an index below zero or past the end. The sign is tested before the cast to
  // size_t, which would turn -1 into a huge index.
  cct_Type* Attribute(int i) override {
    return i >= 0 && i < AttributeCount() ? attributes_[static_cast<size_t>(i)].get() : nullptr;
  }
  const char* AttributeName(int i) const override {
    return i >= 0 && i < AttributeCount() ? labels_[static_cast<size_t>(i)].c_str() : nullptr;
  }

  // Takes ownership of the holder, so it must come from new and must not be added twice. Label and
  // holder are appended together, which keeps index i of labels_ and attributes_ on the same
  // attribute. The pointer comes back with its concrete type, so a call such as ->Set(42) can
  // follow directly.
  template <class T>
  T* Add(const char* label, T* holder) {
    labels_.emplace_back(label);
    attributes_.emplace_back(holder);
    return holder;
  }

 private:
  // Must stay declared before names_: members are initialized in the order of their declaration,
  // and names_[0] points into this string's buffer. Changing the string later would leave that
  // pointer dangling.
  std::string entity_;
  int ids_[2];
  const char* names_[2];
  std::vector<std::string> labels_;
  std::vector<std::unique_ptr<cct_Type>> attributes_;
};

// Carries a type name of its own so that the fallback text of a select can be recognized in the
// expected tree, as in Type? "tolerance_select".
class NamedSelect : public cct_SelectType {
 public:
  const char* TypeName() const override { return "tolerance_select"; }
};

// Element descriptions for the aggregates below. The second and third values are the lower and
// upper bound; for an aggregate that never got dimensions the expected trees show as many elements
// as the lower bound says, so kReals gives none.
cct_BaseTypeDescriptor kReals[1] = {{cct_KIND_REAL, 0, cct_UNBOUNDED, nullptr, 0}};
// The bounds differ on purpose of the count: a list that was never set shows two elements, from
// the lower bound 2, and not three.
cct_BaseTypeDescriptor kTwoReals[1] = {{cct_KIND_REAL, 2, 3, nullptr, 0}};
cct_BaseTypeDescriptor kIntegers[1] = {{cct_KIND_INTEGER, 0, cct_UNBOUNDED, nullptr, 0}};
cct_BaseTypeDescriptor kStrings[1] = {{cct_KIND_STRING, 0, cct_UNBOUNDED, nullptr, 0}};
cct_BaseTypeDescriptor kEnums[1] = {{cct_KIND_ENUMERATION, 2, 2, nullptr, 0}};
cct_BaseTypeDescriptor kBooleans[1] = {{cct_KIND_BOOLEAN, 1, 1, nullptr, 0}};
cct_BaseTypeDescriptor kSelects[1] = {{cct_KIND_SELECT, 1, 1, nullptr, 0}};
// Two levels for the two-dimensional aggregate: the outer entry describes the rows, the inner one
// the reals in each row.
cct_BaseTypeDescriptor kTable[2] = {{cct_KIND_AGGREGATE, 0, cct_UNBOUNDED, nullptr, 0},
                                    {cct_KIND_REAL, 0, cct_UNBOUNDED, nullptr, 0}};
// The element ID is kOther, the default ID of Make(), and the instances that the tests put into
// such lists are made with that default. Their entity names differ from "item".
cct_BaseTypeDescriptor kItems[1] = {{cct_KIND_ENTITY, 0, cct_UNBOUNDED, "item", kOther}};

class TreeBuilderTest : public ::testing::Test {
 protected:
  // Makes an instance and registers it under its name in the scope. The order of the calls is the
  // order of registration, which matters where a test has more than one project.
  TestEntity* Make(const char* name, const char* entity, int id = kOther) {
    auto* e = new TestEntity(entity, id);
    scope.RegisterName(name, e);
    return e;
  }
  // Adds a reference attribute that knows its target by name only, so the target may be made after
  // the reference or not at all. A null target leaves the reference unset.
  cct_EntityType* Ref(TestEntity* owner, const char* label, const char* target) {
    auto* r = owner->Add(label, new cct_EntityType());
    if (target) r->RegisterForwardref(target, &scope);
    return r;
  }
  // Adds a list that holds the given instances directly, not by name, so they must exist already.
  // The dimension is set before the slots are filled; an empty vector gives a list of dimension 0.
  cct_AggregateType_1d* Instances(TestEntity* owner, const char* label, const std::vector<TestEntity*>& items) {
    auto* list = owner->Add(label, new cct_AggregateType_1d(kItems));
    list->SetDimensions(static_cast<int>(items.size()));
    for (size_t j = 0; j < items.size(); ++j) list->SetType(items[j], static_cast<int>(j));
    return list;
  }
  // Walks the whole scope and returns the tree as text. The order is checked first because Dump()
  // prints in emission order, and its indentation shows the right parents only for a depth-first
  // walk. The sink is not emptied, so a second call in one test would append to the first tree.
  std::string Build() {
    BuildInstanceTree(&scope, sink);
    EXPECT_TRUE(sink.TreeOrder());
    return sink.Dump();
  }

  // Each test gets a fresh fixture, so instance names such as "1" can be used again from test to
  // test.
  cct_FileScope scope;
  RecordingSink sink;
};

// An entry without an instance and an instance of another type stand before the first project, and
// the walk has to pass over both. The second project must leave no node at all.
TEST_F(TreeBuilderTest, RootIsTheFirstRegisteredProject) {
  scope.NameEntry("1");  // an entity the schema does not know: no instance
  Make("2", "workpiece", kWorkpiece);
  TestEntity* first = Make("5", "project", kProject);
  first->Add("its_id", new cct_StringType())->Set("first");
  Make("9", "project", kProject)->Add("its_id", new cct_StringType())->Set("second");

  EXPECT_EQ(Build(),
            "*#5=project\n"
            "  its_id: first\n");
}

TEST_F(TreeBuilderTest, NoProjectOrNoScopeGivesAnEmptyTree) {
  BuildInstanceTree(nullptr, sink);
  EXPECT_TRUE(sink.nodes.empty());
  Make("1", "workpiece", kWorkpiece);
  EXPECT_EQ(Build(), "");
}

// One attribute for each kind of scalar holder. Reals come out with four decimals, so 2.5 reads
// 2.5000. Enumerations and booleans end at the colon even after Set(), while logicals, binaries
// and selects give the fallback text with their type name.
TEST_F(TreeBuilderTest, ScalarValueTexts) {
  TestEntity* p = Make("12", "project", kProject);
  p->Add("its_id", new cct_StringType());
  p->Add("count", new cct_IntegerType())->Set(42);
  p->Add("offset", new cct_IntegerType())->Set(-7);
  p->Add("depth", new cct_RealType())->Set(2.5);
  p->Add("unset_depth", new cct_RealType());
  p->Add("name", new cct_StringType())->Set("Kontur 1");
  p->Add("empty_name", new cct_StringType())->Set("");
  p->Add("direction", new cct_EnumType())->Set("cw");
  p->Add("through", new cct_BooleanType())->Set(1);
  p->Add("finished", new cct_LogicalType())->Set(1);
  p->Add("data", new cct_BinaryType())->Set("0F");
  NamedSelect* select = p->Add("tolerance", new NamedSelect());
  // Clears the unset mark by hand, without choosing a value, so that this select reaches the text
  // for its type. The one added next keeps the mark and gets the text for unset elements.
  select->ClearFlag(cct_UNSET);
  p->Add("unset_select", new NamedSelect());

  EXPECT_EQ(Build(),
            "*#12=project\n"
            "  its_id: Element ist nicht gesetzt!\n"
            "  count: 42\n"
            "  offset: -7\n"
            "  depth: 2.5000\n"
            "  unset_depth: Element ist nicht gesetzt!\n"
            "  name: Kontur 1\n"
            "  empty_name: \n"
            "  direction: \n"
            "  through: \n"
            "  finished: Type? \"LOGICAL\"\n"
            "  data: Type? \"BINARY\"\n"
            "  tolerance: Type? \"tolerance_select\"\n"
            "  unset_select: Element ist nicht gesetzt!\n");
}

// A reference gives a label line without a colon, and its target becomes a node one level deeper.
// An unset reference and one to an undefined name look the same: the label stays, with nothing
// below it.
TEST_F(TreeBuilderTest, ReferencesHangBelowTheirLabel) {
  TestEntity* p = Make("1", "project", kProject);
  Ref(p, "main_workplan", "2");
  Ref(p, "its_owner", nullptr);  // unset OPTIONAL reference
  Ref(p, "its_release", "404");  // a name the file never defines
  Make("2", "workplan")->Add("its_id", new cct_StringType())->Set("wp");

  EXPECT_EQ(Build(),
            "*#1=project\n"
            "  main_workplan\n"
            "    *#2=workplan\n"
            "      its_id: wp\n"
            "  its_owner\n"
            "  its_release\n");
}

// Elements are numbered from 1 in the tree but from 0 in the calls, so slot 0 appears as [1].
// Enumerations and booleans show a fixed word for each element instead of a value.
TEST_F(TreeBuilderTest, AggregateElementTexts) {
  TestEntity* p = Make("1", "project", kProject);
  auto* reals = p->Add("coordinates", new cct_AggregateType_1d(kReals));
  reals->SetDimensions(3);
  const double values[] = {1.0, 2.5, -3.0};
  for (int j = 0; j < 3; ++j) reals->SetElement(&values[j], j);
  auto* integers = p->Add("counts", new cct_AggregateType_1d(kIntegers));
  integers->SetDimensions(2);
  const int32_t numbers[] = {7, -12};
  for (int j = 0; j < 2; ++j) integers->SetElement(&numbers[j], j);
  auto* strings = p->Add("names", new cct_AggregateType_1d(kStrings));
  strings->SetDimensions(2);
  cct_StringType text;
  text.Set("a");
  strings->SetType(&text, 0);  // element 1 stays empty
  p->Add("never_set", new cct_AggregateType_1d(kTwoReals));
  p->Add("unbounded_never_set", new cct_AggregateType_1d(kReals));
  p->Add("sides", new cct_AggregateType_1d(kEnums));
  p->Add("flags", new cct_AggregateType_1d(kBooleans));
  p->Add("choices", new cct_AggregateType_1d(kSelects));
  // Only the first dimension appears in the tree: 2 by 3 gives two lines without text, and the
  // three columns give none.
  p->Add("matrix", new cct_AggregateType_2d(kTable))->SetDimensions(2, 3);

  EXPECT_EQ(Build(),
            "*#1=project\n"
            "  coordinates\n"
            "    coordinates [1]: 1.0000\n"
            "    coordinates [2]: 2.5000\n"
            "    coordinates [3]: -3.0000\n"
            "  counts\n"
            "    counts [1]: 7\n"
            "    counts [2]: -12\n"
            "  names\n"
            "    names [1]: a\n"
            "    names [2]: \n"
            "  never_set\n"
            "    never_set [1]: 0.0000\n"
            "    never_set [2]: 0.0000\n"
            "  unbounded_never_set\n"
            "  sides\n"
            "    sides [1]: Enum\n"
            "    sides [2]: Enum\n"
            "  flags\n"
            "    flags [1]: Boolean\n"
            "  choices\n"
            "    choices [1]: \n"
            "  matrix\n"
            "    matrix [1]: \n"
            "    matrix [2]: \n");
}

TEST_F(TreeBuilderTest, InstanceListsHangDirectlyBelowTheirLabelInListOrder) {
  TestEntity* p = Make("1", "project", kProject);
  TestEntity* b = Make("3", "workpiece");
  TestEntity* a = Make("2", "workpiece");
  a->Add("its_id", new cct_StringType())->Set("A");
  b->Add("its_id", new cct_StringType())->Set("B");
  // The order is neither sorted by name nor free of duplicates, so the tree has to keep both: #3,
  // #2 and #2 again. The repeated instance is expanded in full, since the first #2 is its sibling
  // and not its ancestor.
  cct_AggregateType_1d* list = Instances(p, "its_workpieces", {b, a, a});
  // A slot naming an instance that never appears gets no node.
  cct_Instance missing;
  missing.SetFlag(cct_PLACEHOLDER);
  missing.InstanceName("77");
  missing.SetScope(&scope);
  // Grows the list from three slots to five. The first three have to survive this, as the expected
  // tree still shows them.
  list->SetDimensions(5);
  list->SetType(&missing, 3);  // slot 4 stays empty

  EXPECT_EQ(Build(),
            "*#1=project\n"
            "  its_workpieces\n"
            "    *#3=workpiece\n"
            "      its_id: B\n"
            "    *#2=workpiece\n"
            "      its_id: A\n"
            "    *#2=workpiece\n"
            "      its_id: A\n");
}

// Two workingsteps refer to the same workpiece, so its whole subtree, shape included, appears
// twice. The empty list its_elements leaves just its label.
TEST_F(TreeBuilderTest, SharedInstanceRepeatsUnderEachParentAndEveryReferenceIsReleased) {
  TestEntity* p = Make("1", "project", kProject);
  TestEntity* plan = Make("2", "workplan");
  Ref(p, "main_workplan", "2");
  TestEntity* ws1 = Make("3", "machining_workingstep");
  TestEntity* ws2 = Make("4", "machining_workingstep");
  TestEntity* wp = Make("5", "workpiece", kWorkpiece);
  TestEntity* shape = Make("6", "shape");
  Instances(plan, "its_elements", {});  // an empty list of instances
  Ref(plan, "first", "3");
  Ref(plan, "second", "4");
  Ref(ws1, "its_workpiece", "5");
  Ref(ws2, "its_workpiece", "5");
  Ref(wp, "its_shape", "6");
  shape->Add("size", new cct_RealType())->Set(10);

  EXPECT_EQ(Build(),
            "*#1=project\n"
            "  main_workplan\n"
            "    *#2=workplan\n"
            "      its_elements\n"
            "      first\n"
            "        *#3=machining_workingstep\n"
            "          its_workpiece\n"
            "            *#5=workpiece\n"
            "              its_shape\n"
            "                *#6=shape\n"
            "                  size: 10.0000\n"
            "      second\n"
            "        *#4=machining_workingstep\n"
            "          its_workpiece\n"
            "            *#5=workpiece\n"
            "              its_shape\n"
            "                *#6=shape\n"
            "                  size: 10.0000\n");
  // The walk has to give back each reference it takes, also for #5 and #6, which it visits twice.
  // A count above zero would mean that one was kept.
  for (const TestEntity* e : {p, plan, ws1, ws2, wp, shape}) EXPECT_EQ(e->RefCount(), 0) << e->InstanceName();
}

// Only instances on the path from the root are cut, not those met elsewhere before. Below #2, the
// references back to #2 and #1 give bold nodes without children, but #3 is expanded once under
// next and again under loop, because the walk had left it in between.
TEST_F(TreeBuilderTest, InstanceOnTheCurrentPathIsShownWithoutChildren) {
  TestEntity* p = Make("1", "project", kProject);
  TestEntity* a = Make("2", "a");
  TestEntity* b = Make("3", "b");
  Ref(p, "down", "2");
  Ref(a, "self", "2");
  Ref(a, "next", "3");
  Ref(b, "back", "2");
  Ref(b, "top", "1");
  b->Add("tag", new cct_IntegerType())->Set(1);
  Instances(a, "loop", {a, b});

  EXPECT_EQ(Build(),
            "*#1=project\n"
            "  down\n"
            "    *#2=a\n"
            "      self\n"
            "        *#2=a\n"
            "      next\n"
            "        *#3=b\n"
            "          back\n"
            "            *#2=a\n"
            "          top\n"
            "            *#1=project\n"
            "          tag: 1\n"
            "      loop\n"
            "        *#2=a\n"
            "        *#3=b\n"
            "          back\n"
            "            *#2=a\n"
            "          top\n"
            "            *#1=project\n"
            "          tag: 1\n");
  for (const TestEntity* e : {p, a, b}) EXPECT_EQ(e->RefCount(), 0) << e->InstanceName();
}

TEST_F(TreeBuilderTest, VeryDeepChainDoesNotExhaustTheStackAndItsCycleIsCut) {
  constexpr int kDepth = 100000;
  TestEntity* previous = Make("0", "project", kProject);
  for (int i = 1; i <= kDepth; ++i) {
    const std::string name = std::to_string(i);
    Ref(previous, "next", name.c_str());
    previous = Make(name.c_str(), "link");
  }
  Ref(previous, "next", "0");  // and round again, far down the path
  // Called directly and not through Build(), whose Dump() indents by two blanks per level: with
  // depths up to 200002 the text would take some 40 billion characters.
  BuildInstanceTree(&scope, sink);
  // The project is one node, each of the 100000 links adds a label and an instance, and the
  // closing reference adds two more: 1 + 200000 + 2 = 200003. Link i therefore sits at index 2i
  // and depth 2i. This is an ASSERT because the next lines index into the nodes.
  ASSERT_EQ(sink.nodes.size(), 2u * kDepth + 3);
  EXPECT_EQ(sink.nodes[2 * kDepth].text, "#100000=link");
  EXPECT_EQ(sink.nodes.back().text, "#0=project");
  EXPECT_EQ(sink.nodes.back().depth, 2 * kDepth + 2);
}

// A loader that fails the way the parser does on a broken definition.
cct_Instance* ThrowingLoader(const char*, void*) { throw cct_GenericException(); }

TEST_F(TreeBuilderTest, InstanceThatFailsToLoadGetsNoNode) {
  // No instance "2" is registered, so following the reference asks the scope's loader, which
  // throws. The walk has to catch this, leave the label without a child and go on with the next
  // attribute.
  scope.loader = ThrowingLoader;
  TestEntity* p = Make("1", "project", kProject);
  Ref(p, "broken", "2");
  p->Add("after", new cct_IntegerType())->Set(3);
  EXPECT_EQ(Build(),
            "*#1=project\n"
            "  broken\n"
            "  after: 3\n");
}

TEST_F(TreeBuilderTest, AddInstanceNodeTakesAReferenceOrAnUnregisteredInstance) {
  TestEntity* wp = Make("8", "workpiece", kWorkpiece);
  wp->Add("its_id", new cct_StringType())->Set("W");
  cct_EntityType ref;
  ref.RegisterForwardref("8", &scope);
  // The sink numbers its nodes from 1, so 1 is the handle of the first node, here the workpiece.
  // The parent 0 puts it at the top level.
  EXPECT_EQ(AddInstanceNode(&ref, 0, sink), 1u);

  // Not in any scope: shown as it is, and left alive for its owner.
  TestEntity loose("shape", kOther);
  loose.InstanceName("40");
  loose.Add("size", new cct_IntegerType())->Set(2);
  AddInstanceNode(&loose, 0, sink);
  EXPECT_EQ(loose.RefCount(), 0);

  // An unset reference and a null pointer both return 0, the handle that stands for no node, and
  // add nothing: the dump holds just the two trees from before.
  cct_EntityType unset;
  EXPECT_EQ(AddInstanceNode(&unset, 0, sink), 0u);
  EXPECT_EQ(AddInstanceNode(nullptr, 0, sink), 0u);
  EXPECT_EQ(sink.Dump(),
            "*#8=workpiece\n"
            "  its_id: W\n"
            "*#40=shape\n"
            "  size: 2\n");
}

// Compares by TreeLines() because the two ways emit nodes in different orders. The full walk
// writes everything below #2 before "its_id: P", while the expansion by levels writes "its_id: P"
// first and then opens #2.
TEST_F(TreeBuilderTest, OneLevelExpansionGivesTheSameTreeAsTheFullWalk) {
  TestEntity* p = Make("1", "project", kProject);
  TestEntity* a = Make("2", "a");
  TestEntity* b = Make("3", "b");
  Ref(p, "down", "2");
  p->Add("its_id", new cct_StringType())->Set("P");
  Instances(a, "parts", {b, a, b});
  Ref(b, "up", "1");
  b->Add("size", new cct_RealType())->Set(1.25);
  Build();

  RecordingSink lazy;
  ExpandEveryNode(FindProjectInstance(&scope), lazy);
  // Each level is emitted in order below its own parent; only the order
  // between levels differs.
  EXPECT_EQ(lazy.TreeLines(), sink.TreeLines());
  for (const TestEntity* e : {p, a, b}) EXPECT_EQ(e->RefCount(), 0) << e->InstanceName();
}

TEST_F(TreeBuilderTest, AddChildNodesMarksAncestorsAsNotExpandable) {
  TestEntity* p = Make("1", "project", kProject);
  TestEntity* a = Make("2", "a");
  Ref(p, "down", "2");
  Ref(a, "up", "1");
  Ref(a, "self", "2");

  // Only p is passed as an ancestor, yet the reference from a to itself must come back as not
  // expandable too. AddChildNodes() thus counts the instance being expanded as part of the path,
  // and callers add it to the ancestors only when they go down to its children.
  const std::vector<TreeChildNode> children = AddChildNodes(a, 0, sink, {p});
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(children[0].instance, p);
  EXPECT_FALSE(children[0].expandable);
  EXPECT_EQ(children[1].instance, a);
  EXPECT_FALSE(children[1].expandable);
  EXPECT_EQ(sink.Dump(),
            "up\n"
            "  *#1=project\n"
            "self\n"
            "  *#2=a\n");

  RecordingSink other;
  // Without ancestors #2 can be expanded, but its own attributes are not added yet: one call gives
  // the labels and the instances right below them, and no more.
  const std::vector<TreeChildNode> fromRoot = AddChildNodes(p, 0, other, {});
  ASSERT_EQ(fromRoot.size(), 1u);
  EXPECT_TRUE(fromRoot[0].expandable);
  EXPECT_EQ(other.Dump(), "down\n  *#2=a\n");
}

}  // namespace
