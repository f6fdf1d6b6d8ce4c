// stepnc show, refs, info and plan run as a user does: exact output and
// exit status. show_values.stp holds one value of each kind.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "../support/scratch.h"

namespace {

// Runs the show, refs, info and plan subcommands of the built binary and compares their exit
// status, standard output and standard error with literal text or a stored plan. SetUp places
// show_values.stp in a scratch directory, Stepnc runs the binary there through the shell and
// refills out and err, and the tests compare those strings. A later run overwrites both, so a test
// has to look at them before it calls Stepnc again. The statuses expected are 0 for success, 1 for
// trouble with a file or an instance, and 2 for a misused command line. Line numbers and counts in
// the expected text follow from the fixtures and change with them.
class NavigationTest : public ::testing::Test {
 protected:
  // gtest calls this before the test body. copy_file throws if the source is missing or the target
  // already exists, so a wrong fixture path fails here and not later as a puzzling exit status.
  void SetUp() override {
    std::filesystem::copy_file(std::string(STEPNC_FIXTURES) + "/show_values.stp", dir_.Path("show_values.stp"));
  }
  // Runs stepnc in the scratch directory, so that the outputs name the
  // fixture as given; the exit status, with stdout and stderr in out, err.
  int Stepnc(const std::string& args) {
    // The redirections belong to stepnc, not to cd, so out and err are created inside the scratch
    // directory. args reaches the shell as written: a name such as #2 needs quotes there, since an
    // unquoted word starting with # opens a shell comment.
    const std::string command = "cd " + dir_.Path("") + " && " + STEPNC_BIN + "/stepnc " + args + " >out 2>err </dev/null";
    const int raw = std::system(command.c_str());
    out = ReadWholeFile(dir_.Path("out"));
    err = ReadWholeFile(dir_.Path("err"));
    // std::system returns a wait status, not the exit code, so it has to be unpacked. -1 means
    // that the shell itself did not exit normally, and it equals no status expected here.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  ScratchDir dir_;
  std::string out, err;
};

// Instances may be named with or without #, and come out in the order asked with an empty line
// between them. A block is the definition as the file has it, then attribute, declared type and
// decoded value, padded to the widest entry of that block.
TEST_F(NavigationTest, ShowDecodesEveryKindOfValue) {
  EXPECT_EQ(Stepnc("show show_values.stp 1 '#2' 4 5 6"), 0) << err;
  EXPECT_EQ(out,
            "line 8: #1=CARTESIAN_POINT('Ma\\S\\_e \\X\\E9 \\X2\\03A903C9\\X0\\ it''s \\\\ /* no comment */',"
            "(1.0,-2.5,3.0));\n"
            "  name         label                    'Ma\xC3\x9F" "e \xC3\xA9 \xCE\xA9\xCF\x89 it's \\ /* no comment */'\n"
            "  coordinates  [1:3] OF length_measure  (1.0, -2.5, 3.0)\n"
            "\n"
            "line 9: #2=TRIMMED_CURVE('arc',#3,(PARAMETER_VALUE(0.5),#1),(#1),.T.,.PARAMETER.);\n"
            "  name                   label                     'arc'\n"
            "  basis_curve            #curve                    #3=line\n"
            "  trim_1                 [1:2] OF trimming_select  (parameter_value(0.5), #1=cartesian_point)\n"
            "  trim_2                 [1:2] OF trimming_select  (#1=cartesian_point)\n"
            "  sense_agreement        BOOLEAN                   true\n"
            "  master_representation  trimming_preference       .PARAMETER.\n"
            "\n"
            "line 11: #4=VECTOR('up',#99,2.0);\n"
            "  name         label           'up'\n"
            "  orientation  #direction      #99 (undefined)\n"
            "  magnitude    length_measure  2.0\n"
            "\n"
            "line 12: #5=B_SPLINE_SURFACE('patch',1,1,((#1,#1),(#1,#1)),.PLANE_SURF.,.U.,.F.,.T.);\n"
            "  name                 label                               'patch'\n"
            "  u_degree             INTEGER                             1\n"
            "  v_degree             INTEGER                             1\n"
            "  control_points_list  [2:?] OF [2:?] OF #cartesian_point  ((#1=cartesian_point, #1=cartesian_point), "
            "(#1=cartesian_point, #1=cartesian_point))\n"
            "  surface_form         b_spline_surface_form               .PLANE_SURF.\n"
            "  u_closed             LOGICAL                             unknown\n"
            "  v_closed             LOGICAL                             false\n"
            "  self_intersect       LOGICAL                             true\n"
            "\n"
            "line 13: #6=FEEDSTOP(.F.,.LIFT.,SPEED_NAME(.RAPID.),$,$,1.5);\n"
            "  its_priority           BOOLEAN                false\n"
            "  its_type               toolpath_type          .LIFT.\n"
            "  its_speed              toolpath_speedprofile  speed_name(.RAPID.)\n"
            "  its_technology         #technology            $\n"
            "  its_machine_functions  #machine_functions     $\n"
            "  dwell                  time_measure           1.5\n");
  // #4 refers to #99, which has no definition, yet that is no error: the table says (undefined),
  // the status stays 0 and nothing is reported.
  EXPECT_EQ(err, "");
}

// The definition ends at the semicolon after the last parenthesis, not at the ones in the string
// and the comment, and the unclosed parenthesis in the string does not upset the nesting. The
// first part of the output keeps the comment and the line break of the file; the table drops both.
TEST_F(NavigationTest, ShowReadsTheWholeDefinitionPastSemicolonsInStringsAndComments) {
  EXPECT_EQ(Stepnc("show show_values.stp 8"), 0) << err;
  EXPECT_EQ(out,
            "line 15: #8=CARTESIAN_POINT('semi;colon, (paren',/* ; ) */(0.0,\n0.5,1.0));\n"
            "  name         label                    'semi;colon, (paren'\n"
            "  coordinates  [1:3] OF length_measure  (0.0, 0.5, 1.0)\n");
}

// One bad name does not stop the others: what can be shown is printed, and the status of 1 tells
// that something was left out.
TEST_F(NavigationTest, ShowTellsWhichInstancesItCouldNotShow) {
  EXPECT_EQ(Stepnc("show show_values.stp 3 7 '#05' 42"), 1);
  // #7 exists, but its keyword is not in the schema, so there are no attribute names to decode
  // against and its raw line stands without a table.
  EXPECT_EQ(out,
            "line 10: #3=LINE('axis',#1,#4);\n"
            "  name  label             'axis'\n"
            "  pnt   #cartesian_point  #1=cartesian_point\n"
            "  dir   #vector           #4=vector\n"
            "\n"
            "line 14: #7=CENTER_DRILL('not in the schema');\n");
  // Complaints come in the order of the arguments. #05 is not found although the file defines #5,
  // so names are matched with their leading zeros and not by numeric value.
  EXPECT_EQ(err,
            "stepnc: #7: the schema has no entity for its keyword; its values are not read\n"
            "stepnc: \"show_values.stp\" defines no instance #05\n"
            "stepnc: \"show_values.stp\" defines no instance #42\n");
}

// A reference is listed once for each time it occurs, in file order: the 2 by 2 control points of
// #5 are all #1 and give four equal lines. One nested in a list, as in trim_1, is credited to the
// attribute that holds the list.
TEST_F(NavigationTest, RefsListsEveryReferenceWithItsAttributeAndLine) {
  EXPECT_EQ(Stepnc("refs show_values.stp 1"), 0) << err;
  EXPECT_EQ(out,
            "line 9: #2=trimmed_curve.trim_1\n"
            "line 9: #2=trimmed_curve.trim_2\n"
            "line 10: #3=line.pnt\n"
            "line 12: #5=b_spline_surface.control_points_list\n"
            "line 12: #5=b_spline_surface.control_points_list\n"
            "line 12: #5=b_spline_surface.control_points_list\n"
            "line 12: #5=b_spline_surface.control_points_list\n");
  // An empty answer has to be told from a wrong question. #99 is undefined but referred to, and #6
  // is defined but not referred to, so both exit 0; #100 is neither, which is the failure.
  EXPECT_EQ(Stepnc("refs show_values.stp 99"), 0);
  EXPECT_EQ(out, "line 11: #4=vector.orientation\n");
  EXPECT_EQ(Stepnc("refs show_values.stp 6"), 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(Stepnc("refs show_values.stp 100"), 1);
  EXPECT_EQ(err, "stepnc: \"show_values.stp\" neither defines nor refers to #100\n");
}

TEST_F(NavigationTest, InfoSummarisesTheScan) {
  EXPECT_EQ(Stepnc("info show_values.stp"), 0) << err;
  // The 8 instances are the 7 counted under entities (2 + 1 + 1 + 1 + 1 + 1) and one center_drill;
  // "6 entities" counts distinct types. The 10 references are 3 in #2, 2 in #3, 1 in #4 and 4 in
  // #5, the one in #4 being to the undefined #99. Entities are sorted by count first and by name
  // within a count, which is why cartesian_point precedes b_spline_surface.
  EXPECT_EQ(out,
            "file: show_values.stp\n"
            "header:\n"
            "  file_description.description: ('one instance for each kind of value that show decodes')\n"
            "  file_description.implementation_level: '2;1'\n"
            "  file_name.name: 'show_values.stp'\n"
            "  file_name.time_stamp: '2026-12-18T23:50:00'\n"
            "  file_name.author: ('stepnc viewer team')\n"
            "  file_name.organization: ('stepnc viewer project')\n"
            "  file_name.preprocessor_version: 'written by hand'\n"
            "  file_name.originating_system: 'text editor'\n"
            "  file_name.authorization: ''\n"
            "  file_schema.schema_identifiers: ('MACHINING_SCHEMA')\n"
            "schema: compiled (machining_schema, milling_schema)\n"
            "instances: 8 (6 entities, 1 unknown keyword)\n"
            "references: 10 (1 to 1 undefined name)\n"
            "scan reports: 0 errors, 0 warnings\n"
            "unknown keywords:\n"
            "       1  center_drill\n"
            "entities:\n"
            "       2  cartesian_point\n"
            "       1  b_spline_surface\n"
            "       1  feedstop\n"
            "       1  line\n"
            "       1  trimmed_curve\n"
            "       1  vector\n");
  EXPECT_EQ(err, "");
  // info reports on the screen only; tree and write, by contrast, leave a log beside their input.
  EXPECT_FALSE(std::filesystem::exists(dir_.Path("show_values.stp.log")));
}

TEST_F(NavigationTest, InfoCountsScanReportsAndOtherSchemas) {
  // The #3 in the comment and the #4 in the string must not count as references, while "#4 = LINE"
  // with spaces must count as a definition. That leaves 1 reference in #2, 2 in #3, 2 in #4 and
  // the #1 of "#1 x", which makes 6; #05 is the undefined one. "#1 x" is also what breaks the
  // syntax.
  dir_.Write("other.stp",
             "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('','',(''),(''),'','','');\n"
             "FILE_SCHEMA(('COMBINED_SCHEMA'));\nENDSEC;\nDATA;\n#1=CARTESIAN_POINT('a',(0.0));\n"
             "#2=PLANE('b',#1) /* #3 */;\n#3=LINE('c''#4',#1,#1);\n#4 = LINE('d',#1,#05);\n#1 x\nENDSEC;\n"
             "END-ISO-10303-21;\n");
  // The summary is still printed up to the error, but the status is 1. A foreign schema name alone
  // is only remarked on.
  EXPECT_EQ(Stepnc("info other.stp"), 1);
  EXPECT_NE(out.find("schema: FILE_SCHEMA names no schema beyond the compiled machining_schema, milling_schema; "
                     "the file is read all the same\n"
                     "instances: 4 (3 entities)\n"
                     "references: 6 (1 to 1 undefined name)\n"
                     "scan reports: 1 errors, 0 warnings; the scan stopped at the first error\n"),
            std::string::npos)
      << out;
  EXPECT_TRUE(err.starts_with("\nError: ")) << err;
}

TEST_F(NavigationTest, UsageErrorsExitTwo) {
  for (const char* args : {"show", "show show_values.stp", "show show_values.stp x1", "show --bad show_values.stp 1",
                           "refs show_values.stp", "refs show_values.stp 1 2", "info", "info a b", "info --bad a"})
    EXPECT_EQ(Stepnc(args), 2) << args;
  // A file that cannot be read is no usage error, so the status is 1. The check of err below sees
  // the info run only, the last of the two.
  EXPECT_EQ(Stepnc("show missing.stp 1"), 1);
  EXPECT_EQ(Stepnc("info missing.stp"), 1);
  EXPECT_EQ(err, "stepnc: could not read \"missing.stp\": No such file or directory\n");
}

TEST_F(NavigationTest, PlanListsTheWorkingstepsInWorkplanOrder) {
  std::filesystem::copy_file(std::string(STEPNC_EXAMPLES) + "/pocket_and_holes.stp", dir_.Path("pah.stp"));
  EXPECT_EQ(Stepnc("plan pah.stp"), 0) << err;
  // The expected plan is a stored file, so an intended change of the plan's layout needs that file
  // updated too.
  EXPECT_EQ(out, ReadWholeFile(std::string(STEPNC_FIXTURES) + "/pocket_and_holes.plan"));
  EXPECT_EQ(err, "");
}

TEST_F(NavigationTest, PlanAsJsonGivesWhatIsMissingAsNull) {
  std::filesystem::copy_file(std::string(STEPNC_FIXTURES) + "/nested_selects.stp", dir_.Path("ns.stp"));
  EXPECT_EQ(Stepnc("plan --format json ns.stp"), 0) << err;
  // What the file lacks keeps its key: single values become null, as material and strategy do, and
  // groups become an empty object, as dimensions and origin do. A reader of the JSON can therefore
  // rely on the keys. Numbers carry no padding (15, not 15.0), and index starts at 1.
  EXPECT_EQ(out,
            "{\n"
            "  \"file\": \"ns.stp\",\n"
            "  \"project\": \"PRJ-NS-01 two holes as one feature\",\n"
            "  \"workpieces\": [\n"
            "    {\"id\": \"plate\", \"material\": null, \"geometry\": null, \"dimensions\": {}}\n"
            "  ],\n"
            "  \"setups\": [\n"
            "    {\"id\": \"setup\", \"workplan\": \"plan\", \"origin\": {}, \"security_plane_z\": 15}\n"
            "  ],\n"
            "  \"steps\": [\n"
            "    {\"index\": 1, \"id\": \"WS-1 centre drill both\", \"feature\": \"compound_feature 'F-3 both holes'\", "
            "\"feature_dimensions\": {\"diameter\": 10}, \"operation\": \"center_drilling\", "
            "\"tool\": \"T1 centre drill D4 (centerdrill)\", "
            "\"tool_dimensions\": {\"diameter\": 4, \"tool_tip_half_angle\": 45}, \"feed\": 80, \"spindle\": 1800, "
            "\"strategy\": null, \"coolant\": \"off, through spindle\", \"security_plane_z\": 15}\n"
            "  ]\n"
            "}\n");
}

TEST_F(NavigationTest, PlanOfAFileWithoutProjectFails) {
  std::filesystem::copy_file(std::string(STEPNC_FIXTURES) + "/tree_no_project.stp", dir_.Path("np.stp"));
  // plan needs a project and fails without one, whereas tree accepts the same fixture and prints
  // nothing.
  EXPECT_EQ(Stepnc("plan np.stp"), 1);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "stepnc: \"np.stp\" has no project\n");
  // The same file is named here, yet err speaks of the format alone: options are checked before
  // the file's content matters.
  EXPECT_EQ(Stepnc("plan --format xml np.stp"), 2);
  EXPECT_EQ(err, "stepnc: FORMAT must be text or json, not 'xml'\nusage: stepnc plan [--log LOG] [--format text|json] FILE\n");
}

}  // namespace
