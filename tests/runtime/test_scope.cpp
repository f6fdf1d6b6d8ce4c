// The instance registry: naming, registration and replacement, look-up
// through parents and loaders, both walks, and the release queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "dictionary_model.h"
#include "model_fixtures.h"
#include "runtime/scope.h"

namespace {

// Stands in for an entity class that supplies its own prefix. An unnamed instance of it is called
// pt1 where a plain TestShape would be called ent1.
class PrefixedShape : public TestShape {
 public:
  const char* NamePrefix() const override { return "pt"; }
};

// A loader that counts its calls and makes a shape for every name it is
// asked for, unless told to return nothing or to register the shape itself.
struct CountingLoader {
  int calls = 0;
  bool returnNull = false;
  // When set, Load registers the shape under the asked name before returning it. When null, that
  // is left to the scope, so both ways a loader may behave can be tried with one struct.
  cct_Scope* registerIn = nullptr;
  std::vector<std::string> names;

  // Static because the scope holds a plain function pointer. The object comes back through the
  // data argument, which Attach sets to the loader's own address.
  static cct_Instance* Load(const char* name, void* data) {
    auto self = static_cast<CountingLoader*>(data);
    ++self->calls;
    self->names.push_back(name);
    // The call is counted and its name noted before this exit, so a test can tell a loader that
    // found nothing from one that was not asked.
    if (self->returnNull) return nullptr;
    auto shape = new TestShape;
    if (self->registerIn) self->registerIn->RegisterName(name, shape);
    return shape;
  }
  // The scope keeps the bare address of this object, so the loader must stay in place for as long
  // as look-ups with loading may run.
  void Attach(cct_Scope& scope) {
    scope.loader = &Load;
    scope.loaderData = this;
  }
};

// Loads as an exchange file's reader does: registers what it makes, and
// every so many loads meets a reference to a name that has no entry yet.
struct ReadingLoader {
  cct_Scope& scope;
  // With 500, the loads numbered 500, 1000, 1500 and so on each add one entry. Zero switches this
  // off, and the check in Load tests for zero first because the remainder by zero is undefined.
  size_t referenceEvery = 500;
  std::vector<std::string> loaded;

  // Hooks the new object into the scope by address. A copy would leave the scope pointing at the
  // original, so the tests build each loader in place and don't pass it around.
  explicit ReadingLoader(cct_Scope& into) : scope(into) {
    scope.loader = &Load;
    scope.loaderData = this;
  }
  static cct_Instance* Load(const char* name, void* data) {
    auto self = static_cast<ReadingLoader*>(data);
    self->loaded.push_back(name);
    // The new name is the loaded one with an r in front, so loading 42 as the 500th would reserve
    // r42. The dictionary thus grows while a walk over it is under way, and the walk may later
    // come to r42 and load that too.
    if (self->referenceEvery && self->loaded.size() % self->referenceEvery == 0)
      self->scope.NameEntry(("r" + std::string(name)).c_str());
    auto shape = new TestShape;
    self->scope.RegisterName(name, shape);
    return shape;
  }
};

// Reserves the names 1 to 5000 in rising order without any instance, so that a later walk has
// something to load for each of them.
void NameOneToFiveThousand(cct_Scope& scope) {
  for (int i = 1; i <= 5000; ++i) scope.NameEntry(std::to_string(i).c_str());
}

}  // namespace

