// The three entities of an exchange file's header section.
//
//   FILE_NAME('part.stp','2002-02-01',('me'),('us'),'p','s','auth');
//             ^^^^^^^^^^ filled into these holders like any entity's
//
// They are built like the schema's entity classes but belong to the reader:
// never registered, never named, never made by the schema registry.
#pragma once

#include "runtime/aggregate.h"
#include "runtime/instance.h"
#include "runtime/types.h"

class kvt_HeaderEntity : public cct_Instance {
 public:
  const char* TypeName() const override { return supertypeNames_[0]; }
  int TypeID() const override { return supertypeIDs_[0]; }
  const char* const* SupertypeNames() const override { return supertypeNames_; }
  int AttributeCount() const override { return attributeCount_; }
  cct_Type* Attribute(int i) override;
  int FirstOwnAttribute() const override { return 0; }
  const char* AttributeName(int i) const override;
  const int* SupertypeIDs() const override { return supertypeIDs_; }
  const char* NamePrefix() const override { return nullptr; }

  using cct_Instance::Attribute;

 protected:
  static constexpr int kMaxAttributes = 7;
  kvt_HeaderEntity(const char* const* supertypeNames, const int* supertypeIDs,
                   const char* const* attributeNames, int attributeCount);

  cct_Type* holders_[kMaxAttributes] = {};

 private:
  const char* const* supertypeNames_;
  const int* supertypeIDs_;
  const char* const* attributeNames_;
  int attributeCount_;
};

class kvt_FileDescription : public kvt_HeaderEntity {
 public:
  kvt_FileDescription();
  cct_AggregateType_1d description;
  cct_StringType implementation_level;
};

class kvt_FileName : public kvt_HeaderEntity {
 public:
  kvt_FileName();
  cct_StringType name;
  cct_StringType time_stamp;
  cct_AggregateType_1d author;
  cct_AggregateType_1d organization;
  cct_StringType preprocessor_version;
  cct_StringType originating_system;
  cct_StringType authorization;
};

class kvt_FileSchema : public kvt_HeaderEntity {
 public:
  kvt_FileSchema();
  cct_AggregateType_1d schema_identifiers;
};

// The text of element i of a STRING aggregate, or null when it has none.
const char* kvt_StringElement(const cct_AggregateType_1d& aggregate, int i);
