// A small hand-written schema for the data model tests: a few type and
// entity classes in the generated pattern, installed in the registries
// through the same functions the compiled schema uses.
//
//   types:    parameter_value 1001 (REAL), knot_type 1007, fitting_type 1022,
//             b_spline_curve_form 1021, length_measure 1051 (REAL),
//             trimming_select 1035, curve_choice 1101 (two enumerations that
//             both know "unspecified"), nested_choice 1102 (holds
//             trimming_select), ghost_choice 1103 (lists an unknown 1999)
//   entities: point 3265, cartesian_point 3266 (SUBTYPE OF point),
//             direction 3079, holder 3300 (one reference, one list)
#pragma once

#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../support/scratch.h"
#include "runtime/aggregate.h"
#include "runtime/diagnostics.h"
#include "runtime/entity_type.h"
#include "runtime/enum_select.h"
#include "runtime/instance.h"
#include "runtime/registry.h"
#include "runtime/scope.h"
#include "runtime/types.h"

namespace test_schema {

using Reports = ::CapturedReports;

// Gives the data model tests a small schema to work on, from type holders and entities to a loader
// and registry rows. The registry rows tie a name to an ID, and MakeType and MakeEntity turn an ID
// into a new object, so the ID in a class, its row and its switch case have to agree. Install
// connects these parts to the runtime and has to run before a test relies on lookup by name or ID.
// Loader and Placeholder let a test follow references without reading a file.
inline std::string Written(const cct_Type& holder) {
  std::ostringstream os;
  holder.WriteP21(os);
  return os.str();
}

class parameter_value : public cct_RealType {
 public:
  const char* TypeName() const override { return "parameter_value"; }
  int TypeID() const override { return 1001; }
};

class length_measure : public cct_RealType {
 public:
  const char* TypeName() const override { return "length_measure"; }
  int TypeID() const override { return 1051; }
};

// The entries and their count are passed separately, so Count must not exceed the array length. An
// index outside 0 to Count - 1 gives null: for fitting_type, 0 is shaft, 1 is hole and 2 is null.
template <int ID, const char* Name, const char* const* Entries, int Count>
class test_enumeration : public cct_EnumType {
 public:
  const char* TypeName() const override { return Name; }
  int TypeID() const override { return ID; }
  const char* EntryName(int i) const override { return i >= 0 && i < Count ? Entries[i] : nullptr; }
  int EntryCount() const override { return Count; }
};

// The names are arrays at namespace scope because a string literal cannot be a template argument.
inline constexpr char kKnotTypeName[] = "knot_type";
inline constexpr const char* kKnotTypes[] = {"uniform_knots", "quasi_uniform_knots", "piecewise_bezier_knots",
                                             "unspecified"};
using knot_type = test_enumeration<1007, kKnotTypeName, kKnotTypes, 4>;

inline constexpr char kCurveFormName[] = "b_spline_curve_form";
inline constexpr const char* kCurveForms[] = {"polyline_form", "circular_arc",   "elliptic_arc",
                                              "parabolic_arc", "hyperbolic_arc", "unspecified"};
using b_spline_curve_form = test_enumeration<1021, kCurveFormName, kCurveForms, 6>;

inline constexpr char kFittingTypeName[] = "fitting_type";
inline constexpr const char* kFittingTypes[] = {"shaft", "hole"};
using fitting_type = test_enumeration<1022, kFittingTypeName, kFittingTypes, 2>;

// One class for each ID, name and list of allowed IDs. The list has no separate length and is read
// up to its closing 0, so the 0 must not be left out.
template <int ID, const char* Name, const int* Allowed>
class test_select : public cct_SelectType {
 public:
  const char* TypeName() const override { return Name; }
  int TypeID() const override { return ID; }
  const int* AllowedTypeIDs() const override { return Allowed; }
};

inline constexpr char kTrimmingName[] = "trimming_select";
inline constexpr int kTrimmingIDs[] = {3266, 1001, 3, 0};
using trimming_select = test_select<1035, kTrimmingName, kTrimmingIDs>;

inline constexpr char kCurveChoiceName[] = "curve_choice";
// The enumerations 1007 and 1021 are both allowed and share the entry "unspecified", so that word
// alone does not tell which of them is meant.
inline constexpr int kCurveChoiceIDs[] = {1051, 3, 1007, 8, 1021, 8, 0};
using curve_choice = test_select<1101, kCurveChoiceName, kCurveChoiceIDs>;

inline constexpr char kNestedChoiceName[] = "nested_choice";
// Lists trimming_select, 1035, and also 3266 and 1001, which trimming_select allows itself, so
// such a value can fit both directly and through the nested select.
inline constexpr int kNestedChoiceIDs[] = {3079, 1035, 3266, 1001, 3, 9, 0};
using nested_choice = test_select<1102, kNestedChoiceName, kNestedChoiceIDs>;

inline constexpr char kGhostChoiceName[] = "ghost_choice";
// MakeType has no case for 1999 and returns null for it, so code that walks this list meets an
// unknown type before it gets to fitting_type.
inline constexpr int kGhostChoiceIDs[] = {1999, 1022, 8, 0};
using ghost_choice = test_select<1103, kGhostChoiceName, kGhostChoiceIDs>;

// An entity without attributes of its own beyond what a test needs.
class test_entity : public cct_Instance {
 public:
  // Keeps the pointers without copying, so the names and tables must outlive the entity. The
  // static tables below do.
  test_entity(const char* name, int id, const char* const* names, const int* ids)
      : name_(name), id_(id), names_(names), ids_(ids) {}
  const char* TypeName() const override { return name_; }
  int TypeID() const override { return id_; }
  const char* const* SupertypeNames() const override { return names_; }
  const int* SupertypeIDs() const override { return ids_; }