TEST(ScopeNaming, AutomaticNames) {
  struct Row {
    const char* what;
    int mode;
    bool prefixed;
    // A name reserved before the automatic one is asked for. It uses up a number although it isn't
    // numeric itself: after abc the next names are ent2 or 2, not ent1 or 1.
    const char* reservedFirst;
    const char* expected;
  } rows[] = {
      {"numeric mode", 2, false, nullptr, "1"},
      {"numeric mode ignores a prefix", 2, true, nullptr, "1"},
      {"default mode", 0, false, nullptr, "ent1"},
      {"prefix of the entity class", 0, true, nullptr, "pt1"},
      {"counter continues behind a named entry", 0, false, "abc", "ent2"},
      {"numeric after a named entry", 2, false, "abc", "2"},
  };
  for (const Row& row : rows) {
    cct_FileScope scope;
    scope.SetNamingMode(row.mode);
    if (row.reservedFirst) scope.NameEntry(row.reservedFirst);
    cct_Instance* shape = row.prefixed ? new PrefixedShape : new TestShape;
    // A null name together with an instance asks for an automatic name. From here on the scope
    // owns the shape and deletes it when the scope goes at the end of the loop body.
    cct_Scope::Entry* entry = scope.RegisterName(nullptr, shape);
    ASSERT_NE(entry, nullptr) << row.what;
    EXPECT_STREQ(entry->name, row.expected) << row.what;
    // The instance answers with the name of its entry, so entry and instance must already be
    // linked in both directions when RegisterName returns.
    EXPECT_STREQ(shape->InstanceName(), row.expected) << row.what;
    EXPECT_EQ(entry->instance, shape);
    EXPECT_EQ(entry->Scope(), &scope);
    EXPECT_EQ(entry->filePosition, 0);
    EXPECT_EQ(entry->line, 0);
    EXPECT_EQ(entry->typeID, 0);
  }
}

TEST(ScopeNaming, ReservingAndNullNames) {
  ReportCatcher reports;
  cct_FileScope scope;
  // A name with a null instance is a reservation: the entry exists and counts, but holds no
  // object. NameEntry with the same text then finds this entry instead of making a second.
  cct_Scope::Entry* reserved = scope.RegisterName("5", nullptr);
  ASSERT_NE(reserved, nullptr);
  EXPECT_EQ(reserved->instance, nullptr);
  EXPECT_EQ(scope.NameEntry("5"), reserved);
  EXPECT_EQ(scope.Count(), 1);
  // Without an instance there is nothing to name automatically, so a null name is an error here.
  // The report carries the name of RegisterName although NameEntry was called, and no entry is
  // added.
  EXPECT_EQ(scope.NameEntry(nullptr), nullptr);
  EXPECT_EQ(reports.Take(), "\nError: Function called with NULL in parameter: libcore\\src\\scope : cct_Scope::RegisterName()");
  EXPECT_EQ(scope.Count(), 1);
  EXPECT_NE(scope.NameEntry("05"), reserved) << "names are texts, so 5 and 05 differ";
}

TEST(ScopeNaming, NamesOfAnyLengthAndBytes) {
  cct_FileScope scope;
  // The first name would overrun any fixed buffer. The second has control bytes and a byte above
  // 127, which is negative where char is signed, so hashing and comparing must not depend on the
  // sign.
  std::vector<std::string> names = {std::string(100000, 'n'), "\x01\x7f\xff", "#12", " ", "x"};
  for (const std::string& name : names) scope.RegisterName(name.c_str(), new TestShape);
  for (const std::string& name : names) {
    cct_Scope::Entry* entry = scope.Lookup(name.c_str(), 0);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->name, name);
    EXPECT_EQ(static_cast<cct_Instance*>(entry->instance)->InstanceName(), name);
  }
}

// Repeating a registration with the same pair is not a name clash: it gives back the existing
// entry and leaves the instance alive, with no warning and no killing.
TEST(ScopeRegistration, SameInstanceTwiceIsQuiet) {
  ReportCatcher reports;
  cct_FileScope scope;
  auto shape = new TestShape;
  cct_Scope::Entry* first = scope.RegisterName("1", shape);
  EXPECT_EQ(scope.RegisterName("1", shape), first);
  EXPECT_EQ(reports.Take(), "");
  EXPECT_TRUE(shape->IsRegistered());
  EXPECT_EQ(shape->Entry(), first);
}

