// Writes large exchange files for the benchmarks: a valid header and a data
// section of groups of real schema entities, with strings (doubled
// apostrophes included), nested lists, comments and references to
// instances defined further down. The tricky form adds what a reader must
// not stumble over: strings that hold parentheses, semicolons and comment
// marks, comments inside lists and behind definitions, and definitions
// sharing a line.
//
//   /* group 7 */
//   #43=AXIS2_PLACEMENT_3D('placement 7',#44,#45,#46);   refers forward
//   #44=CARTESIAN_POINT('point 7',(7.25,-3.5,12.0));
//   ...
#pragma once

#include <cstdint>
#include <cstdio>

struct StepFileSize {
  int64_t instances = 0;  // stop after this many instances (0: no limit)
  int64_t bytes = 0;      // or once the file has reached this size (0: no limit)
  bool tricky = false;    // the tricky form
};

// The header section and the start of the data section; returns the bytes
// written.
inline int64_t WriteStepHeader(FILE* out, const char* path, const char* system) {
  return std::fprintf(out,
      "ISO-10303-21;\nHEADER;\n"
      "FILE_DESCRIPTION(('generated for the benchmarks'),'2;1');\n"
      "FILE_NAME('%s','2026-12-18T12:00:00',('stepnc bench'),('stepnc viewer project'),'%s','','');\n"
      "FILE_SCHEMA(('MACHINING_SCHEMA'));\nENDSEC;\nDATA;\n", path, system);
}

// Returns the number of instances written, -1 when the file cannot be
// written.
inline int64_t WriteStepFile(const char* path, StepFileSize size) {
  FILE* out = std::fopen(path, "wb");
  if (!out) return -1;
  static char buffer[1 << 20];
  std::setvbuf(out, buffer, _IOFBF, sizeof buffer);
  int64_t written = WriteStepHeader(out, path, "gen_stepfile");
  int64_t name = 1;
  auto done = [&]() {
    return (size.instances > 0 && name > size.instances) || (size.bytes > 0 && written >= size.bytes);
  };
  // The formats of one group's definitions, in the plain or the tricky form.
  struct Formats {
    const char *placement, *point, *axis, *reference, *end, *path, *patch;
  };
  static const Formats kPlain = {
      "#%lld=AXIS2_PLACEMENT_3D('placement %lld',#%lld,#%lld,#%lld);\n",
      "#%lld=CARTESIAN_POINT('point %lld',(%.2f,%.2f,12.0));\n",
      "#%lld=DIRECTION('axis',(0.0,0.0,1.0));\n",
      "#%lld=DIRECTION('reference direction',(1.0,0.0,0.0));\n",
      "#%lld=CARTESIAN_POINT('it''s the end of %lld',(%.2f,%.2f,0.0));\n",
      "#%lld=POLYLINE('path %lld',(#%lld,#%lld));\n",
      "#%lld=BEZIER_SURFACE('patch %lld',1,1,((#%lld,#%lld),(#%lld,#%lld)),.UNSPECIFIED.,.F.,.F.,.U.);\n"};
  static const Formats kTricky = {
      "#%lld=AXIS2_PLACEMENT_3D('placement (%lld);',#%lld,#%lld,#%lld);/* ) behind */\n",
      "#%lld=CARTESIAN_POINT('point) %lld',(%.2f,%.2f,12.0));",
      "#%lld=DIRECTION('axis ((',(0.0,/* ) */0.0,1.0));\n",
      "#%lld=DIRECTION(/* ( */'reference '')'' (direction;',(1.0,0.0,0.0)); ",
      "#%lld=CARTESIAN_POINT('it''s; the end of %lld /*',(%.2f,%.2f,0.0));\t",
      "#%lld=POLYLINE('path %lld */ (',(#%lld,#%lld));\n",
      "#%lld=BEZIER_SURFACE('patch %lld; ((',1,1,((#%lld,#%lld),(#%lld,#%lld)),.UNSPECIFIED.,.F.,.F.,.U.);"
      "/* ; */\n"};
  const Formats& f = size.tricky ? kTricky : kPlain;
  for (int64_t group = 1; !done(); ++group) {
    const int64_t b = name;
    const double x = static_cast<double>(group % 1000) * 0.25, y = -static_cast<double>(group % 77) * 0.5;
    written += std::fprintf(out, "/* group %lld: a placement and its parts */\n", static_cast<long long>(group));
    written += std::fprintf(out, f.placement, static_cast<long long>(b), static_cast<long long>(group), static_cast<long long>(b + 1),
                            static_cast<long long>(b + 2), static_cast<long long>(b + 3));
    written += std::fprintf(out, f.point, static_cast<long long>(b + 1), static_cast<long long>(group), x, y);
    written += std::fprintf(out, f.axis, static_cast<long long>(b + 2));
    written += std::fprintf(out, f.reference, static_cast<long long>(b + 3));
    written += std::fprintf(out, f.end, static_cast<long long>(b + 4), static_cast<long long>(group), y, x);
    written += std::fprintf(out, f.path, static_cast<long long>(b + 5),
                            static_cast<long long>(group), static_cast<long long>(b + 1),
                            static_cast<long long>(b + 4));
    name = b + 6;
    if (group % 4 == 0) {
      written += std::fprintf(out, f.patch, static_cast<long long>(name), static_cast<long long>(group),
                              static_cast<long long>(b + 1), static_cast<long long>(b + 4),
                              static_cast<long long>(b + 4), static_cast<long long>(b + 1));
      ++name;
    }
  }
  written += std::fprintf(out, "ENDSEC;\nEND-ISO-10303-21;\n");
  bool failed = std::ferror(out) != 0;
  failed |= std::fclose(out) != 0;
  return failed ? -1 : name - 1;
}
