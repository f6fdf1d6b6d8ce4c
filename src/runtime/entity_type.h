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
  // typeText is not owned (the generated reference holders pass their
  // entity's name).
  explicit cct_EntityType(const char* typeText) : typeText(typeText) {}
  ~cct_EntityType() override;

  int TestCompatibility(const cct_Type* source) const override;
  void Unset() override;
  void ProcessParameter(const cct_Type* source) override;
  void WriteP21(std::ostream& os) const override;
  int Check(int enter) override;
  cct_Type* GetTypePtr() const override;
  void Copy(const cct_Type* source) override;
  virtual const int* AllowedTypeIDs() const;  // slot 15

  // Takes an instance or placeholder; another reference is copied.
  void Set(const cct_Type* source);
  void RegisterForwardref(const char* name, cct_Scope* scope);
  cct_Instance* Instance(int addRef) const;
  cct_Instance* DirectInstance(int noAddRef) const;
  cct_ScopeEntry* Entry() const;
  const char* ReferencedName() const;
  cct_Scope* ReferencedScope() const;
  void SetTypeText(const char* text);  // an owned copy; null clears
  cct_Instance* operator->() const;

  const char* typeText = nullptr;

 private:
  // The three states: unset, direct (an instance) and by entry.
  bool IsDirect() const;
  bool IsByEntry() const;
  // Gives back the reference held on a direct target.
  void DropDirect();
  void Clear();
};
