// The instance registry at the size of a large file: registering numeric
// names with instances, looking each up, and walking both orders.
//
//   bench_scope [names]      (default 1000000)
//
// Prints nanoseconds per RegisterName, Lookup, NextName and List step, and
// the bytes per registered name held by entries, dictionary and names; then
// nanoseconds per NameEntry in a fresh scope as a file's scan asks it (a new
// name each time, its position noted, no instance).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/instance.h"
#include "runtime/scope.h"

namespace {

using Clock = std::chrono::steady_clock;

double NanosecondsPer(Clock::time_point start, long count) {
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / static_cast<double>(count);
}

}  // namespace

int main(int argc, char** argv) {
  long n = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000000;
  if (n <= 0) n = 1000000;
  // Names are made before the clock starts, as the scanner hands them over.
  std::vector<std::string> names;
  names.reserve(static_cast<size_t>(n));
  for (long i = 1; i <= n; ++i) names.push_back(std::to_string(i));
  std::vector<cct_Instance*> instances;
  instances.reserve(static_cast<size_t>(n));
  for (long i = 0; i < n; ++i) instances.push_back(new cct_Instance);

  auto* scope = new cct_FileScope;
  scope->SetNamingMode(2);

  auto start = Clock::now();
  for (long i = 0; i < n; ++i) scope->RegisterName(names[static_cast<size_t>(i)].c_str(), instances[static_cast<size_t>(i)]);
  double registerNs = NanosecondsPer(start, n);
  double registerTotalMs = registerNs * static_cast<double>(n) / 1e6;

  long found = 0;
  start = Clock::now();
  for (long i = n - 1; i >= 0; --i) found += scope->Lookup(names[static_cast<size_t>(i)].c_str(), 0) != nullptr;
  double lookupNs = NanosecondsPer(start, n);

  long dictionarySteps = 0;
  cct_Scope::Iterator it;
  start = Clock::now();
  scope->Begin(it);
  while (scope->NextName(it)) ++dictionarySteps;
  double nextNameNs = NanosecondsPer(start, dictionarySteps);

  long listSteps = 0;
  start = Clock::now();
  scope->Begin(it);
  while (scope->List(it)) ++listSteps;
  double listNs = NanosecondsPer(start, listSteps);

  double bytesPerName = static_cast<double>(scope->MemoryUsed()) / static_cast<double>(n);

  std::printf("names              %ld\n", n);
  std::printf("RegisterName       %8.1f ns/op  (%.0f ms in all)\n", registerNs, registerTotalMs);
  std::printf("Lookup             %8.1f ns/op  (%ld found)\n", lookupNs, found);
  std::printf("NextName           %8.1f ns/step (%ld steps)\n", nextNameNs, dictionarySteps);
  std::printf("List               %8.1f ns/step (%ld steps)\n", listNs, listSteps);
  std::printf("bytes per name     %8.1f  (entry, dictionary item and bucket share, name text)\n", bytesPerName);
  std::printf("instance object    %8zu bytes (not counted above)\n", sizeof(cct_Instance));

  start = Clock::now();
  delete scope;  // deletes the registered instances too
  std::printf("scope destruction  %8.1f ns/name\n", NanosecondsPer(start, n));
  auto* scanned = new cct_FileScope;
  start = Clock::now();
  for (long i = 0; i < n; ++i) {
    cct_ScopeEntry* entry = scanned->NameEntry(names[static_cast<size_t>(i)].c_str());
    entry->filePosition = 40 * i + 8;
    entry->line = static_cast<int32_t>(i + 8);
    entry->typeID = 3266;
  }
  double scanNs = NanosecondsPer(start, n);
  std::printf("NameEntry (scan)   %8.1f ns/op  (%.0f ms in all)\n", scanNs, scanNs * static_cast<double>(n) / 1e6);
  bool ok = found == n && dictionarySteps == n && listSteps == n && scanned->Count() == n;
  delete scanned;
  if (!ok) std::printf("MISMATCH: every name must be found and visited once in each walk\n");
  return ok ? 0 : 1;
}
