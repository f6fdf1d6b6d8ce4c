// Enumeration and select holders.
//
//   #7=MILLING_TOOL_BODY(#8,2,.RIGHT.,...);
//                             ^^^^^^^ an enumeration: by index for a schema
//                                     enumeration, by text for the generic one
#pragma once

#include "runtime/types.h"

class cct_EnumType
    : public cct_BuiltinHolder<cct_EnumType, cct_Family::kEnumeration, cct_ID_ENUMERATION, cct_KIND_ENUMERATION> {
 public:
  static constexpr char kTypeName[] = "ENUMERATION";
  ~cct_EnumType() override;
  void ProcessParameter(const cct_Type* source) override;
  void WriteP21(std::ostream& os) const override;
  long GetInteger() const override;
  const char* GetString() const override;
  void Copy(const cct_Type* source) override;
  virtual const char* EntryName(int i) const;  // slot 15
  virtual int EntryCount() const;              // slot 16

  // Lower-cased first; a schema enumeration takes the index of the
  // matching enumerator, the generic one keeps the text.
  void Set(const char* text);
  void SetIndex(int i);

 private:
  void FreeText();
  // The value field holds an owned text (the generic enumeration). Kept
  // apart from EntryCount(), which a destructor can no longer ask.
  bool holdsText_ = false;
};

// One member of whatever kind the select admits.
class cct_SelectType : public cct_BuiltinHolder<cct_SelectType, cct_Family::kSelect, cct_ID_SELECT, cct_KIND_SELECT> {
 public:
  static constexpr char kTypeName[] = "SELECT";
  ~cct_SelectType() override;
  int TestCompatibility(const cct_Type* source) const override;
  void Unset() override;
  void ProcessParameter(const cct_Type* source) override;
  void WriteP21(std::ostream& os) const override;
  int Check(int enter) override;
  cct_Type* GetTypePtr() const override;
  void Copy(const cct_Type* source) override;
  virtual const int* AllowedTypeIDs() const;  // slot 15: 0-terminated, null admits all

  void Set(const cct_Type* source);
  // The member as a holder of its own type; TEMPORARY unless an instance.
  cct_Type* Get(int makePlaceholder, int addRef) const;

  int32_t memberKind = 0;
  int32_t memberTypeID = 0;

 private:
  void ReleaseMember();
  // The member was given as a typed parameter, TYPE_NAME(value), and is
  // written so again.
  bool typed_ = false;
  // Stores one member; false when the member has to be given up (or, for
  // a nested select, unwrapped).
  bool TakeMember(const cct_Type* source);
  void TakeEnumeration(const cct_Type* source);
};
