// The base of every entity instance.
//
//   #12=PROJECT('p1',#13,(#14,#15),$,$,$);
//   ^^^ name (or scope entry)  ^^^^^^^ attributes held by the entity class
#pragma once

#include "runtime/types.h"

class cct_Scope;
struct cct_ScopeEntry;
class cct_InputFile;
template <class S> class cct_LinkList;
struct cct_LinkNode;

class cct_Instance;

// Shown every parameter that ProcessAttributeList gives an attribute, before
// the attribute takes it, while set: a checker's look at what the reading
// would convert or accept unseen. Null (the default) costs one test.
using cct_ParameterInspector = void (*)(const cct_Instance* owner, int index, const cct_Type* attribute,
                                        const cct_Type* parameter);
extern cct_ParameterInspector cct_InspectParameter;

class cct_Instance : public cct_Type {
 public:
  using FamilyRoot = cct_Instance;
  static constexpr cct_Family kFamily = cct_Family::kInstance;
  cct_Instance();
  ~cct_Instance() override;

  // Slots 0 to 14.
  int TestCompatibility(const cct_Type* source) const override;
  void Release() override;
  const char* TypeName() const override;
  int TypeID() const override;
  void ProcessParameter(const cct_Type* source) override;
  int TypeKind() const override;
  void WriteP21(std::ostream& os) const override;
  int Check(int enter) override;
  void Copy(const cct_Type* source) override;

  // Slots 15 to 21, supplied by the entity classes.
  virtual const char* const* SupertypeNames() const;
  virtual int AttributeCount() const;
  virtual cct_Type* Attribute(int i);
  virtual int FirstOwnAttribute() const;
  virtual const char* AttributeName(int i) const;
  virtual const int* SupertypeIDs() const;
  virtual const char* NamePrefix() const;

  const cct_Type* Attribute(int i) const { return const_cast<cct_Instance*>(this)->Attribute(i); }

  // The entry's name when registered, else the own name (null if none).
  const char* InstanceName() const;
  void InstanceName(const char* name);
  void ScopeEntry(cct_ScopeEntry* entry);
  cct_ScopeEntry* Entry() const { return (flags & cct_BY_ENTRY) ? value.entry : nullptr; }
  bool IsRegistered() const { return (flags & cct_BY_ENTRY) != 0; }
  // The scope of an instance that is not registered (a placeholder's);
  // registering it makes the entry's scope its own instead.
  void SetScope(cct_Scope* s);
  // The entry's scope when registered, else the scope set by SetScope.
  cct_Scope* OwningScope() const;

  int HasSupertype(const char* name) const;
  int HasSupertype(int typeID) const;

  // list: node data are the parsed parameter holders, null for $.
  void ProcessAttributeList(const cct_LinkList<cct_LinkNode>* list, const cct_InputFile* file);
  int TestAllSet();
  void Kill();
  int IsModified();
  int IsLocked() const { return (flags & cct_LOCKED) != 0; }

  void AddReference() const { ++refcount; }
  int RefCount() const { return refcount; }

  // One instance line of an exchange file: #12=PROJECT(...); and a line
  // feed. Nothing for an unregistered instance, which has no name.
  void WriteP21Instance(std::ostream& os);
  // The entity's upper-case name and its attributes' written forms in
  // parentheses, as an instance line and a header line have them.
  void WriteP21Record(std::ostream& os) const;

  mutable int32_t refcount = 0;

 private:
  // An unregistered instance keeps its own name in value, or, once given a
  // scope, this pair in the holders' memory: nearly every instance is
  // registered, and finds its scope through its entry, so none carries a
  // scope of its own.
  struct Unregistered {
    char* name;
    cct_Scope* scope;
  };
  Unregistered* Own() const { return (flags & cct_SCOPED) ? static_cast<Unregistered*>(value.pointer) : nullptr; }
  char*& OwnName() { return (flags & cct_SCOPED) ? Own()->name : value.text; }
  // Gives up the own name and scope of an unregistered instance.
  void DropOwnName();
  void WriteName(std::ostream& os) const;  // registered only
};
