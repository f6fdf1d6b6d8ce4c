// What the schema tests share: registries filled as the driver fills them,
// and owning handles for what the factory makes.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "runtime/instance.h"
#include "runtime/registry.h"
#include "schema/schema.h"

class SchemaTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterTypes();
    RegisterEntities();
  }
};

// Factory results are unregistered and unreferenced: the test owns them.
using Owned = std::unique_ptr<cct_Type>;
using OwnedInstance = std::unique_ptr<cct_Instance>;

inline std::vector<std::string> SupertypeNameList(const cct_Instance& e) {
  std::vector<std::string> names;
  for (const char* const* n = e.SupertypeNames(); *n != nullptr && **n != 0; ++n) names.push_back(*n);
  return names;
}

inline std::vector<int> ZeroTerminated(const int* ids) {
  std::vector<int> list;
  while (ids && *ids) list.push_back(*ids++);
  return list;
}

inline std::vector<std::string> AttributeNames(const cct_Instance& e) {
  std::vector<std::string> names;
  for (int i = 0; i < e.AttributeCount(); ++i) names.push_back(e.AttributeName(i));
  return names;
}
