// stepnc plan: the machinist's view of a program. The project, its
// workpieces and setups, then each workingstep in the order the workplans
// give, with its feature, operation, tool, feed, spindle speed, strategy,
// coolant and security plane. Everything is found by attribute name, so the
// walk follows whatever entity a file puts in a place the schema allows.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_instances.h"
#include "cli/cli_open.h"
#include "cli/cli_util.h"
#include "cli/commands.h"
#include "runtime/aggregate.h"
#include "runtime/enum_select.h"
#include "runtime/instance.h"
#include "runtime/scope.h"
#include "viewer/exchange_string.h"
#include "viewer/instance_details.h"
#include "viewer/reference_index.h"
#include "viewer/tree_builder.h"

namespace {
const CommandHelp kHelp = {
    "stepnc plan [--log LOG] [--format text|json] FILE",
    "Opens FILE as 'stepnc open' does, log included, and prints its first\n"
    "project as a machinist reads it: the project, its workpieces (material,\n"
    "bounding geometry) and the setup of each workplan (origin, security\n"
    "plane), then one row per element of the workplans in their order:\n"
    "\n"
    "  step         the workingstep's (or NC function's) its_id\n"
    "  feature      the feature's entity and its key dimensions\n"
    "  operation    the operation's entity, or the NC function's\n"
    "  tool         the tool's its_id and body, with its dimensions\n"
    "  feed, spindle  feedrate and spindle speed of the technology\n"
    "  strategy     the machining strategy's entity\n"
    "  coolant      on or off, and through the spindle\n"
    "  secplane     the height (z) of the security plane\n"
    "\n"
    "What a file leaves out is shown as '-' (null in JSON). Exit status 0\n"
    "when the plan was printed, 1 when the file could not be opened or has\n"
    "no project.\n"
    "\n"
    "  --log LOG        write the log to LOG instead of FILE.log\n"
    "  --format FORMAT  text (a table, the default) or json (one document)\n"};

using Instance = const cct_Instance*;

// A name with a number: a key dimension.
struct Dimension {
  // An attribute's name as the instance gives it, or x, y or z for the origin of a setup.
  std::string name;
  double value;
};

// The shortest decimal text that reads back as the same double, whatever the locale: 50.0 gives 50
// and 0.1 gives 0.1. Table and JSON both print numbers through it.
std::string Number(double v) {
  char buf[64];
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ec == std::errc() ? r.ptr : buf);
}


// Collects the instances an attribute refers to, in the order they are visited; entries without an
// instance or of another kind are dropped. Callers nest these lookups without checking each
// result, so a null x must keep giving an empty list.
std::vector<Instance> FollowAll(Instance x, const char* name) {
  std::vector<Instance> found;
  ForEachReferencedEntry(AttributeNamed(x, name), [&](const cct_ScopeEntry* entry) {
    if (entry->instance && entry->instance->TypeKind() == cct_KIND_INSTANCE)
      found.push_back(static_cast<Instance>(entry->instance));
  });
  return found;
}

// Takes the first reference where an attribute holds several, and null where it holds none.
Instance Follow(Instance x, const char* name) {
  const std::vector<Instance> all = FollowAll(x, name);
  return all.empty() ? nullptr : all[0];
}

// An attribute that is absent, unset or not a string gives the same empty text as an empty string,
// so callers cannot tell these apart; the writers show them all as missing.
std::string Text(Instance x, const char* name) {
  const cct_Type* a = AttributeNamed(x, name);
  if (!a || !a->IsSet() || a->TypeKind() != cct_KIND_STRING || !a->GetString()) return {};
  return DecodeExchangeString(a->GetString());
}