TEST(ScopeRegistration, LockedInstanceKeepsItsName) {
  ReportCatcher reports;
  cct_FileScope scope;
  auto first = new TestShape;
  cct_Scope::Entry* entry = scope.RegisterName("7", first);
  first->SetFlag(cct_LOCKED);
  // Lives on the stack, which works because the refused registration leaves it with the caller.
  // Were it taken over, the scope would delete an object that didn't come from new.
  TestShape second;
  EXPECT_EQ(scope.RegisterName("7", &second), entry);
  EXPECT_EQ(reports.Take(), "\nWarning: Name of instance is already in use: \"7\" -- old instance is locked, new entry ignored.");
  EXPECT_EQ(entry->instance, first);
  EXPECT_FALSE(second.IsRegistered());
}

// The entry outlives the instance it held: its address stays the same and just its instance
// changes, so pointers to entries kept elsewhere remain usable after a replacement.
TEST(ScopeRegistration, ReplacingAnInstanceKillsTheOldOne) {
  ReportCatcher reports;
  cct_FileScope scope;
  auto first = new TestShape;
  auto second = new TestShape;
  cct_Scope::Entry* entry = scope.RegisterName("7", first);
  EXPECT_EQ(scope.RegisterName("7", second), entry);
  EXPECT_EQ(reports.Take(), "\nWarning: Name of instance is already in use: \"7\" -- old entry deleted.");
  EXPECT_EQ(entry->instance, second);
  EXPECT_TRUE(second->IsRegistered());
  // The killed instance stays valid until the scope goes; the sanitizer
  // build shows that it is neither leaked nor deleted twice.
  EXPECT_TRUE(first->HasFlag(cct_KILLED));
  // The name must still be readable on the killed instance, although its former entry now belongs
  // to the second one.
  EXPECT_STREQ(first->InstanceName(), "7");
}

TEST(ScopeRegistration, AnInstanceRegisteredElsewhereIsNotTakenTwice) {
  ReportCatcher reports;
  cct_FileScope scope;
  auto shape = new TestShape;
  cct_Scope::Entry* a = scope.RegisterName("a", shape);
  // The name b is entered before the instance refuses its second entry. What remains is a non-null
  // entry without an object, as if b had been reserved, while the shape stays with a.
  cct_Scope::Entry* b = scope.RegisterName("b", shape);
  EXPECT_EQ(reports.Take(),
            "\nError: Program bug: (libcore\\src\\instance) cct_Instance::ScopeEntry(cct_Scope::Entry)"
            "\n--- The Instance 'a' has\n    already been registered.");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->instance, nullptr);
  EXPECT_EQ(a->instance, shape);
  EXPECT_EQ(shape->Entry(), a);
}

// The second argument of Lookup allows loading. The child's entries and then the parent's are
// tried first, and what neither has goes to the child's loader, with the result entered in the
// child.
TEST(ScopeLookup, ParentIsSearchedButNeverLoads) {
  cct_FileScope parent;
  CountingLoader parentLoader;
  parentLoader.Attach(parent);
  cct_FileScope child(&parent);
  CountingLoader childLoader;
  childLoader.Attach(child);

  cct_Scope::Entry* shared = parent.RegisterName("p", new TestShape);
  // The parent's own entry comes back, not a copy made in the child.
  EXPECT_EQ(child.Lookup("p", 0), shared);
  EXPECT_EQ(child.Lookup("p", 1), shared);

  cct_Scope::Entry* loaded = child.Lookup("q", 1);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->Scope(), &child);
  EXPECT_EQ(parentLoader.calls, 0);
  EXPECT_EQ(childLoader.calls, 1);
  EXPECT_EQ(child.Lookup("q", 1), loaded) << "a loaded name is not loaded again";
  EXPECT_EQ(childLoader.calls, 1);
  EXPECT_EQ(child.Lookup("r", 0), nullptr);
  EXPECT_EQ(childLoader.calls, 1);
}

