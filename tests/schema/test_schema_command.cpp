// `stepnc schema` as people debugging STEP-NC files run it.
#include <gtest/gtest.h>

#include <sstream>
#include <utility>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

// Runs the command as a separate process and compares its exit status, output and error text with
// what is expected. Each run has a scratch directory of its own, which is gone when the call
// returns. The arguments join the shell command unquoted, so an empty string passes none and
// "point line" passes two. Found names exit with 0, unknown names with 1 and wrong usage with 2,
// and the tests below hold the command to that.
ProgramRun Schema(const std::string& args) {
  ScratchDir scratch;
  return RunProgram("'" STEPNC_BIN "/stepnc' schema " + args, scratch);
}

TEST(SchemaCommand, ListsEveryTypeAndEntityInIdentifierOrder) {
  ProgramRun run = Schema("");
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  std::istringstream lines(run.out);
  std::vector<std::string> all;
  for (std::string line; std::getline(lines, line);) all.push_back(line);
  // The types come first, so the entities begin at index 56.
  ASSERT_EQ(all.size(), 56u + 368u);
  EXPECT_EQ(all[0], "1001 parameter_value");
  EXPECT_EQ(all[55], "1056 cutmode_type");
  EXPECT_EQ(all[56], "3002 specification");
  // The entity identifiers have no gaps, so 3266 lies 3266 - 3002 = 264 lines after the first
  // entity.
  EXPECT_EQ(all[56 + 264], "3266 cartesian_point");
  EXPECT_EQ(all.back(), "3369 plunge_toolaxis");
}

TEST(SchemaCommand, DescribesOneTypeOrEntity) {
  // The supertypes run from the root down to the entity itself, and the next line gives the same
  // chain as identifiers. A # marks a reference to an entity, and bounds stand before the element
  // type, with ? for an open upper end. A select lists identifiers only: in trimming_select, 3266
  // is cartesian_point, 1001 is parameter_value and 3 is the REAL beneath it.
  const std::pair<const char*, const char*> cases[] = {
      {"cartesian_point",
       "entity cartesian_point 3266\n"
       "supertypes representation_item geometric_representation_item point cartesian_point\n"
       "supertype-ids 3022 3023 3265 3266\n"
       "attribute 0 name label\n"
       "attribute 1 coordinates [1:3] OF length_measure\n"},
      {"touch_probing",
       "entity touch_probing 3037\n"
       "supertypes executable workingstep operation touch_probing\n"
       "supertype-ids 3030 3035 3036 3037\n"
       "attribute 0 its_id identifier\n"
       "attribute 1 its_secplane #elementary_surface\n"
       "attribute 2 its_toolpath OPTIONAL #toolpath_list\n"
       "attribute 3 its_tool_direction OPTIONAL #tool_direction\n"
       "attribute 4 measured_offset #nc_variable\n"},
      {"rational_b_spline_surface",
       "entity rational_b_spline_surface 3251\n"
       "supertypes representation_item geometric_representation_item surface bounded_surface b_spline_surface "
       "rational_b_spline_surface\n"
       "supertype-ids 3022 3023 3042 3052 3053 3251\n"
       "attribute 0 name label\n"
       "attribute 1 u_degree INTEGER\n"
       "attribute 2 v_degree INTEGER\n"
       "attribute 3 control_points_list [2:?] OF [2:?] OF #cartesian_point\n"
       "attribute 4 surface_form b_spline_surface_form\n"
       "attribute 5 u_closed LOGICAL\n"
       "attribute 6 v_closed LOGICAL\n"
       "attribute 7 self_intersect LOGICAL\n"
       "attribute 8 weights_data [2:?] OF [2:?] OF REAL\n"},
      {"person",
       "entity person 3086\n"
       "supertypes person\n"
       "supertype-ids 3086\n"
       "attribute 0 id identifier\n"
       "attribute 1 last_name OPTIONAL label\n"
       "attribute 2 first_name OPTIONAL label\n"
       "attribute 3 middle_names OPTIONAL [1:?] OF label\n"
       "attribute 4 prefix_titles OPTIONAL [1:?] OF label\n"
       "attribute 5 suffix_titles OPTIONAL [1:?] OF label\n"},
      {"toolpath",
       "entity toolpath 3012\n"
       "supertypes toolpath\n"
       "supertype-ids 3012\n"
       "attribute 0 its_priority BOOLEAN\n"
       "attribute 1 its_type toolpath_type\n"
       "attribute 2 its_speed OPTIONAL toolpath_speedprofile\n"
       "attribute 3 its_technology OPTIONAL #technology\n"
       "attribute 4 its_machine_functions OPTIONAL #machine_functions\n"},
      {"curve", "entity curve 3045\nsupertypes representation_item geometric_representation_item curve\n"
                "supertype-ids 3022 3023 3045\n"},
      {"length_measure", "type length_measure 1051 defined REAL\n"},
      {"year_number", "type year_number 1005 defined INTEGER\n"},
      {"label", "type label 1044 defined STRING\n"},
      {"knot_type", "type knot_type 1007 enumeration uniform_knots quasi_uniform_knots piecewise_bezier_knots "
                    "unspecified\n"},
      {"trimming_select", "type trimming_select 1035 select 3266 1001 3\n"},
      {"toolpath_speedprofile", "type toolpath_speedprofile 1014 select 3072 1040 3 1019 8\n"},
  };
  for (const auto& [name, text] : cases) {
    ProgramRun run = Schema(name);
    EXPECT_EQ(run.status, 0) << name;
    // The whole text is compared, so a change in spacing, order or wording fails here as well as a
    // wrong fact.
    EXPECT_EQ(run.out, text) << name;
    EXPECT_EQ(run.err, "") << name;
  }
}

