// The generator as the build runs it: a faulty table fails with a clear
// message and generates nothing; an unchanged table rewrites nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "run_program.h"

namespace fs = std::filesystem;

namespace {

// Runs the generator on tables the tests supply and looks at the messages and files it leaves.
// Generate writes t.schema anew and starts the program inside the scratch directory with relative
// names, so messages begin with "t.schema:" wherever that directory lies. The output directory is
// made beforehand, because listing a missing one would throw. Each test has a fresh fixture, but
// calls within one test share the output directory, and the rewrite test depends on that.
class SchemagenTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(Out()); }

  ProgramRun Generate(const std::string& table, const std::string& entityFiles = "8") {
    scratch_.Write("t.schema", table);
    // The file count is quoted so that an empty string still reaches the program as an argument.
    return RunProgram(
        "cd '" + scratch_.Path("") + "' && '" STEPNC_BIN "/stepnc_schemagen' t.schema out '" + entityFiles + "'",
        scratch_);
  }
  fs::path Out() const { return scratch_.Path("out"); }

  ScratchDir scratch_;
};

// Has one of each kind of type, a subtype, an aggregate, a reference, a LOGICAL and an OPTIONAL
// attribute.
const char kValid[] =
    "-- a small schema\n"
    "type 1001 length_measure defined REAL\n"
    "type 1002 side enumeration left right\n"
    "type 1003 anything select point length_measure side\n"
    "entity 3002 point ; name: STRING\n"
    "entity 3003 cartesian_point : point ; coordinates: [1:3] OF length_measure\n"
    "entity 3004 line ; pnt: #cartesian_point; flag: LOGICAL; where: OPTIONAL anything\n";

TEST_F(SchemagenTest, FaultyTablesFailWithTheirLine) {
  // Each table holds a single fault, so the closing count is the same for all of them. A cycle is
  // reported once, at its first row, with the path written out until it returns to its start.
  const std::pair<std::string, std::string> cases[] = {
      {"entity 3002 a ; x: no_such_type\n", "t.schema:1: unknown type name 'no_such_type'\n"},
      {"entity 3002 a ; x: [1:?] OF #nobody\n", "t.schema:1: unknown entity name '#nobody'\n"},
      {"entity 3002 a\nentity 3003 b : c\n", "t.schema:2: unknown supertype 'c' of 'b'\n"},
      {"type 1001 t select a b\nentity 3002 a\n", "t.schema:1: unknown type name 'b' in select 't'\n"},
      {"entity 3002 a\nentity 3002 b\n", "t.schema:2: duplicate identifier 3002 (also on line 1)\n"},
      {"type 1001 a defined REAL\nentity 3002 a\n", "t.schema:2: duplicate name 'a' (also on line 1)\n"},
      {"entity 3002 a : c\nentity 3003 b : a\nentity 3004 c : b\n", "t.schema:1: supertype cycle: a -> c -> b -> a\n"},
      {"entity 3002 a SUPERTYPE OF (b) ; x: INTEGER\nentity 3003 b : a\nentity 3004 c : a\n",
       "t.schema:1: SUPERTYPE OF of 'a' omits its subtype 'c'\n"},
      {"entity 3003 a\nentity 3002 b\n", "t.schema:2: identifier 3002 after 3003: rows must be in identifier order\n"},
      {"entity 3002 a ; x: [1:2] OF [1:2] OF [1:2] OF REAL\n",
       "t.schema:1: aggregates of more than two dimensions are not supported\n"},
      {"entity 3002 Point\n", "t.schema:1: malformed name 'Point'\n"},
      {"type 1001 s select s\n", "t.schema:1: select 's' contains itself\n"},
  };
  for (const auto& [table, message] : cases) {
    ProgramRun run = Generate(table);
    EXPECT_EQ(run.status, 1) << table;
    EXPECT_EQ(run.err, message + "t.schema: 1 error, no classes generated\n") << table;
    // The cases share the directory, so a file left by one also fails those after it.
    EXPECT_TRUE(fs::is_empty(Out())) << table;
  }
}

TEST_F(SchemagenTest, UnchangedTableRewritesNothing) {
  ASSERT_EQ(Generate(kValid).status, 0);
  const std::string header = ReadWholeFile(Out() / "iso14649_entities.h");
  EXPECT_NE(header.find("  ::iso14649::cartesian_point_ref pnt;"), std::string::npos);
  EXPECT_NE(header.find("  cct_LogicalType flag;"), std::string::npos);
  const std::string types = ReadWholeFile(Out() / "iso14649_types.cpp");
  // The select is flattened: point brings its subtype 3003 along with 3002, length_measure is
  // followed by the 3 of its REAL, side gives 1002 and 8, and 0 ends the list.
  EXPECT_NE(types.find("{3003, 3002, 1001, 3, 1002, 8, 0}"), std::string::npos);

  // Setting the files back a day makes a rewrite visible however coarse the file times are.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
  int files = 0;
  for (const auto& f : fs::directory_iterator(Out())) {
    fs::last_write_time(f.path(), old);
    ++files;
  }
  // Eight entity parts and four other files; with two parts the next test finds six.
  EXPECT_EQ(files, 12);
  ASSERT_EQ(Generate(kValid).status, 0);
  for (const auto& f : fs::directory_iterator(Out()))
    EXPECT_EQ(fs::last_write_time(f.path()), old) << f.path();

  // A new attribute touches the header and the part that holds the entity.
  std::string changed = kValid;
  // The 12 characters replaced are "name: STRING" itself, so point gains a second attribute.
  changed.replace(changed.find("name: STRING"), 12, "name: STRING; size: INTEGER");
  ASSERT_EQ(Generate(changed).status, 0);
  EXPECT_NE(fs::last_write_time(Out() / "iso14649_entities.h"), old);
  // No type changed, so the types header keeps its old time.
  EXPECT_EQ(fs::last_write_time(Out() / "iso14649_types.h"), old);
}

TEST_F(SchemagenTest, WritesTheEntitiesIntoAsManyFilesAsTheBuildNames) {
  ASSERT_EQ(Generate(kValid, "2").status, 0);
  int files = 0;
  for ([[maybe_unused]] const auto& f : fs::directory_iterator(Out())) ++files;
  EXPECT_EQ(files, 6);
  // Joining the parts leaves open which of them holds which entity.
  const std::string both =
      ReadWholeFile(Out() / "iso14649_entities_0.cpp") + ReadWholeFile(Out() / "iso14649_entities_1.cpp");
  for (const char* entity : {"point::TypeID", "cartesian_point::TypeID", "line::TypeID"})
    EXPECT_NE(both.find(entity), std::string::npos) << entity;

  // "2x" shows that the whole argument has to be a number, not just its beginning.
  for (const char* bad : {"0", "x", "", "2x"}) {
    ProgramRun run = Generate(kValid, bad);
    EXPECT_EQ(run.status, 2) << bad;
    EXPECT_EQ(run.err, std::string("schemagen: ENTITY_FILES must be a number from 1 to 1000, not '") + bad + "'\n");
  }
}

}  // namespace
