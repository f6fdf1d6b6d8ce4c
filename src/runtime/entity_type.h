// An attribute that refers to an instance.
//
//   #12=PROJECT('p1',#13,...);
//                    ^^^ held directly, or by the scope entry of "13"
//                        while that instance is not loaded.
#pragma once

#include "runtime/types.h"

class cct_Scope;
struct cct_ScopeEntry;

class cct_EntityType
    : public cct_BuiltinHolder<cct_EntityType, cct_Family::kEntityType, cct_ID_ENTITYTYPE, cct_KIND_ENTITY> {
 public:
  static constexpr char kTypeName[] = "ENTITYTYPE";
  cct_EntityType() = default;
  ~cct_EntityType() override;

  int TestCompatibility(const cct_Type* source) const override;
  void Unset() override;
  void ProcessParameter(const cct_Type* source) override;
  void WriteP21(std::ostream& os) const override;
  int Check(int enter) override;
  cct_Type* GetTypePtr() const override;
  void Copy(const cct_Type* source) override;
  virtual const int* AllowedTypeIDs() const;  // slot 15
  // The entity a typed reference names, as the schema spells it; null for
  // an untyped one. The generated reference holders answer their entity's
  // name from their class, so that none of the many in a file keeps it.
  virtual const char* TypeText() const;  // slot 16

  // Takes an instance or placeholder; another reference is copied.
  void Set(const cct_Type* source);
  void RegisterForwardref(const char* name, cct_Scope* scope);
  cct_Instance* Instance(int addRef) const;
  cct_Instance* DirectInstance(int noAddRef) const;
  cct_ScopeEntry* Entry() const;
  const char* ReferencedName() const;
  cct_Scope* ReferencedScope() const;
  cct_Instance* operator->() const;

 private:
  // The three states: unset, direct (an instance) and by entry.
  bool IsDirect() const;
  bool IsByEntry() const;
  // Gives back the reference held on a direct target.
  void DropDirect();
  void Clear();
};

// A reference typed by a text rather than by its class: the parser's typed
// parameters (an entity keyword around a reference) and the checker's
// stand-ins for an aggregate's elements.
class cct_NamedEntityType : public cct_EntityType {
 public:
  // copy: the holder keeps a copy of text; else text must outlive it.
  cct_NamedEntityType(const char* text, bool copy);
  ~cct_NamedEntityType() override;
  const char* TypeText() const override { return text_; }

 private:
  bool owned_;  // first, so that it takes the base's padding
  const char* text_;
};
