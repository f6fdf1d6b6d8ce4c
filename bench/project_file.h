// A generated project for the benchmarks of the viewer: a workplan that
// lists many workingsteps, all of them on one shared workpiece.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>

// A project whose workplan lists one workingstep per four instances: each
// workingstep with its feature, the feature's placement and its point, all
// features on one shared workpiece.
inline bool WriteProjectFile(const std::string& path, long instances) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  const long steps = std::max(1L, (instances - 6) / 4);
  std::fprintf(out,
               "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('viewer benchmark'),'2;1');\n"
               "FILE_NAME('viewer_tree_bench','2026-12-18T12:00:00',(''),(''),'viewer_tree_bench','','');\n"
               "FILE_SCHEMA(('MACHINING_SCHEMA'));\nENDSEC;\nDATA;\n");
  const long first = 10;
  std::fprintf(out, "#1=PROJECT('viewer bench',#2,(#3),$,$,$);\n#2=WORKPLAN('plan',(");
  for (long w = 0; w < steps; ++w) std::fprintf(out, "%s#%ld", w ? "," : "", first + 4 * w);
  std::fprintf(out,
               "),$,$,$);\n#3=WORKPIECE('part',$,0.01,$,$,$,());\n#4=PLANE('security plane',#5);\n"
               "#5=AXIS2_PLACEMENT_3D('origin',#6,$,$);\n#6=CARTESIAN_POINT('o',(0.0,0.0,50.0));\n");
  for (long w = 0; w < steps; ++w) {
    const long s = first + 4 * w;
    std::fprintf(out,
                 "#%ld=MACHINING_WORKINGSTEP('ws %ld',#4,#%ld,$,$);\n#%ld=REGION('f %ld',#3,(),#%ld);\n"
                 "#%ld=AXIS2_PLACEMENT_3D('p %ld',#%ld,$,$);\n#%ld=CARTESIAN_POINT('c',(%.2f,%.2f,0.0));\n",
                 s, w, s + 1, s + 1, w, s + 2, s + 2, w, s + 3, s + 3, (w % 100) * 1.5, (w / 100) * 0.5);
  }
  std::fprintf(out, "ENDSEC;\nEND-ISO-10303-21;\n");
  return std::fclose(out) == 0;
}
