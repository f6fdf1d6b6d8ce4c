// Small hand-written entity classes and a report catcher for the data model
// tests. The entity classes follow the generated pattern: attribute holders
// as members, static name and identifier tables.
#pragma once

#include <iostream>
#include <sstream>
#include <string>

#include "../support/scratch.h"
#include "runtime/diagnostics.h"
#include "runtime/instance.h"
#include "runtime/types.h"

using ReportCatcher = CapturedReports;

// shape(label STRING, size REAL, count OPTIONAL INTEGER)
class TestShape : public cct_Instance {
 public:
  TestShape() { count.SetFlag(cct_OPTIONAL); }
  const char* TypeName() const override { return "shape"; }
  int TypeID() const override { return 3100; }
  const char* const* SupertypeNames() const override {
    static const char* const names[] = {"shape", ""};
    return names;
  }
  const int* SupertypeIDs() const override {
    static const int ids[] = {3100, 0};
    return ids;
  }
  int AttributeCount() const override { return 3; }
  cct_Type* Attribute(int i) override {
    cct_Type* attributes[] = {&label, &size, &count};
    return i >= 0 && i < 3 ? attributes[i] : nullptr;
  }
  const char* AttributeName(int i) const override {
    static const char* const names[] = {"label", "size", "count"};
    return i >= 0 && i < 3 ? names[i] : nullptr;
  }

  cct_StringType label;
  cct_RealType size;
  cct_IntegerType count;
};

// circle(label, size, count, filled LOGICAL), a subtype of shape.
class TestCircle : public TestShape {
 public:
  const char* TypeName() const override { return "circle"; }
  int TypeID() const override { return 3101; }
  const char* const* SupertypeNames() const override {
    static const char* const names[] = {"shape", "circle", ""};
    return names;
  }
  const int* SupertypeIDs() const override {
    static const int ids[] = {3100, 3101, 0};
    return ids;
  }
  int AttributeCount() const override { return 4; }
  cct_Type* Attribute(int i) override { return i == 3 ? &filled : TestShape::Attribute(i); }
  const char* AttributeName(int i) const override { return i == 3 ? "filled" : TestShape::AttributeName(i); }
  int FirstOwnAttribute() const override { return 3; }

  cct_LogicalType filled;
};

// An entity reference reduced to what the instance walk needs: a direct
// target, kind 18, and the visiting protocol of the checks.
class TestRef : public cct_Type {
 public:
  const char* TypeName() const override { return "shape_ref"; }
  int TypeKind() const override { return cct_KIND_ENTITY; }
  void WriteP21(std::ostream& os) const override {
    if (target)
      target->WriteP21(os);
    else
      os << '$';
  }
  void Copy(const cct_Type* source) override {
    target = static_cast<const TestRef*>(source)->target;
    MarkSet();
  }
  cct_Type* GetTypePtr() const override {
    if (target) target->AddReference();
    return target;
  }
  int Check(int enter) override {
    if (!enter) {
      ClearFlag(cct_VISITING);
      if (target) target->Check(0);
      return 1;
    }
    SetFlag(cct_VISITING);
    if (!target) {
      cct_Diagnostics().Begin(cct_ERROR + cct_CORRECTNESS_FAILED).Text("no target");
      return 0;
    }
    return (target->HasFlag(cct_VISITING) || target->Check(1)) ? 1 : 0;
  }
  void Point(cct_Instance* instance) {
    target = instance;
    MarkSet();
  }

  cct_Instance* target = nullptr;
};

// link(label STRING, next shape_ref)
class TestLink : public cct_Instance {
 public:
  const char* TypeName() const override { return "link"; }
  int TypeID() const override { return 3102; }
  int AttributeCount() const override { return 2; }
  cct_Type* Attribute(int i) override { return i == 0 ? static_cast<cct_Type*>(&label) : i == 1 ? &next : nullptr; }
  const char* AttributeName(int i) const override { return i == 0 ? "label" : i == 1 ? "next" : nullptr; }

  cct_StringType label;
  TestRef next;
};
