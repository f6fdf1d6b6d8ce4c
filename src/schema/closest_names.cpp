/*
 * Scans a table of names, keeping those tied for the smallest edit distance so far and starting
 * the list afresh when a closer one turns up.
 */
#include "schema/closest_names.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "schema/schema.h"

namespace {
// tolower is undefined for negative values other than EOF, which a signed char can hold.
char Folded(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
}  // namespace

int NameDistance(const std::string& a, const std::string& b) {
  std::vector<int> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = static_cast<int>(j);
  for (size_t i = 1; i <= a.size(); ++i) {
    // Holds the previous row's value at j - 1, which row[j - 1] has lost by then.
    int diagonal = row[0];
    row[0] = static_cast<int>(i);
    for (size_t j = 1; j <= b.size(); ++j) {
      int above = row[j];
      int replace = diagonal + (Folded(a[i - 1]) == Folded(b[j - 1]) ? 0 : 1);
      row[j] = std::min({replace, above + 1, row[j - 1] + 1});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::vector<std::string> ClosestNames(const std::string& name, const cct_RegistryRow* rows) {
  const int cutOff = std::clamp(static_cast<int>(name.size()) / 3, 1, 3);
  // One past the cut-off, so the first name within it clears the list and sets best.
  int best = cutOff + 1;
  std::vector<std::string> closest;
  for (const cct_RegistryRow* row = rows; row && row->id != 0; ++row) {
    const std::string candidate = row->name;
    // The distance is at least the difference of the lengths.
    int gap = static_cast<int>(candidate.size()) - static_cast<int>(name.size());
    // An equal gap may still tie, and an exact match has gap 0, so neither is skipped.
    if (std::abs(gap) > best) continue;
    int d = NameDistance(name, candidate);
    if (d == 0) return {};
    if (d > cutOff) continue;
    if (d < best) {
      best = d;
      closest.clear();
    }
    if (d == best) closest.push_back(candidate);
  }
  return closest;
}

std::vector<std::string> ClosestEntityNames(const std::string& name) { return ClosestNames(name, SchemaEntityRows()); }