// Unwraps a select by calling itself on the member, so a number inside nested selects is found
// too. No value comes back for an unset holder or one of another kind, which is different from a
// value of 0.
std::optional<double> HolderNumber(const cct_Type* a) {
  if (!a || !a->IsSet()) return std::nullopt;
  switch (a->TypeKind()) {
    case cct_KIND_INTEGER:
      return static_cast<double>(a->GetInteger());
    case cct_KIND_REAL:
      return a->GetReal();
    case cct_KIND_SELECT:
      // A select that holds an instance is left to Measure, which follows the reference instead.
      if (const auto* select = cct_As<cct_SelectType>(a); select && select->memberKind != cct_KIND_INSTANCE) {
        cct_Type* member = select->Get(0, 0);
        const std::optional<double> v = HolderNumber(member);
        // A member flagged temporary belongs to this call and is freed here, after its number has
        // been copied to v; one without the flag must not be deleted.
        if (member && member->HasFlag(cct_TEMPORARY)) delete member;
        return v;
      }
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

// A measure as files give it: a number, or an entity that carries one (a
// toleranced length, a numeric parameter).
std::optional<double> Measure(Instance x, const char* name) {
  const cct_Type* a = AttributeNamed(x, name);
  // A number held directly wins over a reference. Otherwise the target's theoretical_size is tried
  // before its_parameter_value: a reference to an entity whose theoretical_size is 12.5 gives
  // 12.5.
  if (std::optional<double> v = HolderNumber(a)) return v;
  Instance target = Follow(x, name);
  for (const char* carrier : {"theoretical_size", "its_parameter_value"})
    if (std::optional<double> v = HolderNumber(AttributeNamed(target, carrier))) return v;
  return std::nullopt;
}

// The z of a plane's location: how machinists give a depth or a security
// plane.
std::optional<double> PlaneHeight(Instance surface) {
  // Goes from the surface by position and location to the coordinates. A missing link anywhere on
  // the way ends as no height, not as 0.
  const auto* coordinates =
      cct_As<cct_AggregateType_1d>(AttributeNamed(Follow(Follow(surface, "position"), "location"), "coordinates"));
  // Element 2 is the z, so a point with two coordinates has no height. The element kind is checked
  // because the copy below takes the element's bytes for a double.
  if (!coordinates || !coordinates->IsSet() || coordinates->Count() < 3 ||
      coordinates->InnerDescriptor()->elementKind != cct_KIND_REAL)
    return std::nullopt;
  double z;
  std::memcpy(&z, coordinates->Element(2), sizeof z);
  return z;
}

// The numbers of an instance, and one level down those of what it refers
// to: a pocket's depth plane, its boundary's width and length.
void CollectDimensions(Instance x, bool descend, std::vector<Dimension>& out) {
  // Skipped by exact name on both levels, so that neither these attributes nor what they refer to
  // is listed among the sizes.
  static const char* const kNotDimensions[] = {"its_id", "its_workpiece", "its_operations", "feature_placement",
                                                "its_boss", "position", "placement", "its_direction"};
  // A null x ends the loop at once, so callers pass the result of Follow unchecked.
  for (int i = 0; x && i < x->AttributeCount(); ++i) {
    const char* name = x->AttributeName(i);
    if (!name || std::find_if(std::begin(kNotDimensions), std::end(kNotDimensions),
                              [&](const char* n) { return std::strcmp(n, name) == 0; }) != std::end(kNotDimensions))
      continue;
    // Tried before descending, so a reference to a toleranced length becomes one number under this
    // attribute's name instead of a list of the target's own numbers.
    if (std::optional<double> v = Measure(x, name)) {
      out.push_back({name, *v});
      continue;
    }
    if (!descend) continue;
    Instance target = Follow(x, name);
    if (!target) continue;
    // A target with a height counts as a plane and gives only its z, under the referring
    // attribute's name: a depth that refers to a plane at z -30 is listed as "depth -30".
    if (std::optional<double> z = PlaneHeight(target))
      out.push_back({name, *z});
    else
      CollectDimensions(target, false, out);
  }
}

std::string DimensionText(const std::vector<Dimension>& dims) {
  std::string text;
  for (const Dimension& d : dims) {
    if (!text.empty()) text += ", ";
    text += d.name + " " + Number(d.value);
  }
  return text;
}

// One row of the plan. An empty text or an unset number means that the file gave nothing; only the
// writers turn that into '-' or null.
struct Step {
  std::string id, feature, operation, tool, strategy, coolant;
  std::vector<Dimension> featureDims, toolDims;
  std::optional<double> feed, spindle, secplane;
};

struct SetupLine {
  std::string workplan, id;
  std::vector<Dimension> origin;
  std::optional<double> secplane;
};

// Gives "" rather than null for a missing instance, because the result is assigned to std::string.
const char* TypeOf(Instance x) { return x ? x->TypeName() : ""; }

Step DescribeStep(Instance e) {
  Step s;
  s.id = Text(e, "its_id");
  Instance feature = Follow(e, "its_feature");
  Instance operation = Follow(e, "its_operation");
  // Only an element with neither link takes the short form. With just one of the two, the full
  // path below runs and the fields of the other stay empty.
  if (!feature && !operation) {
    s.operation = TypeOf(e);  // an NC function or another executable
    return s;
  }
  s.feature = TypeOf(feature);
  if (!Text(feature, "its_id").empty()) s.feature += " '" + Text(feature, "its_id") + "'";
  CollectDimensions(feature, true, s.featureDims);
  s.operation = TypeOf(operation);
  Instance tool = Follow(operation, "its_tool");
  Instance body = Follow(tool, "its_tool_body");
  // Reads as the id followed by the body's entity in brackets; without a body the id stands alone.
  if (tool) s.tool = Text(tool, "its_id") + (body ? std::string(" (") + body->TypeName() + ")" : "");
  CollectDimensions(Follow(body, "dimension"), false, s.toolDims);
  // This length sits on the tool itself, not on the body's dimension instance, so the collection
  // above does not reach it.
  if (std::optional<double> length = Measure(tool, "overall_assembly_length"))
    s.toolDims.push_back({"overall_assembly_length", *length});
  Instance technology = Follow(operation, "its_technology");
  s.feed = Measure(technology, "feedrate");
  s.spindle = Measure(technology, "spindle");
  s.strategy = TypeOf(Follow(operation, "its_machining_strategy"));
  if (Instance functions = Follow(operation, "its_machine_functions")) {
    const cct_Type* coolant = AttributeNamed(functions, "coolant");
    const cct_Type* through = AttributeNamed(functions, "through_spindle_coolant");
    // An unset coolant is not taken as off: "off" appears only where the file states it.
    if (coolant && coolant->IsSet()) s.coolant = coolant->GetInteger() > 0 ? "on" : "off";
    if (through && through->IsSet() && through->GetInteger() > 0) s.coolant += ", through spindle";
  }
  s.secplane = PlaneHeight(Follow(e, "its_secplane"));
  return s;
}

// The elements of a workplan in order; nested program structures are
// walked in place. path holds the workplans above, so a cycle ends.
void WalkWorkplan(Instance plan, std::vector<Instance>& path, std::vector<Step>& steps,
                  std::vector<SetupLine>& setups) {
  // Only the plans above this one are compared. A plan used twice under one parent is therefore
  // listed twice, while a plan that contains itself is skipped on the inner visit.
  if (std::find(path.begin(), path.end(), plan) != path.end()) return;
  path.push_back(plan);
  // Recorded before the elements are walked, so the setup of an outer plan comes before those of
  // the plans nested in it.
  if (Instance setup = Follow(plan, "its_setup")) {
    SetupLine line{Text(plan, "its_id"), Text(setup, "its_id"), {}, PlaneHeight(Follow(setup, "its_secplane"))};
    const auto* xyz = cct_As<cct_AggregateType_1d>(AttributeNamed(Follow(Follow(setup, "its_origin"), "location"), "coordinates"));
    if (xyz && xyz->IsSet() && xyz->InnerDescriptor()->elementKind == cct_KIND_REAL)
      for (int i = 0; i < xyz->Count() && i < 3; ++i) {
        double v;
        std::memcpy(&v, xyz->Element(i), sizeof v);
        // Index 0, 1 or 2 added to 'x' gives x, y or z. A point with fewer coordinates gives a
        // shorter origin.
        line.origin.push_back({std::string(1, static_cast<char>('x' + i)), v});
      }
    setups.push_back(line);
  }
  for (Instance e : FollowAll(plan, "its_elements")) {
    // The presence of the attribute decides, not its contents: a nested plan without elements adds
    // no row, and an element lacking the attribute becomes a row of its own.
    if (AttributeNamed(e, "its_elements"))
      WalkWorkplan(e, path, steps, setups);
    else
      steps.push_back(DescribeStep(e));
  }
  // Must match the push above, or a later use of the same plan beside this one would be mistaken
  // for a cycle.
  path.pop_back();
}

std::string Or(const std::string& text) { return text.empty() ? "-" : text; }
std::string Or(const std::optional<double>& v) { return v ? Number(*v) : "-"; }

std::string Json(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}
// The null is written without quotes, so it cannot be confused with an id that reads "null".
std::string JsonOr(const std::string& text) { return text.empty() ? "null" : Json(text); }
std::string JsonOr(const std::optional<double>& v) { return v ? Number(*v) : "null"; }
std::string JsonDims(const std::vector<Dimension>& dims) {
  std::string out = "{";
  for (const Dimension& d : dims) {
    // Anything longer than the opening brace means that an entry is already there and a comma is
    // due.
    if (out.size() > 1) out += ", ";
    out += Json(d.name) + ": " + Number(d.value);
  }
  return out + "}";
}

struct Workpiece {
  std::string id, material, geometry;
  std::vector<Dimension> dims;
};

std::string TextPlan(const std::string& project, const std::vector<Workpiece>& pieces,
                     const std::vector<SetupLine>& setups, const std::vector<Step>& steps) {
  std::string out = "project: " + Or(project) + "\n";
  for (const Workpiece& w : pieces)
    out += "workpiece: " + Or(w.id) + "; material " + Or(w.material) + "; " + Or(w.geometry) +
           (w.dims.empty() ? "" : " " + DimensionText(w.dims)) + "\n";
  for (const SetupLine& s : setups)
    out += "setup: " + Or(s.id) + " (workplan " + Or(s.workplan) + "); origin " + Or(DimensionText(s.origin)) +
           "; security plane z " + Or(s.secplane) + "\n";
  // The heading is a row of the table, so it counts towards the widths. Its cells also set the
  // number of columns: a new column needs a cell here and one at the same place in the rows below.
  std::vector<std::vector<std::string>> table = {
      {"#", "step", "feature", "dimensions", "operation", "tool", "tool dimensions", "feed", "spindle", "strategy",
       "coolant", "secplane"}};
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    table.push_back({std::to_string(i + 1), Or(s.id), Or(s.feature), Or(DimensionText(s.featureDims)),
                     Or(s.operation), Or(s.tool), Or(DimensionText(s.toolDims)), Or(s.feed), Or(s.spindle),
                     Or(s.strategy), Or(s.coolant), Or(s.secplane)});
  }
  std::vector<size_t> widths(table[0].size(), 0);
  for (const auto& row : table)
    for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
  for (const auto& row : table) {
    std::string line;
    // Cells are padded to the column's width plus two: "step" in a column 6 wide gets 4 blanks.
    // The last cell gets none, so lines have no padding at the end.
    for (size_t c = 0; c < row.size(); ++c)
      line += c + 1 == row.size() ? row[c] : row[c] + std::string(widths[c] + 2 - row[c].size(), ' ');
    out += line + "\n";
  }
  return out;
}

std::string JsonPlan(const char* path, const std::string& project, const std::vector<Workpiece>& pieces,
                     const std::vector<SetupLine>& setups, const std::vector<Step>& steps) {
  std::string out = "{\n  \"file\": " + Json(path) + ",\n  \"project\": " + JsonOr(project) + ",\n  \"workpieces\": [";
  for (size_t i = 0; i < pieces.size(); ++i)
    out += std::string(i ? "," : "") + "\n    {\"id\": " + JsonOr(pieces[i].id) + ", \"material\": " +
           JsonOr(pieces[i].material) + ", \"geometry\": " + JsonOr(pieces[i].geometry) +
           ", \"dimensions\": " + JsonDims(pieces[i].dims) + "}";
  // The closing bracket goes on a line of its own only after entries; an empty list stays "[]".
  out += std::string(pieces.empty() ? "" : "\n  ") + "],\n  \"setups\": [";
  for (size_t i = 0; i < setups.size(); ++i)
    out += std::string(i ? "," : "") + "\n    {\"id\": " + JsonOr(setups[i].id) + ", \"workplan\": " +
           JsonOr(setups[i].workplan) + ", \"origin\": " + JsonDims(setups[i].origin) +
           ", \"security_plane_z\": " + JsonOr(setups[i].secplane) + "}";
  out += std::string(setups.empty() ? "" : "\n  ") + "],\n  \"steps\": [";
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    out += std::string(i ? "," : "") + "\n    {\"index\": " + std::to_string(i + 1) + ", \"id\": " + JsonOr(s.id) +
           ", \"feature\": " + JsonOr(s.feature) + ", \"feature_dimensions\": " + JsonDims(s.featureDims) +
           ", \"operation\": " + JsonOr(s.operation) + ", \"tool\": " + JsonOr(s.tool) +
           ", \"tool_dimensions\": " + JsonDims(s.toolDims) + ", \"feed\": " + JsonOr(s.feed) +
           ", \"spindle\": " + JsonOr(s.spindle) + ", \"strategy\": " + JsonOr(s.strategy) +
           ", \"coolant\": " + JsonOr(s.coolant) + ", \"security_plane_z\": " + JsonOr(s.secplane) + "}";
  }
  return out + std::string(steps.empty() ? "" : "\n  ") + "]\n}\n";
}
}  // namespace

