/*
 * Gives the header section's three entities the descriptive tables that the generic instance code
 * asks for: names, IDs, attribute names and list element types. Each constructor hands its tables
 * to the shared base and then enters its own members as attribute holders, so that a parsed
 * parameter list can fill them by position.
 */
#include "part21/header_entities.h"

namespace {

// Describes the elements of a list of one or more strings, without an upper bound.
cct_BaseTypeDescriptor kStrings[2] = {{cct_KIND_STRING, 1, cct_UNBOUNDED, nullptr, cct_ID_STRING}, {}};
cct_BaseTypeDescriptor kSchemaNames[2] = {{cct_KIND_STRING, 1, cct_UNBOUNDED, "schema_name", cct_ID_STRING}, {}};

// The names and the IDs run in parallel: entry 0 is the entity itself, which TypeName and TypeID
// return, and "" and 0 close the lists.
const char* const kDescriptionNames[] = {"file_description", ""};
const int kDescriptionIDs[] = {3003, 0};
const char* const kDescriptionAttributes[] = {"description", "implementation_level"};

const char* const kNameNames[] = {"file_name", ""};
const int kNameIDs[] = {3001, 0};
const char* const kNameAttributes[] = {"name", "time_stamp", "author", "organization",
                                       "preprocessor_version", "originating_system", "authorization"};

const char* const kSchemaNamesList[] = {"file_schema", ""};
const int kSchemaIDs[] = {3002, 0};
const char* const kSchemaAttributes[] = {"schema_identifiers"};

}  // namespace

// Keeps the pointers without copying, so the tables must outlive the entity; attributeCount must
// match the name table and not exceed kMaxAttributes.
kvt_HeaderEntity::kvt_HeaderEntity(const char* const* supertypeNames, const int* supertypeIDs,
                                   const char* const* attributeNames, int attributeCount)
    : supertypeNames_(supertypeNames),
      supertypeIDs_(supertypeIDs),
      attributeNames_(attributeNames),
      attributeCount_(attributeCount) {}

cct_Type* kvt_HeaderEntity::Attribute(int i) {
  return i >= 0 && i < attributeCount_ ? holders_[i] : nullptr;
}

const char* kvt_HeaderEntity::AttributeName(int i) const {
  return i >= 0 && i < attributeCount_ ? attributeNames_[i] : nullptr;
}

// The holders are entered here because the base constructor runs before the members exist. Their
// order must be that of the attribute names.
kvt_FileDescription::kvt_FileDescription()
    : kvt_HeaderEntity(kDescriptionNames, kDescriptionIDs, kDescriptionAttributes, 2) {
  holders_[0] = &description;
  holders_[1] = &implementation_level;
  description.BaseType(kStrings);
}

kvt_FileName::kvt_FileName() : kvt_HeaderEntity(kNameNames, kNameIDs, kNameAttributes, 7) {
  // File order: in the header's example '2002-02-01' is the second parameter and so goes to
  // holders_[1], time_stamp.
  cct_Type* holders[] = {&name, &time_stamp, &author, &organization,
                         &preprocessor_version, &originating_system, &authorization};
  for (int i = 0; i < 7; ++i) holders_[i] = holders[i];
  author.BaseType(kStrings);
  organization.BaseType(kStrings);
}

kvt_FileSchema::kvt_FileSchema() : kvt_HeaderEntity(kSchemaNamesList, kSchemaIDs, kSchemaAttributes, 1) {
  holders_[0] = &schema_identifiers;
  schema_identifiers.BaseType(kSchemaNames);
}

const char* kvt_StringElement(const cct_AggregateType_1d& aggregate, int i) {
  if (!aggregate.IsSet() || i < 0 || i >= aggregate.Count()) return nullptr;
  // Element gives the address of the stored char pointer, hence the dereference; the text returned
  // is not a copy. The aggregate must hold strings, which the cast cannot check.
  return *static_cast<char* const*>(aggregate.Element(i));
}