TEST(ScopeLookup, LoaderResults) {
  cct_FileScope scope;
  CountingLoader loader;
  loader.Attach(scope);

  loader.returnNull = true;
  // Nothing is entered before the loader has answered, so asking for unknown names doesn't fill
  // the scope with empty entries.
  EXPECT_EQ(scope.Lookup("9", 1), nullptr);
  EXPECT_EQ(scope.Count(), 0) << "a loader that finds nothing creates no entry";
  EXPECT_EQ(scope.Lookup(nullptr, 1), nullptr);
  EXPECT_EQ(loader.calls, 1) << "a null name is not handed to the loader";

  loader.returnNull = false;
  // The shape is already registered when Load returns it. The scope must recognise this and use
  // that entry, as a second registration would add an entry or raise a report.
  loader.registerIn = &scope;
  cct_Scope::Entry* self = scope.Lookup("10", 1);
  ASSERT_NE(self, nullptr);
  EXPECT_STREQ(self->name, "10");
  EXPECT_EQ(scope.Count(), 1);

  // A reserved name without a loader cannot be loaded.
  cct_FileScope bare;
  cct_Scope::Entry* reserved = bare.NameEntry("3");
  EXPECT_EQ(bare.Lookup("3", 0), reserved);
  // With loading allowed, an entry without an instance counts as not found if nothing can fill it.
  // The same call without loading hands out the reservation, so callers of the two forms need
  // different checks.
  EXPECT_EQ(bare.Lookup("3", 1), nullptr);
}

TEST(ScopeLookup, FindContainsAndInstance) {
  cct_FileScope parent;
  cct_FileScope scope(&parent);
  CountingLoader loader;
  loader.Attach(scope);
  scope.NameEntry("1");
  // Lookup would return the reserved entry here. Find asks in addition for an instance, and
  // Contains gives the same answer as a number.
  EXPECT_EQ(scope.Find("1", 0), nullptr) << "only an entry with an object counts";
  EXPECT_EQ(scope.Contains("1"), 0);
  EXPECT_EQ(loader.calls, 0);

  // The reservation is filled by the load. Afterwards the entry has an object, so Contains turns
  // from 0 to 1 without another call of the loader.
  cct_Scope::Entry* found = scope.Find("1", 1);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(loader.calls, 1);
  EXPECT_EQ(scope.Contains("1"), 1);

  loader.returnNull = true;
  EXPECT_EQ(scope.Find("2", 1), nullptr);
  EXPECT_EQ(loader.calls, 2) << "the loader is asked once";

  cct_Scope::Entry* inParent = parent.RegisterName("p", new TestShape);
  EXPECT_EQ(scope.Find("p", 0), inParent);

  // Instance hands out a counted reference, unlike Find, whose entry gives a bare pointer. Each
  // successful call must be matched by a Release, as done below.
  cct_Instance* shape = scope.Instance("1", 0);
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->RefCount(), 1);
  // The count falls from 1 to 0 and the shape offers itself to the scope. The release capacity is
  // left at its initial zero, so nothing is queued or deleted and the pointer may still be read.
  shape->Release();
  EXPECT_EQ(shape->RefCount(), 0);
  EXPECT_TRUE(shape->HasFlag(cct_RELEASED)) << "offered to the scope, which keeps it";
  EXPECT_EQ(scope.Find("1", 0)->instance, shape);
  EXPECT_EQ(scope.Instance("nothing", 0), nullptr);
}