 private:
  const char* name_;
  int id_;
  const char* const* names_;
  const int* ids_;
};

// Each pair of tables runs in step from the supertype to the entity's own type and ends with "" or
// 0. For cartesian_point that is 3265, then 3266, then the end mark.
inline constexpr const char* kPointNames[] = {"point", ""};
inline constexpr int kPointIDs[] = {3265, 0};
inline constexpr const char* kCartesianNames[] = {"point", "cartesian_point", ""};
inline constexpr int kCartesianIDs[] = {3265, 3266, 0};
inline constexpr const char* kDirectionNames[] = {"direction", ""};
inline constexpr int kDirectionIDs[] = {3079, 0};

// The object is new and unregistered, so the caller owns it until a scope or a counted reference
// takes it over.
inline test_entity* NewPoint() { return new test_entity("point", 3265, kPointNames, kPointIDs); }
inline test_entity* NewCartesianPoint() {
  return new test_entity("cartesian_point", 3266, kCartesianNames, kCartesianIDs);
}
inline test_entity* NewDirection() { return new test_entity("direction", 3079, kDirectionNames, kDirectionIDs); }

// What the parser makes for a reference to an instance not loaded yet.
inline std::unique_ptr<cct_Instance> Placeholder(const char* name, cct_Scope* scope) {
  // The result has a name and a scope but is not registered, so the scope does not delete it and
  // the unique_ptr remains its owner.
  auto p = std::make_unique<cct_Instance>();
  p->InstanceName(name);
  p->SetFlag(cct_PLACEHOLDER);
  p->SetScope(scope);
  return p;
}

// A scope's loader that makes a cartesian_point (or a direction) for every
// name it is asked for, except the missing ones, and remembers the names.
struct Loader {
  // Holds the names in the order they were asked for, repeats included, so a test can tell a
  // second load from a stored result.
  std::vector<std::string> asked;
  std::vector<std::string> missing;
  bool directions = false;

