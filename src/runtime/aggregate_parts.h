// Helpers shared by the files of the aggregates, not for their users.
#pragma once

#include <cstdint>
#include <cstring>

#include "runtime/types.h"

namespace cct_aggregate {

inline constexpr char kAggr[] = "libcore\\src\\aggr";

inline void* ReadPointer(const void* slot) {
  void* p;
  std::memcpy(&p, slot, sizeof p);
  return p;
}

inline void WritePointer(unsigned char* out, const void* p) { std::memcpy(out, &p, sizeof p); }

// The largest element count that a dimension's upper bound allows.
inline bool ExceedsBound(int n, int32_t upperBound) {
  return static_cast<uint32_t>(n) > static_cast<uint32_t>(upperBound) + 1u;
}

// Holders handed out by ElementHolder for one caller.
inline void DeleteIfTemporary(cct_Type* holder) {
  if (holder && holder->HasFlag(cct_TEMPORARY)) delete holder;
}

}  // namespace cct_aggregate
