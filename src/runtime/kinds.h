// The numbers by which holders tell their kind and builtin identity.
//
// Kept apart from types.h so that the schema generator, a host tool that
// writes these numbers into the descriptor tables and select lists it
// generates, can share them without the holder classes.
#pragma once

// Basic kinds answered by TypeKind().
enum cct_Kind {
  cct_KIND_EMPTY = 0,
  cct_KIND_PLACEHOLDER = 1,
  cct_KIND_INSTANCE = 4,
  cct_KIND_INTEGER = 5,
  cct_KIND_REAL = 6,
  cct_KIND_LOGICAL = 7,
  cct_KIND_ENUMERATION = 8,
  cct_KIND_STRING = 9,
  cct_KIND_BINARY = 10,
  cct_KIND_AGGREGATE = 11,  // 11 to 15 are aggregates
  // The outer record of a two-dimensional aggregate's descriptor: its
  // elements are aggregates themselves.
  cct_KIND_AGGREGATE_OF_AGGREGATES = 14,
  cct_KIND_SELECT = 16,
  cct_KIND_BOOLEAN = 17,
  cct_KIND_ENTITY = 18,
};
inline bool cct_IsAggregateKind(int kind) { return kind >= 11 && kind <= 15; }

// Identifiers of the runtime's own holders.
enum cct_BuiltinID {
  cct_ID_EMPTY = 1,
  cct_ID_INTEGER = 2,
  cct_ID_REAL = 3,
  cct_ID_LOGICAL = 4,
  cct_ID_BOOLEAN = 5,
  cct_ID_STRING = 6,
  cct_ID_BINARY = 7,
  cct_ID_ENUMERATION = 8,
  cct_ID_SELECT = 9,
  cct_ID_ENTITYTYPE = 12,
  cct_ID_AGGREGATE = 100,
  cct_ID_INSTANCE = 200,
};