TEST(ScopeLookup, NamesAskedInTurnsFindTheirOwnEntries) {
  // Names asked for in turns, a neighbouring name, a copy of the text and
  // the entry's own text each come to the right entry.
  cct_FileScope scope;
  cct_Scope::Entry* twelve = scope.NameEntry("12");
  EXPECT_EQ(scope.Lookup("1", 0), nullptr);
  EXPECT_EQ(scope.Lookup("121", 0), nullptr);
  cct_Scope::Entry* one = scope.NameEntry("1");
  ASSERT_NE(one, twelve);
  // Has the same text at a different address, so a look-up that merely compared pointers would
  // miss it.
  std::string copy = "12";
  const struct {
    const char* name;
    cct_Scope::Entry* entry;
  } turns[] = {{copy.c_str(), twelve}, {twelve->name, twelve}, {"1", one}, {"12", twelve}, {"", nullptr},
               {one->name, one},       {"120", nullptr},       {"12", twelve}};
  // The order matters: each query follows one for a different name or a miss, so a result
  // remembered from the previous call must be checked against the text before it is used again.
  for (const auto& turn : turns) EXPECT_EQ(scope.Lookup(turn.name, 0), turn.entry) << '"' << turn.name << '"';
  EXPECT_EQ(scope.NameEntry("1"), one);
  EXPECT_EQ(scope.NameEntry(copy.c_str()), twelve);
  EXPECT_EQ(scope.Count(), 2);

  // The walk over the names hands out the entries' own texts.
  cct_Scope::Iterator it;
  scope.Begin(it);
  std::set<cct_Scope::Entry*> walked;
  while (const char* name = scope.NextName(it)) {
    cct_Scope::Entry* entry = scope.Lookup(name, 0);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->name, name);
    walked.insert(entry);
    // A look-up of another name in the middle of the walk must not move the walk's position, which
    // is kept in the iterator.
    EXPECT_EQ(scope.Lookup("12", 0), twelve);
  }
  EXPECT_EQ(walked, (std::set<cct_Scope::Entry*>{one, twelve}));
}

TEST(ScopeLookup, NumberedNamesInAnyOrderFindTheirEntries) {
  // Names registered out of the order of their numbers, with a leading zero
  // or with more digits than the numbered table takes, find their own entries.
  cct_FileScope scope;
  // The run of numbers starts wrongly with 2, has 05 between 3 and 5, and jumps to 1000 early, so
  // an entry's place can't be worked out from its number here.
  std::vector<std::string> names = {"2", "1", "3", "05", "5", "4", "1000", "999999999", "1234567890"};
  for (int i = 6; i <= 1200; ++i)
    if (i != 1000) names.push_back(std::to_string(i));
  std::vector<cct_Scope::Entry*> entries;
  for (const std::string& name : names) entries.push_back(scope.NameEntry(name.c_str()));
  for (size_t i = 0; i < names.size(); ++i) {
    // The copy gives the look-up a fresh address, so the entry must be found by its text and not
    // by the pointer that was registered.
    std::string copy = names[i];
    ASSERT_EQ(scope.Lookup(copy.c_str(), 0), entries[i]) << names[i];
  }
  for (const char* absent : {"0", "1201", "9999999999", "x1", "", "12a"})
    EXPECT_EQ(scope.Lookup(absent, 0), nullptr) << '"' << absent << '"';
}

TEST(ScopeLookup, NamesNumberedInOrderAndBeyond) {
  // Names 1 .. 2500 come in order, the rest do not: inside the ordered run,
  // beyond it and after it, a name finds its own entry and a text that
  // spells the same number otherwise finds none.
  cct_FileScope scope;
  std::vector<std::string> names;
  for (int i = 1; i <= 2500; ++i) names.push_back(std::to_string(i));
  // After 2500 the next number would be 2501, but 2502 comes first. From there on place and number
  // differ: 2502 is entry 2501 and 2501 is entry 2502.
  for (const char* late : {"2502", "2501", "x", "2504", "2503"}) names.push_back(late);
  std::vector<cct_Scope::Entry*> entries;
  for (const std::string& name : names) entries.push_back(scope.NameEntry(name.c_str()));
  for (size_t i = 0; i < names.size(); ++i) {
    std::string copy = names[i];
    ASSERT_EQ(scope.Lookup(copy.c_str(), 0), entries[i]) << names[i];
  }
  // Several of these have the value of an existing name, such as 007 for 7 and 02500 for 2500.
  // Turning the text into a number is not enough to match; the spelling has to agree as well.
  for (const char* absent : {"0", "01", "007", "02500", "2505", "2506", "1 ", "+5", "999999999", "0000000001"})
    EXPECT_EQ(scope.Lookup(absent, 0), nullptr) << '"' << absent << '"';
  cct_Scope::Entry* ownEntry = scope.NameEntry("07");
  EXPECT_EQ(scope.Lookup("07", 0), ownEntry) << "a name of its own";
  // Index 6 holds the name 7, because the vector starts with 1 at index 0. Entering 07 must
  // neither return that entry nor hide it.
  EXPECT_NE(ownEntry, entries[6]);
  EXPECT_EQ(scope.Lookup("7", 0), entries[6]);
}

