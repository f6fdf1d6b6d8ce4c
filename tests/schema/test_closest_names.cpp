// The hints for names the schema does not have.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "schema/closest_names.h"

namespace {

// Checks the hints given for misspelt names. The parameterised cases ask ClosestEntityNames about
// the schema's own entities. The last test gives ClosestNames a small table of its own, ended by a
// null name, so its ties and cut-offs do not depend on the schema.
struct Case {
  const char* name;
  std::vector<std::string> closest;
};

class ClosestEntities : public ::testing::TestWithParam<Case> {};

TEST_P(ClosestEntities, NamesTheNearestWithinTheCutOff) {
  EXPECT_EQ(ClosestEntityNames(GetParam().name), GetParam().closest);
}

INSTANTIATE_TEST_SUITE_P(Names, ClosestEntities,
                         ::testing::Values(Case{"center_drill", {"centerdrill"}},
                                           Case{"CENTER_DRILL", {"centerdrill"}},  // as files write it
                                           Case{"milling_cutting_tools", {"milling_cutting_tool"}},
                                           Case{"Cartesian_Point", {}},  // a match up to case needs no hint
                                           Case{"gear_box", {}},         // nothing near enough
                                           Case{"", {}}));

TEST(ClosestNames, TiesComeInRowOrderAndShortNamesAllowOneEdit) {
  const cct_RegistryRow rows[] = {{"bolt", 1}, {"boat", 2}, {"belt", 3}, {"nut", 4}, {nullptr, 0}};
  // One substitution leads to bolt or belt, so they tie; boat needs two and drops out.
  EXPECT_EQ(ClosestNames("bilt", rows), (std::vector<std::string>{"bolt", "belt"}));
  EXPECT_EQ(ClosestNames("nat", rows), (std::vector<std::string>{"nut"}));
  EXPECT_EQ(ClosestNames("bxxt", rows), (std::vector<std::string>{}));
  // k becomes s, e becomes i, and a g is added; letter case costs nothing.
  EXPECT_EQ(NameDistance("Kitten", "sitting"), 3);
  EXPECT_EQ(NameDistance("ABC", "abc"), 0);
}

}  // namespace
