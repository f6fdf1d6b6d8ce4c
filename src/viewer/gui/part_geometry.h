// What a file places in space, gathered in world coordinates for the part
// plot: the workpieces' bounding blocks, the setups' and features'
// placements, the features' outlines and depth planes, curves and
// toolpaths (circles and arcs as polylines), and the cartesian points that
// nothing else uses. Placements are composed the way the program means
// them: a setup's origin places its workpiece setups, a workpiece setup's
// origin places its workpiece, and a workpiece's block, clamping positions,
// features and toolpaths sit in that workpiece's frame.
//
//   PartGeometry g = ExtractPartGeometry(document->m_pFileScope);
//   g.Lower(), g.Upper()  -> the box that holds every item
//
// Nothing here loads an instance: an instance that the open could not load
// adds nothing.
#pragma once

#include <QMatrix4x4>
#include <QString>
#include <QStringList>
#include <QVector3D>
#include <vector>

class cct_FileScope;

struct PartGeometry {
  // A coordinate frame: placement maps the frame's coordinates to the
  // world's.
  struct Frame {
    enum Role { kSetup, kWorkpieceSetup, kFeature };
    QMatrix4x4 placement;
    Role role = kFeature;
    QStringList instances;  // the placing instance first, then its placement
  };
  struct Box {
    QMatrix4x4 placement;
    QVector3D size;
    QStringList instances;  // the block, its workpiece
  };
  struct Line {
    // A curve of the file's own, the curve of a toolpath, or a feature's
    // outline at its top or on its depth plane.
    enum Kind { kCurve, kToolpath, kOutline };
    std::vector<QVector3D> points;
    Kind kind = kCurve;
    // The curve, then the toolpath that follows it; for an outline the
    // feature, or the depth plane, its placement and the feature.
    QStringList instances;
  };
  struct Point {
    QVector3D at;
    QStringList instances;
  };

  std::vector<Frame> frames;
  std::vector<Box> boxes;
  std::vector<Line> lines;
  std::vector<Point> points;

  bool IsEmpty() const { return frames.empty() && boxes.empty() && lines.empty() && points.empty(); }
  // The smallest axis-parallel box around every frame origin, box corner,
  // line point and point; both zero for an empty geometry.
  QVector3D Lower() const;
  QVector3D Upper() const;
  // Whether an item stands for the instance of that name (without '#').
  static bool Names(const QStringList& instances, const QString& name) { return instances.contains(name); }

 private:
  void Bounds(QVector3D& lower, QVector3D& upper) const;
};

PartGeometry ExtractPartGeometry(const cct_FileScope* scope);

// The world coordinates of the corners of a box of size placed so.
std::vector<QVector3D> BoxCorners(const QMatrix4x4& placement, const QVector3D& size);