TEST(ScopeLookup, NamesChosenToCollideFindTheirOwnInstances) {
  // Nine-digit names picked to collide in the text hash register, are found
  // by a copy of their text, and are walked in the dictionary's own order.
  HostileNames hostile = FindHostileNames(800, 7);
  const std::vector<std::string>& names = hostile.names;
  cct_FileScope scope;
  std::vector<TestShape*> shapes;
  for (const std::string& name : names) {
    // The scope owns the shapes once they are registered. This vector holds bare pointers for
    // comparing and must not delete them.
    shapes.push_back(new TestShape);
    ASSERT_NE(scope.RegisterName(name.c_str(), shapes.back()), nullptr) << name;
  }
  for (size_t i = 0; i < names.size(); ++i) {
    std::string copy = names[i];
    cct_Scope::Entry* entry = scope.Lookup(copy.c_str(), 0);
    ASSERT_NE(entry, nullptr) << names[i];
    EXPECT_EQ(entry->instance, shapes[i]) << names[i];
  }
  for (const std::string& name : hostile.absent) EXPECT_EQ(scope.Lookup(name.c_str(), 0), nullptr) << name;
  ModelTable model(131072);
  // The model gets the same names in the same order, each as its index. Its Order then yields
  // indexes, which are turned back into names to give the walk that is expected of the real
  // dictionary.
  for (size_t i = 0; i < names.size(); ++i) model.Insert(static_cast<uint32_t>(i), ModelTable::Remainder(names[i]));
  std::vector<std::string> expected, walked;
  for (uint32_t i : model.Order()) expected.push_back(names[i]);
  cct_Scope::Iterator it;
  scope.Begin(it);
  while (const char* name = scope.NextName(it)) walked.push_back(name);
  EXPECT_EQ(walked, expected);
  EXPECT_EQ(scope.Count(), static_cast<int64_t>(names.size()));
}

TEST(ScopeWalks, ListVisitsEveryEntryInRegistrationOrder) {
  ReportCatcher reports;
  struct Row {
    int entries;
  } rows[] = {{0}, {1}, {999}, {1000}, {1001}, {2500}};
  for (const Row& row : rows) {
    cct_FileScope scope;
    cct_Scope::Iterator early;
    scope.Begin(early);  // taken before the first block exists
    for (int i = 0; i < row.entries; ++i) {
      // The names count down, so with 2500 entries the first is n2500 and the last n1. A walk
      // sorted by name or number would be noticed.
      std::string name = "n" + std::to_string(row.entries - i);
      // Every third entry, starting with the first, is just reserved. List must hand these out
      // too, although they have no instance.
      if (i % 3)
        scope.RegisterName(name.c_str(), new TestShape);
      else
        scope.NameEntry(name.c_str());
    }
    int seen = 0;
    while (cct_Scope::Entry* entry = scope.List(early)) {
      ASSERT_EQ(entry->name, "n" + std::to_string(row.entries - seen));
      ++seen;
    }
    EXPECT_EQ(seen, row.entries);
    EXPECT_EQ(scope.List(early), nullptr) << "an ended walk stays ended";
  }
  EXPECT_EQ(reports.Take(), "");
}