int RunPlanCommand(int argc, char** argv) {
  const char* format = "text";
  FileArguments a;
  // Offers --format to the shared argument reader: kNotMine passes the argument back, kTaken marks
  // it as used, and a usage error becomes the command's exit status.
  auto formatOption = [&](ArgumentReader& args, const char*) {
    if (!args.TakeValue("--format", &format)) return kNotMine;
    if (format && (std::strcmp(format, "text") == 0 || std::strcmp(format, "json") == 0)) return kTaken;
    return UsageError(kHelp, "FORMAT must be text or json, not", format ? format : "");
  };
  // A status from 0 up ends the command here; a negative one means that the arguments are complete
  // and the run goes on.
  if (int status = ReadFileArguments(argc, argv, kHelp, false, &a, formatOption); status >= 0) return status;
  const char* path = a.path;

  // Lives to the end of the process, which main() ends without destroying it.
  static StepNcDocument document;
  if (!OpenForCommand(document, path, a.logPath, false)) return 1;
  const auto* project = static_cast<Instance>(FindProjectInstance(document.m_pFileScope));
  if (!project) {
    std::fprintf(stderr, "stepnc: \"%s\" has no project\n", path);
    return 1;
  }
  std::vector<Workpiece> pieces;
  for (Instance w : FollowAll(project, "its_workpieces")) {
    Workpiece piece{Text(w, "its_id"), Text(Follow(w, "its_material"), "material_identifier"), {}, {}};
    Instance bounds = Follow(w, "its_bounding_geometry");
    piece.geometry = TypeOf(bounds);
    // Without descent, only the numbers of the bounding geometry itself are listed.
    CollectDimensions(bounds, false, piece.dims);
    pieces.push_back(piece);
  }
  std::vector<Step> steps;
  std::vector<SetupLine> setups;
  std::vector<Instance> walkPath;
  // A project without a main workplan is no error: the plan is printed with its workpieces but
  // without setups or steps.
  if (Instance plan = Follow(project, "main_workplan")) WalkWorkplan(plan, walkPath, steps, setups);
  const std::string id = Text(project, "its_id");
  const std::string out = std::strcmp(format, "json") == 0 ? JsonPlan(path, id, pieces, setups, steps)
                                                            : TextPlan(id, pieces, setups, steps);
  // Sends out what is still held for standard error before the plan is written.
  std::cerr.flush();
  std::fputs(out.c_str(), stdout);
  // Output is buffered, so a full disk may show only at the flush; ferror also catches a failure
  // from an earlier write. Either way a plan cut short does not end with status 0.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "stepnc: could not write the plan of \"%s\"\n", path);
    return 1;
  }
  return 0;
}