  // A static function, because the scope stores a plain function pointer; the Loader itself comes
  // back through data.
  static cct_Instance* Load(const char* name, void* data) {
    auto* self = static_cast<Loader*>(data);
    // Recorded before the search through missing, so a failed request also shows up in asked.
    self->asked.push_back(name);
    for (const std::string& m : self->missing)
      if (m == name) return nullptr;
    return self->directions ? NewDirection() : NewCartesianPoint();
  }
  // The scope keeps a bare pointer to this object, so the Loader must exist for as long as
  // references may still be followed through the scope.
  void Attach(cct_Scope& scope) {
    scope.loader = &Load;
    scope.loaderData = this;
  }
};

class cartesian_point_ref : public cct_EntityType {
 public:
  const char* TypeName() const override { return "cartesian_point"; }
  const char* TypeText() const override { return "cartesian_point"; }
  int TypeID() const override { return 3266; }
  const int* AllowedTypeIDs() const override {
    // Static, because the caller gets a pointer into the array and uses it after the function has
    // returned.
    static const int ids[] = {3266, 0};
    return ids;
  }
};

// Describes one element type, a cartesian_point with lower bound 0 and no upper bound, followed by
// a row of zeros that closes the list.
inline cct_BaseTypeDescriptor kPointList[] = {{18, 0, cct_UNBOUNDED, "cartesian_point", 3266}, {0, 0, 0, nullptr, 0}};

// holder(origin cartesian_point, points LIST [0:?] OF cartesian_point)
class holder : public cct_Instance {
 public:
  // The list has to learn its element type here, before a test fills it.
  holder() { points.BaseType(kPointList); }
  const char* TypeName() const override { return "holder"; }
  int TypeID() const override { return 3300; }
  const char* const* SupertypeNames() const override {
    static const char* const names[] = {"holder", ""};
    return names;
  }
  const int* SupertypeIDs() const override {
    static const int ids[] = {3300, 0};
    return ids;
  }
  int AttributeCount() const override { return 2; }
  // The count, this method and AttributeName must agree on the order: 0 is origin, 1 is points,
  // anything else is null. The cast gives the conditional a common type, as the two members'
  // classes are unrelated pointers.
  cct_Type* Attribute(int i) override { return i == 0 ? static_cast<cct_Type*>(&origin) : i == 1 ? &points : nullptr; }
  const char* AttributeName(int i) const override { return i == 0 ? "origin" : i == 1 ? "points" : nullptr; }

  cartesian_point_ref origin;
  cct_AggregateType_1d points;
};

// Makes a new holder for a known ID, owned by the caller, and returns null for any other, such as
// the 1999 in ghost_choice.
inline cct_Type* MakeType(int id) {
  switch (id) {
    case 1001: return new parameter_value;
    case 1007: return new knot_type;
    case 1021: return new b_spline_curve_form;
    case 1022: return new fitting_type;
    case 1035: return new trimming_select;
    case 1051: return new length_measure;
    case 1101: return new curve_choice;
    case 1102: return new nested_choice;
    case 1103: return new ghost_choice;
    default: return nullptr;
  }
}

inline cct_Instance* MakeEntity(int id) {
  switch (id) {
    case 3079: return NewDirection();
    case 3265: return NewPoint();
    case 3266: return NewCartesianPoint();
    case 3300: return new holder;
    default: return nullptr;
  }
}

// The row with the null name ends the table. A type added to MakeType also needs a row here to be
// found by name.
inline constexpr cct_RegistryRow kTypeRows[] = {
    {"parameter_value", 1001}, {"knot_type", 1007},       {"b_spline_curve_form", 1021},
    {"fitting_type", 1022},    {"trimming_select", 1035}, {"length_measure", 1051},
    {"curve_choice", 1101},    {"nested_choice", 1102},   {"ghost_choice", 1103},
    {nullptr, 0}};
inline constexpr cct_RegistryRow kEntityRows[] = {
    {"direction", 3079}, {"point", 3265}, {"cartesian_point", 3266}, {"holder", 3300}, {nullptr, 0}};

// Idempotent: a registry keeps the first row of every name.
inline void Install() {
  cct_InstallTypeMaker(MakeType);
  // The two numbers enclose the entity IDs used here, 3079 to 3300; an entity added outside them
  // would need a wider range.
  cct_InstallEntityMaker(MakeEntity, 3002, 3369);
  cct_FillRegistry(cct_TypeRegistry(), kTypeRows);
  cct_FillRegistry(cct_EntityRegistry(), kEntityRows);
}

}  // namespace test_schema