TEST(ScopeWalks, NextNameFollowsTheDictionary) {
  cct_FileScope scope;
  for (int i = 1; i <= 3000; ++i) scope.NameEntry(std::to_string(i).c_str());
  std::vector<std::string> expected;
  cct_Dictionary::Iterator di;
  scope.names.Begin(di);
  while (const cct_Dictionary::Item* item = scope.names.Next(di)) expected.push_back(scope.names.Key(item));
  std::vector<std::string> seen;
  cct_Scope::Iterator it;
  scope.Begin(it);
  while (const char* name = scope.NextName(it)) seen.push_back(name);
  EXPECT_EQ(seen, expected);
  // A set drops repeats, so 3000 distinct names among a sequence equal to the dictionary's shows
  // that none is skipped and none is left out by a clash.
  EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), 3000u);
  std::vector<std::string> registration;
  for (int i = 1; i <= 3000; ++i) registration.push_back(std::to_string(i));
  EXPECT_NE(seen, registration) << "dictionary order is not registration order";
}

TEST(ScopeWalks, LoadingEveryInstanceIsTheWalkOfItsNames) {
  // The loading reads ahead of its loads; what it loads, and in which order,
  // must still be what the plain walk loads, also when loads add names. A
  // name already loaded is not loaded again.
  cct_FileScope plain, walked;
  ReadingLoader plainLoader(plain), walkedLoader(walked);
  for (cct_FileScope* scope : {&plain, &walked}) {
    NameOneToFiveThousand(*scope);
    // Fills the reserved entry 17 in both scopes before the loading. The loaders must therefore
    // not see that name, which is checked below by counting it.
    scope->RegisterName("17", new TestShape);
  }
  int64_t steps = 0;
  cct_Scope::Iterator it;
  plain.Begin(it);
  while (const char* name = plain.NextName(it)) {
    ++steps;
    // The reference is given back at once. The instance stays in the scope even so, because the
    // release queue has no capacity here.
    if (cct_Instance* instance = plain.Instance(name, 1)) instance->Release();
  }
  ASSERT_GT(plain.Count(), 5000) << "the loads added names";

  std::vector<std::pair<int64_t, int64_t>> progress;
  walked.LoadEveryInstance([&](int64_t done, int64_t total) { progress.emplace_back(done, total); });
  EXPECT_EQ(walkedLoader.loaded, plainLoader.loaded);
  EXPECT_EQ(std::count(walkedLoader.loaded.begin(), walkedLoader.loaded.end(), "17"), 0);
  EXPECT_EQ(walked.Count(), plain.Count());
  // Progress is reported at the start, after each 4096 names and at the end. The total is the
  // count taken at the start, so it stays 5000 while the last done value is the number of steps,
  // which includes names added by the loads.
  const std::vector<std::pair<int64_t, int64_t>> expected = {{0, 5000}, {4096, 5000}, {steps, 5000}};
  EXPECT_EQ(progress, expected);

  // A progress that throws stops the loading between two loads.
  struct Stop {};
  cct_FileScope stopped;
  ReadingLoader stoppedLoader(stopped);
  // Without added references and without a preloaded 17, each step of the walk is exactly one
  // load, so the count below can be given as a fixed number.
  stoppedLoader.referenceEvery = 0;
  NameOneToFiveThousand(stopped);
  // The exception must pass through LoadEveryInstance unchanged. Progress for 4096 comes before
  // the next load starts, so exactly 4096 names have reached the loader.
  EXPECT_THROW(stopped.LoadEveryInstance([](int64_t done, int64_t) {
    if (done == 4096) throw Stop();
  }),
               Stop);
  EXPECT_EQ(stoppedLoader.loaded.size(), 4096u);
}

TEST(ScopeWalks, EntriesStayWhereTheyAre) {
  cct_FileScope scope;
  cct_Scope::Entry* first = scope.RegisterName("first", new TestShape);
  cct_Scope::Entry* thousandth = nullptr;
  // Starts at 2 because the entry named first is number one. The name 1000 is thus really the
  // thousandth entry, the last of the first block.
  for (int i = 2; i <= 5000; ++i) {
    cct_Scope::Entry* entry = scope.NameEntry(std::to_string(i).c_str());
    if (i == 1000) thousandth = entry;
  }
  EXPECT_EQ(scope.Lookup("first", 0), first);
  EXPECT_STREQ(first->name, "first");
  EXPECT_EQ(scope.Lookup("1000", 0), thousandth);
  // 5000 entries fill five blocks of 1000. Growing adds blocks and doesn't move old ones, which is
  // why entry pointers and their name texts may be kept.
  EXPECT_EQ(scope.blocks.count, 5);
  EXPECT_EQ(scope.Count(), 5000);
}

