// gen_names: writes exchange files of one short instance per line whose
// nine-digit names are chosen to collide in the dictionary's text hash, and
// a file of random nine-digit names of the same size to set beside them, so
// that the cost of registering hostile names can be measured.
//
//   gen_names colliding|chained|random [--names N] OUTPUT
//
//   #100000127=CHANNEL('c');        every line 25 bytes, names ascending
//
// The text hash is 32 bits, and the 9 x 10^8 nine-digit names share few
// whole values: enumerated all, no value is reached by more than seven of
// them. What collides is what a table makes of the hash, so each hostile
// mode picks the names that one kind of table piles up:
//
// - colliding: names whose hash, placed by Fibonacci hashing (the top bits
//   of hash * 2^64/phi, the usual way to spread a fixed hash over a table of
//   2^k slots), lands in the lowest sliver of the range. They then share
//   the first few home slots at every table size, and an open-addressing
//   table keyed by the text hash holds them in one run that every new name
//   walks to its end.
// - chained: names whose bucket of the linear-hashing walk (the hash's
//   remainder by 1048583, masked to the 131072 buckets a scope starts with)
//   is one of the fewest buckets that can hold them, so that the walk's
//   chains grow to thousands of names.
//
// Both come from one pass over the nine-digit names in ascending order: the
// hash of the eight leading digits is shared by the ten names behind it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <unordered_set>
#include <vector>

#include "stepfile_writer.h"

namespace {

constexpr int64_t kFirstName = 100000000;
constexpr int64_t kNameCount = 900000000;  // 100000000 .. 999999999
constexpr uint64_t kFibonacci = 0x9E3779B97F4A7C15ull;
constexpr int32_t kPrime = 1048583;
constexpr uint32_t kScopeBuckets = 131072;

uint32_t Step(uint32_t h, int digit) { return (37u * h) ^ static_cast<uint32_t>(digit + '0' - 32); }

// Calls keep(name, hash) for each nine-digit name in ascending order until
// it has accepted limit names.
template <class Keep>
void EveryName(std::vector<int64_t>& names, size_t limit, Keep keep) {
  for (int64_t prefix = kFirstName / 10; prefix < (kFirstName + kNameCount) / 10 && names.size() < limit; ++prefix) {
    uint32_t h = 0;
    for (int64_t scale = kFirstName / 10; scale > 0; scale /= 10) h = Step(h, static_cast<int>(prefix / scale % 10));
    for (int last = 0; last < 10 && names.size() < limit; ++last) {
      uint32_t hash = Step(h, last);
      if (keep(hash)) names.push_back(prefix * 10 + last);
    }
  }
}

int Usage() {
  std::fputs("usage: gen_names colliding|chained|random [--names N] OUTPUT\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const char* mode = nullptr;
  const char* output = nullptr;
  long long count = 100000;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::puts("usage: gen_names colliding|chained|random [--names N] OUTPUT\n\n"
                "Writes N instances (default 100000) with nine-digit names, one 25-byte line each:\n"
                "  colliding  names that Fibonacci hashing of the text hash puts in one run of slots\n"
                "  chained    names that the text hash puts in few buckets of the dictionary's walk\n"
                "  random     random names, for the same file size");
      return 0;
    }
    if (std::strcmp(argv[i], "--names") == 0 && i + 1 < argc) {
      count = std::atoll(argv[++i]);
    } else if (argv[i][0] == '-') {
      return Usage();
    } else if (!mode) {
      mode = argv[i];
    } else if (!output) {
      output = argv[i];
    } else {
      return Usage();
    }
  }
  if (!mode || !output || count <= 0 || count > kNameCount / 4) return Usage();
  const auto limit = static_cast<size_t>(count);
  // A quarter more of the range than the names need, so that one pass finds
  // them whatever the hash's unevenness.
  const double share = 1.25 * static_cast<double>(count) / static_cast<double>(kNameCount);
  std::vector<int64_t> names;
  names.reserve(limit);
  if (std::strcmp(mode, "colliding") == 0) {
    const auto below = static_cast<uint64_t>(share * 18446744073709551616.0);
    EveryName(names, limit, [&](uint32_t hash) { return hash * kFibonacci < below; });
    // The highest slot any of them calls home in a table of 2^k slots.
    int bits = 1;
    while ((1ull << bits) < 2 * limit) ++bits;
    std::printf("placements below %.3g of the range: home slots 0..%llu of a table of 2^%d\n", share,
                static_cast<unsigned long long>(below >> (64 - bits)), bits);
  } else if (std::strcmp(mode, "chained") == 0) {
    const auto buckets = static_cast<uint32_t>(std::ceil(share * kScopeBuckets));
    EveryName(names, limit, [&](uint32_t hash) {
      auto remainder = static_cast<uint32_t>(static_cast<int32_t>(hash) % kPrime);
      return (remainder & (kScopeBuckets - 1)) < buckets;
    });
    std::printf("names in %u of the %u buckets\n", buckets, kScopeBuckets);
  } else if (std::strcmp(mode, "random") == 0) {
    std::mt19937_64 random(12);
    std::uniform_int_distribution<int64_t> pick(kFirstName, kFirstName + kNameCount - 1);
    std::unordered_set<int64_t> seen;
    while (names.size() < limit)
      if (int64_t name = pick(random); seen.insert(name).second) names.push_back(name);
    std::sort(names.begin(), names.end());
  } else {
    return Usage();
  }
  if (names.size() < limit) {
    std::fprintf(stderr, "gen_names: found only %zu names\n", names.size());
    return 1;
  }
  FILE* out = std::fopen(output, "wb");
  if (!out) {
    std::fprintf(stderr, "gen_names: cannot write '%s'\n", output);
    return 1;
  }
  WriteStepHeader(out, output, "gen_names");
  for (int64_t name : names) std::fprintf(out, "#%lld=CHANNEL('c');\n", static_cast<long long>(name));
  std::fputs("ENDSEC;\nEND-ISO-10303-21;\n", out);
  bool failed = std::ferror(out) != 0;
  failed |= std::fclose(out) != 0;
  if (failed) {
    std::fprintf(stderr, "gen_names: cannot write '%s'\n", output);
    return 1;
  }
  std::printf("%s: %zu names\n", output, names.size());
  return 0;
}
