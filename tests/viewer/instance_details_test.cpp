// How a definition's text is cut into its parameters as written, which
// show's strings are decoded from: nesting, strings and comments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viewer/instance_details.h"

namespace {

struct Case {
  const char* text;
  std::vector<std::string> parameters;
};

TEST(SplitParameters, CutsAtTheTopLevelCommasOnly) {
  const Case cases[] = {
      {"PROJECT('p1',#13,(#14,#15),$);", {"'p1'", "#13", "(#14,#15)", "$"}},
      {" POINT ( 'a' , ( 1.0 , 2.0 ) ) ;", {"'a'", "( 1.0 , 2.0 )"}},
      {"(1,(2,3),4)", {"1", "(2,3)", "4"}},
      {"A('it''s, (x)',\"0F\")", {"'it''s, (x)'", "\"0F\""}},
      {"A(/* a, ( */ 'b', 'c;')", {"/* a, ( */ 'b'", "'c;'"}},
      {"A(S(1,2),.T.)", {"S(1,2)", ".T."}},
      {"A()", {}},
      {"A(,)", {"", ""}},
      {"A('never closed", {}},
      {"A(1,(2", {}},
      {"'no list'", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (std::string_view p : SplitParameters(c.text)) got.emplace_back(p);
    EXPECT_EQ(got, c.parameters) << c.text;
  }
}

}  // namespace