TEST(ScopeTranslate, NameItselfUnlessTheTableRenamesIt) {
  cct_FileScope scope;
  EXPECT_EQ(scope.Translate(nullptr), nullptr);
  const char* name = scope.NameEntry("ent1")->name;
  EXPECT_EQ(scope.Translate(name), name);
  scope.translation = new cct_Dictionary(1);
  // The value must be a heap copy, since the scope frees the texts of its table. A literal here
  // would be passed to the freeing code at the end of the test.
  scope.translation->Insert(name, cct_StrDup("8"));
  EXPECT_STREQ(scope.Translate(name), "8");
  // This name is neither in the table nor in the scope and still comes back unchanged, so
  // Translate needs no entry for it.
  EXPECT_STREQ(scope.Translate("ent2"), "ent2");
  // The scope frees the table and its texts.
}

TEST(ScopeReleaseQueue, CapacityZeroKeepsEverything) {
  cct_FileScope scope;
  auto shape = new TestShape;
  scope.RegisterName("1", shape);
  // The 0 says that nothing waits in the queue. The instance is neither queued nor deleted, and
  // the flush that follows has nothing to do.
  EXPECT_EQ(scope.Defer(shape), 0);
  scope.FlushReleased();
  EXPECT_EQ(scope.Lookup("1", 0)->instance, shape);
}

TEST(ScopeReleaseQueue, FlushDeletesWhatNobodyHolds) {
  cct_FileScope scope;
  scope.releaseCapacity = 2;
  auto idle = new TestShape;
  auto held = new TestShape;
  auto edited = new TestShape;
  scope.RegisterName("idle", idle);
  scope.RegisterName("held", held);
  scope.RegisterName("edited", edited);
  held->AddReference();
  // Setting an attribute marks the instance as modified. That alone must keep it in memory later,
  // since nobody holds a reference to it.
  edited->label.Set("changed");
  EXPECT_EQ(scope.Defer(idle), 1);
  EXPECT_EQ(scope.Defer(idle), 1) << "an instance is queued once";
  // Sets by hand the mark that a last Release would leave, so the test can see the flush take it
  // off again from an instance that is still held.
  held->SetFlag(cct_RELEASED);
  EXPECT_EQ(scope.Defer(held), 2);
  // The queue holds idle and held, its full two. The flush deletes idle, keeps held because of its
  // reference and empties the queue, then edited goes in as the first, hence 1. The pointer idle
  // must not be used after this.
  EXPECT_EQ(scope.Defer(edited), 1) << "a full queue is flushed first";
  // The entry survives its instance and goes back to being a mere reservation, so the name stays
  // known and a loader could fill it again.
  EXPECT_EQ(scope.Lookup("idle", 0)->instance, nullptr);
  EXPECT_EQ(scope.Lookup("held", 0)->instance, held);
  EXPECT_FALSE(held->HasFlag(cct_RELEASED));
  scope.FlushReleased();
  EXPECT_EQ(scope.Lookup("edited", 0)->instance, edited) << "modified instances stay";
  // Takes back the reference directly. Release would also offer the instance to the queue again,
  // which would disturb the count checked below.
  held->refcount = 0;

  // A replaced instance is killed and offered to the queue, but the scope
  // deletes it only once, when it goes.
  ReportCatcher reports;
  auto replaced = new TestShape;
  scope.RegisterName("r", replaced);
  scope.RegisterName("r", new TestShape);
  // The earlier flush left the queue empty, so this 1 stands for the replaced instance alone. The
  // flush after it must pass over a killed instance, whose deletion is left to the scope.
  EXPECT_EQ(scope.releaseCount, 1);
  scope.FlushReleased();
  EXPECT_TRUE(replaced->HasFlag(cct_KILLED));
}
