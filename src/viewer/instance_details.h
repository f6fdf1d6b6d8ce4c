// Every attribute of one instance with its value fully decoded, for readers
// who should not have to read the exchange file to see what it holds.
//
//   #7=MILLING_TOOL_BODY(#8,2,.RIGHT.,.T.,$);
//     its_tool_body_type (#tool_body_type)  #8=...
//     hand_of_cut (hand)                    .RIGHT.
//     coolant_through_tool (BOOLEAN)        true
//
// Nothing here loads an instance: references are named through the scope
// entries the scan made, so a file that is being shown is not read again.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class cct_Type;
class cct_Instance;
class cct_InputFile;
struct cct_ScopeEntry;

struct AttributeDetail {
  std::string name;
  std::string type;   // declared: INTEGER, hand, #workplan, [1:?] OF #workingstep
  std::string value;  // decoded: 2.5, .RIGHT., true, 'Maße', #13=workplan, (1.0, 2.0)
};

// The attribute's declared type, read from the holder that the entity
// class built for it.
std::string DeclaredTypeText(const cct_Type* holder);

// "#13=workplan" for a name whose definition the scope knows (the entity
// of an instance not loaded is the one the scan recorded), "#13=?" for a
// definition of an entity the schema lacks, "#13 (undefined)" for a name
// that only references use.
std::string ReferenceText(const cct_ScopeEntry* entry);

// definition is the definition's text after its equals sign as the file
// holds it (ReadDefinitionText); strings are decoded from it, since the
// reader keeps them nearly as written. Empty: the held texts are decoded.
std::vector<AttributeDetail> DescribeAttributes(const cct_Instance& instance, std::string_view definition = {});

// The value of one holder, decoded; raw is its parameter as written, or
// empty.
std::string DecodedValue(const cct_Type* holder, std::string_view raw = {});

// The text of the definition recorded in entry, from just after its equals
// sign to its semicolon; empty when the entry records none or a parse is
// running. The file's reading position is left as it was.
std::string ReadDefinitionText(cct_InputFile& file, const cct_ScopeEntry& entry);

// The attribute of instance with that name (as the schema spells it), or
// null when instance is null or has none of that name.
const cct_Type* AttributeNamed(const cct_Instance* instance, const char* name);

// The keyword of such a definition text, lower-cased as the scanner does;
// empty for a complex instance, which has none.
std::string DefinitionKeyword(const std::string& definition);

// The name of the schema entity with that identifier, or null.
const char* EntityNameOf(int typeID);

// The parameters of a definition text "KEYWORD(a,(b,c),'d');" or of a
// list "(b,c)" as written, each without the blanks around it; empty when
// the text is not of that form.
std::vector<std::string_view> SplitParameters(std::string_view text);

// "INTEGER", "REAL", "LOGICAL", "BOOLEAN", "STRING" for the built-in
// identifiers, "?" for any other.
const char* BuiltinTypeName(int id);
