// schema_bench: what creating an instance through the registry costs, by
// name (one dictionary look-up, then the maker) and by identifier, over
// every entity of the schema in turn.
//
//   schema_bench [--rounds N]
//
// Reports nanoseconds per created and deleted instance, and the same for
// the look-up alone (EntityID), so the difference is the allocation and the
// holders' construction.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_clock.h"
#include "runtime/instance.h"
#include "schema/schema.h"

namespace {

}  // namespace

int main(int argc, char** argv) {
  long rounds = 2000;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::atol(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: schema_bench [--rounds N]\n");
      return 2;
    }
  }
  RegisterTypes();
  RegisterEntities();
  std::vector<const cct_RegistryRow*> rows;
  for (const cct_RegistryRow* row = SchemaEntityRows(); row->id != 0; ++row) rows.push_back(row);
  const double n = static_cast<double>(rounds) * rows.size();

  long sink = 0;
  auto start = std::chrono::steady_clock::now();
  for (long r = 0; r < rounds; ++r)
    for (const cct_RegistryRow* row : rows) sink += EntityID(row->name);
  const double lookup = Seconds(start);

  start = std::chrono::steady_clock::now();
  for (long r = 0; r < rounds; ++r)
    for (const cct_RegistryRow* row : rows) {
      cct_Instance* e = CreateEntityByName(row->name);
      sink += e ? e->AttributeCount() : 0;
      delete e;
    }
  const double byName = Seconds(start);

  start = std::chrono::steady_clock::now();
  for (long r = 0; r < rounds; ++r)
    for (const cct_RegistryRow* row : rows) {
      cct_Instance* e = CreateEntity(row->id);
      sink += e ? e->AttributeCount() : 0;
      delete e;
    }
  const double byId = Seconds(start);

  std::printf("entities %zu, rounds %ld (checksum %ld)\n", rows.size(), rounds, sink);
  std::printf("EntityID            %8.1f ns\n", lookup / n * 1e9);
  std::printf("CreateEntityByName  %8.1f ns (with delete)\n", byName / n * 1e9);
  std::printf("CreateEntity        %8.1f ns (with delete)\n", byId / n * 1e9);
  return 0;
}