TEST(SchemaCommand, NamesAreMatchedInAnyLetterCase) {
  // The lower-case run is the reference: whatever case is typed, the output shows the name as the
  // schema spells it. The factories match byte for byte, so this tolerance has to come from the
  // command.
  const ProgramRun lower = Schema("cartesian_point");
  for (const char* name : {"CARTESIAN_POINT", "Cartesian_Point"}) {
    const ProgramRun run = Schema(name);
    EXPECT_EQ(run.status, 0) << name;
    EXPECT_EQ(run.err, "") << name;
    EXPECT_EQ(run.out, lower.out) << name;
  }
  EXPECT_EQ(Schema("TRIMMING_PREFERENCE").out, "type trimming_preference 1027 enumeration cartesian parameter unspecified\n");
}

TEST(SchemaCommand, UnknownNamesAndUsage) {
  // None of these has a schema name near enough, so the message ends without a hint. It quotes the
  // name as typed, upper case included.
  for (const char* name : {"FILE_NAME", "file_name", "no_such_thing"}) {
    ProgramRun run = Schema(name);
    EXPECT_EQ(run.status, 1) << name;
    EXPECT_EQ(run.out, "") << name;
    EXPECT_EQ(run.err, std::string("stepnc: no type or entity named '") + name + "' in the schema\n");
  }
  // Each name is one or two edits from its hint: CENTER_DRILL has an underscore too many, and
  // MILLING_TECHNOLGY lacks an O. hand_x is two edits from hand and still gets a hint, whereas the
  // four-letter bxxt gets none at that distance in the closest-names test.
  const std::pair<const char*, const char*> near[] = {
      {"CENTER_DRILL", "centerdrill"},
      {"MILLING_TECHNOLGY", "milling_technology"},
      {"toolpath_speed_profile", "toolpath_speedprofile"},
      {"hand_x", "hand"},
  };
  for (const auto& [name, hint] : near) {
    ProgramRun run = Schema(name);
    EXPECT_EQ(run.status, 1) << name;
    EXPECT_EQ(run.err, std::string("stepnc: no type or entity named '") + name + "' in the schema; did you mean " +
                           hint + "?\n");
  }
  // Two names are a usage error, which is reported before any lookup result and with a status of
  // its own.
  ProgramRun run = Schema("point line");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "stepnc: too many arguments\nusage: stepnc schema [NAME]\n");
}

}  // namespace
