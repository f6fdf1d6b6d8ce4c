// The part plot's geometry; see part_geometry.h.
#include "viewer/gui/part_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <unordered_set>

#include "runtime/aggregate.h"
#include "runtime/enum_select.h"
#include "runtime/instance.h"
#include "runtime/scope.h"
#include "viewer/instance_details.h"
#include "viewer/reference_index.h"

namespace {

const cct_Instance* LoadedInstance(const cct_ScopeEntry* entry) {
  if (!entry || !entry->instance || entry->instance->TypeKind() != cct_KIND_INSTANCE) return nullptr;
  return static_cast<const cct_Instance*>(entry->instance);
}

bool IsA(const cct_Instance* instance, const char* entity) {
  const char* name = instance->TypeName();
  return (name && !std::strcmp(name, entity)) || instance->HasSupertype(entity);
}

std::string KeyOf(const cct_Instance* instance) {
  const char* name = instance ? instance->InstanceName() : nullptr;
  return name ? name : "";
}

QString NameOf(const cct_Instance* instance) { return QString::fromStdString(KeyOf(instance)); }

// The instances an attribute refers to, in their order; a reference to a
// name without a loaded instance is left out.
std::vector<const cct_Instance*> Referenced(const cct_Instance* instance, const char* attribute) {
  std::vector<const cct_Instance*> found;
  const cct_Type* holder = AttributeNamed(instance, attribute);
  if (holder && holder->IsSet())
    ForEachReferencedEntry(holder, [&](const cct_ScopeEntry* entry) {
      if (const cct_Instance* target = LoadedInstance(entry)) found.push_back(target);
    });
  return found;
}

const cct_Instance* FirstReferenced(const cct_Instance* instance, const char* attribute) {
  const std::vector<const cct_Instance*> found = Referenced(instance, attribute);
  return found.empty() ? nullptr : found.front();
}

// Coordinates are drawn as floats: a number beyond what a float holds
// would make the whole part a point at infinity.
bool Drawable(double v) { return std::isfinite(v) && std::fabs(v) < 1e30; }

bool DrawablePoint(const QVector3D& p) { return Drawable(p.x()) && Drawable(p.y()) && Drawable(p.z()); }

bool RealOf(const cct_Type* holder, double* value) {
  if (!holder || !holder->IsSet()) return false;
  const int kind = holder->TypeKind();
  if (kind != cct_KIND_REAL && kind != cct_KIND_INTEGER) return false;
  *value = kind == cct_KIND_REAL ? holder->GetReal() : holder->GetInteger();
  return Drawable(*value);
}

// The numbers of a list of REALs (or of a type defined as REAL).
std::vector<double> RealsOf(const cct_Type* holder) {
  std::vector<double> values;
  const auto* list = holder && holder->IsSet() ? cct_As<cct_AggregateType_1d>(holder) : nullptr;
  if (!list) return values;
  const bool plain = list->InnerDescriptor()->elementKind == cct_KIND_REAL && list->elementSize == sizeof(double);
  for (int j = 0; j < list->Count(); ++j) {
    double v = 0;
    if (plain) {
      std::memcpy(&v, list->Element(j), sizeof v);
    } else {
      cct_Type* element = list->ElementHolder(j);
      const bool read = RealOf(element, &v);
      if (element && element->HasFlag(cct_TEMPORARY) && element->TypeKind() != cct_KIND_INSTANCE) delete element;
      if (!read) continue;
    }
    if (!Drawable(v)) return {};
    values.push_back(v);
  }
  return values;
}

bool PointOf(const cct_Instance* point, QVector3D* at) {
  if (!point || !IsA(point, "cartesian_point")) return false;
  const std::vector<double> c = RealsOf(AttributeNamed(point, "coordinates"));
  if (c.empty()) return false;
  *at = QVector3D{float(c[0]), c.size() > 1 ? float(c[1]) : 0.f, c.size() > 2 ? float(c[2]) : 0.f};
  return true;
}

bool DirectionOf(const cct_Instance* direction, QVector3D* d) {
  if (!direction) return false;
  const std::vector<double> r = RealsOf(AttributeNamed(direction, "direction_ratios"));
  if (r.size() < 2) return false;
  const QVector3D v{float(r[0]), float(r[1]), r.size() > 2 ? float(r[2]) : 0.f};
  if (v.lengthSquared() <= 0.f) return false;
  *d = v.normalized();
  return true;
}

// An axis placement as the matrix from its coordinates to its parent's:
// the axis is z, the reference direction, made square to it, is x.
QMatrix4x4 PlacementOf(const cct_Instance* placement) {
  QMatrix4x4 m;
  if (!placement) return m;
  QVector3D origin, z(0, 0, 1), x(1, 0, 0);
  PointOf(FirstReferenced(placement, "location"), &origin);
  DirectionOf(FirstReferenced(placement, "axis"), &z);
  QVector3D ref = x;
  if (DirectionOf(FirstReferenced(placement, "ref_direction"), &ref)) x = ref;
  x = x - QVector3D::dotProduct(x, z) * z;
  if (x.lengthSquared() < 1e-12f) {
    // A reference direction along the axis says nothing: take any square one.
    x = std::fabs(z.x()) < 0.9f ? QVector3D(1, 0, 0) : QVector3D(0, 1, 0);
    x = (x - QVector3D::dotProduct(x, z) * z);
  }
  x.normalize();
  const QVector3D y = QVector3D::crossProduct(z, x);
  m.setColumn(0, QVector4D(x, 0));
  m.setColumn(1, QVector4D(y, 0));
  m.setColumn(2, QVector4D(z, 0));
  m.setColumn(3, QVector4D(origin, 1));
  return m;
}

// A boolean attribute, or fallback when it is unset.
bool TruthOf(const cct_Instance* instance, const char* attribute, bool fallback) {
  const cct_Type* holder = AttributeNamed(instance, attribute);
  if (!holder || !holder->IsSet() || holder->TypeKind() != cct_KIND_BOOLEAN) return fallback;
  return holder->GetInteger() != 0;
}

// The first parameter value among a trim's members, which a select holds.
bool TrimParameterOf(const cct_Type* trims, double* parameter) {
  const auto* list = trims && trims->IsSet() ? cct_As<cct_AggregateType_1d>(trims) : nullptr;
  if (!list) return false;
  bool found = false;
  for (int j = 0; j < list->Count() && !found; ++j) {
    cct_Type* element = list->ElementHolder(j);
    const cct_Type* value = element;
    cct_Type* member = nullptr;
    if (element && element->TypeKind() == cct_KIND_SELECT && element->IsSet()) {
      member = static_cast<const cct_SelectType*>(element)->Get(0, 0);
      value = member;
    }
    found = value && value->TypeKind() != cct_KIND_INSTANCE && RealOf(value, parameter);
    if (member && member->HasFlag(cct_TEMPORARY) && member->TypeKind() != cct_KIND_INSTANCE) delete member;
    if (element && element->HasFlag(cct_TEMPORARY) && element->TypeKind() != cct_KIND_INSTANCE) delete element;
  }
  return found;
}

// Curves are drawn as the polylines that follow them: a full circle of
// this many segments, an arc of a share of them but at least a few.
constexpr int kCircleSegments = 72;
// Composite curves of composite curves could nest without end in a broken
// file; real ones nest one or two deep.
constexpr int kCurveNesting = 8;

// A circle or an ellipse: its placement and its two radii.
struct Conic {
  QMatrix4x4 placement;
  float a = 0, b = 0;

  QVector3D At(double angle) const {
    return placement.map(QVector3D(a * float(std::cos(angle)), b * float(std::sin(angle)), 0.f));
  }
  // The angle at which the conic comes nearest to a point.
  double AngleOf(const QVector3D& point) const {
    const QVector3D local = placement.inverted().map(point);
    return std::atan2(double(local.y()) / b, double(local.x()) / a);
  }
  // From angle from to angle to, turning counter-clockwise about the
  // placement's axis when forward, else clockwise; equal angles make a full
  // turn.
  std::vector<QVector3D> Arc(double from, double to, bool forward) const {
    constexpr double kTurn = 2 * M_PI;
    double sweep = forward ? to - from : from - to;
    sweep = std::fmod(sweep, kTurn);
    if (sweep <= 1e-9) sweep += kTurn;
    const int segments = std::max(4, int(std::ceil(kCircleSegments * sweep / kTurn)));
    std::vector<QVector3D> points;
    for (int k = 0; k <= segments; ++k) points.push_back(At(from + (forward ? 1 : -1) * sweep * k / segments));
    return points;
  }
};

bool ConicOf(const cct_Instance* curve, Conic* conic) {
  double a = 0, b = 0;
  if (IsA(curve, "circle")) {
    if (!RealOf(AttributeNamed(curve, "radius"), &a)) return false;
    b = a;
  } else if (IsA(curve, "ellipse")) {
    if (!RealOf(AttributeNamed(curve, "semi_axis_1"), &a) || !RealOf(AttributeNamed(curve, "semi_axis_2"), &b))
      return false;
  } else {
    return false;
  }
  if (!(a > 0 && b > 0)) return false;
  conic->placement = PlacementOf(FirstReferenced(curve, "position"));
  conic->a = float(a);
  conic->b = float(b);
  return true;
}

// A line's point at parameter t, along its vector with its magnitude.
bool LinePointAt(const cct_Instance* line, double t, QVector3D* at) {
  QVector3D origin, direction;
  const cct_Instance* vector = FirstReferenced(line, "dir");
  double magnitude = 1;
  if (!PointOf(FirstReferenced(line, "pnt"), &origin) || !DirectionOf(FirstReferenced(vector, "orientation"), &direction))
    return false;
  RealOf(AttributeNamed(vector, "magnitude"), &magnitude);
  *at = origin + float(t * magnitude) * direction;
  return true;
}

// One end of a trimmed curve: a point where the file gives one, which is
// what the curve passes through, else a point found from the parameter.
// Parameters of circles and ellipses are angles in degrees.
struct TrimEnd {
  bool hasPoint = false, hasParameter = false;
  QVector3D point;
  double parameter = 0;
};

TrimEnd TrimEndOf(const cct_Instance* curve, const char* attribute) {
  TrimEnd end;
  for (const cct_Instance* point : Referenced(curve, attribute))
    if (!end.hasPoint && PointOf(point, &end.point)) end.hasPoint = true;
  end.hasParameter = TrimParameterOf(AttributeNamed(curve, attribute), &end.parameter);
  return end;
}

// The vertex of points nearest to a point.
size_t NearestVertex(const std::vector<QVector3D>& points, const QVector3D& to) {
  size_t nearest = 0;
  for (size_t k = 1; k < points.size(); ++k)
    if ((points[k] - to).lengthSquared() < (points[nearest] - to).lengthSquared()) nearest = k;
  return nearest;
}

// The points a curve passes through, in the coordinates of the frame the
// curve sits in; empty for a curve without an end (a line not trimmed) or
// one that cannot be drawn.
std::vector<QVector3D> CurvePoints(const cct_Instance* curve, int nesting = 0) {
  std::vector<QVector3D> points;
  if (!curve || nesting > kCurveNesting) return points;
  const char* vertices = IsA(curve, "polyline")         ? "points"
                         : IsA(curve, "b_spline_curve") ? "control_points_list"
                                                        : nullptr;
  if (vertices) {
    for (const cct_Instance* point : Referenced(curve, vertices)) {
      QVector3D at;
      if (PointOf(point, &at)) points.push_back(at);
    }
    return points;
  }
  Conic conic;
  if (ConicOf(curve, &conic)) return conic.Arc(0, 0, true);
  if (IsA(curve, "composite_curve")) {
    for (const cct_Instance* segment : Referenced(curve, "segments")) {
      std::vector<QVector3D> part = CurvePoints(FirstReferenced(segment, "parent_curve"), nesting + 1);
      if (!TruthOf(segment, "same_sense", true)) std::reverse(part.begin(), part.end());
      // Where a segment starts at the end of the one before, that point is
      // drawn once.
      const bool joined = !points.empty() && !part.empty() && (points.back() - part.front()).lengthSquared() < 1e-8f;
      points.insert(points.end(), part.begin() + (joined ? 1 : 0), part.end());
    }
    return points;
  }
  if (!IsA(curve, "trimmed_curve")) return points;

  const cct_Instance* basis = FirstReferenced(curve, "basis_curve");
  const TrimEnd first = TrimEndOf(curve, "trim_1"), second = TrimEndOf(curve, "trim_2");
  const bool forward = TruthOf(curve, "sense_agreement", true);
  if (!basis || (!first.hasPoint && !first.hasParameter) || (!second.hasPoint && !second.hasParameter)) return points;
  if (ConicOf(basis, &conic)) {
    auto angle = [&](const TrimEnd& end) { return end.hasPoint ? conic.AngleOf(end.point) : end.parameter * M_PI / 180; };
    points = conic.Arc(angle(first), angle(second), forward);
    // The arc ends where the file says it ends, not where the sampling does.
    if (first.hasPoint) points.front() = first.point;
    if (second.hasPoint) points.back() = second.point;
    return points;
  }
  if (IsA(basis, "line")) {
    QVector3D from = first.point, to = second.point;
    if ((first.hasPoint || LinePointAt(basis, first.parameter, &from)) &&
        (second.hasPoint || LinePointAt(basis, second.parameter, &to)))
      points = {from, to};
    return points;
  }
  // Any other basis: the stretch of its points between the vertices
  // nearest to the ends, where the ends are points.
  points = CurvePoints(basis, nesting + 1);
  if (points.size() < 2 || !first.hasPoint || !second.hasPoint) return points;
  size_t from = NearestVertex(points, first.point), to = NearestVertex(points, second.point);
  if (!forward) std::swap(from, to);
  std::vector<QVector3D> stretch(points.begin() + std::min(from, to), points.begin() + std::max(from, to) + 1);
  if (from > to) std::reverse(stretch.begin(), stretch.end());
  if (!forward) std::reverse(stretch.begin(), stretch.end());
  return stretch;
}

// The nominal size of a toleranced length.
bool TolerancedOf(const cct_Instance* measure, double* value) {
  return measure && RealOf(AttributeNamed(measure, "theoretical_size"), value) && *value > 0;
}

// A closed profile's outline in the coordinates of its feature.
std::vector<QVector3D> ProfilePoints(const cct_Instance* profile) {
  std::vector<QVector3D> points;
  if (!profile) return points;
  const QMatrix4x4 placement = PlacementOf(FirstReferenced(profile, "placement"));
  double width = 0, length = 0;
  if (IsA(profile, "circular_closed_profile")) {
    if (TolerancedOf(FirstReferenced(profile, "diameter"), &width))
      points = Conic{placement, float(width / 2), float(width / 2)}.Arc(0, 0, true);
  } else if (IsA(profile, "rectangular_closed_profile")) {
    // Centred on its placement, its width along x.
    if (TolerancedOf(FirstReferenced(profile, "profile_width"), &width) &&
        TolerancedOf(FirstReferenced(profile, "profile_length"), &length)) {
      const float x = float(width / 2), y = float(length / 2);
      for (const QVector3D& corner : {QVector3D(-x, -y, 0), QVector3D(x, -y, 0), QVector3D(x, y, 0), QVector3D(-x, y, 0),
                                      QVector3D(-x, -y, 0)})
        points.push_back(placement.map(corner));
    }
  } else {
    const char* shape = IsA(profile, "general_closed_profile") ? "closed_profile_shape"
                        : IsA(profile, "general_profile")      ? "its_profile"
                                                               : nullptr;
    if (shape)
      for (const QVector3D& at : CurvePoints(FirstReferenced(profile, shape))) points.push_back(placement.map(at));
  }
  return points;
}

// What a feature's outline is where the file says it: a hole's circle, a
// pocket's, boss's or outside profile's boundary; empty for the others.
std::vector<QVector3D> FeatureOutline(const cct_Instance* feature) {
  double diameter = 0;
  if (IsA(feature, "round_hole")) {
    if (!TolerancedOf(FirstReferenced(feature, "diameter"), &diameter)) return {};
    return Conic{QMatrix4x4(), float(diameter / 2), float(diameter / 2)}.Arc(0, 0, true);
  }
  for (const char* boundary : {"feature_boundary", "its_boundary"})
    if (const cct_Instance* profile = FirstReferenced(feature, boundary)) return ProfilePoints(profile);
  // A slot, a face, a step or a profile feature: the straight course of
  // its tool.
  for (const char* course : {"course_of_travel", "open_boundary", "profile_swept_shape"}) {
    const cct_Instance* path = FirstReferenced(feature, course);
    QVector3D direction;
    double distance = 0;
    if (!path || !IsA(path, "linear_path") || !TolerancedOf(FirstReferenced(path, "distance"), &distance) ||
        !DirectionOf(FirstReferenced(path, "its_direction"), &direction))
      continue;
    const QMatrix4x4 placement = PlacementOf(FirstReferenced(path, "placement"));
    return {placement.map(QVector3D()), placement.map(float(distance) * direction)};
  }
  return {};
}

QStringList Names(std::initializer_list<const cct_Instance*> instances) {
  QStringList names;
  for (const cct_Instance* instance : instances)
    if (instance) names.append(NameOf(instance));
  return names;
}

class Extraction {
 public:
  explicit Extraction(const cct_FileScope& scope) : scope_(scope) {}

  PartGeometry Run() {
    std::vector<const cct_Instance*> setups, workpieces, features, curves, workingsteps;
    std::vector<const cct_Instance*> points;
    std::unordered_set<const cct_ScopeEntry*> referenced;
    cct_Scope::Iterator it;
    scope_.Begin(it);
    while (const cct_ScopeEntry* entry = scope_.List(it)) {
      const cct_Instance* instance = LoadedInstance(entry);
      if (!instance) continue;
      if (IsA(instance, "setup")) setups.push_back(instance);
      else if (IsA(instance, "workpiece")) workpieces.push_back(instance);
      else if (IsA(instance, "machining_workingstep")) workingsteps.push_back(instance);
      else if (IsA(instance, "cartesian_point")) points.push_back(instance);
      if (AttributeNamed(instance, "feature_placement")) features.push_back(instance);
      if (AttributeNamed(instance, "basiccurve")) curves.push_back(instance);
      for (int i = 0; i < instance->AttributeCount(); ++i)
        ForEachReferencedEntry(instance->Attribute(i),
                               [&](const cct_ScopeEntry* target) { referenced.insert(target); });
    }

    for (const cct_Instance* setup : setups) {
      const cct_Instance* origin = FirstReferenced(setup, "its_origin");
      const QMatrix4x4 setupFrame = PlacementOf(origin);
      geometry_.frames.push_back({setupFrame, PartGeometry::Frame::kSetup, Names({setup, origin})});
      for (const cct_Instance* wps : Referenced(setup, "its_workpiece_setup")) {
        const cct_Instance* wpsOrigin = FirstReferenced(wps, "its_origin");
        const QMatrix4x4 frame = setupFrame * PlacementOf(wpsOrigin);
        geometry_.frames.push_back({frame, PartGeometry::Frame::kWorkpieceSetup, Names({wps, wpsOrigin})});
        if (const cct_Instance* workpiece = FirstReferenced(wps, "its_workpiece")) {
          workpieceFrames_.emplace(KeyOf(workpiece), frame);
          if (!hasDefault_) {
            defaultFrame_ = frame;
            hasDefault_ = true;
          }
        }
      }
    }

    for (const cct_Instance* workpiece : workpieces) {
      const QMatrix4x4 frame = WorkpieceFrame(workpiece);
      for (const cct_Instance* bound : Referenced(workpiece, "its_bounding_geometry")) {
        if (!IsA(bound, "block")) continue;
        double x, y, z;
        if (!RealOf(AttributeNamed(bound, "x"), &x) || !RealOf(AttributeNamed(bound, "y"), &y) ||
            !RealOf(AttributeNamed(bound, "z"), &z))
          continue;
        geometry_.boxes.push_back({frame * PlacementOf(FirstReferenced(bound, "position")),
                                   QVector3D(float(x), float(y), float(z)), Names({bound, workpiece})});
      }
      for (const cct_Instance* point : Referenced(workpiece, "clamping_positions")) {
        QVector3D at;
        if (PointOf(point, &at)) geometry_.points.push_back({frame.map(at), Names({point, workpiece})});
      }
    }

    for (const cct_Instance* feature : features) {
      const cct_Instance* placement = FirstReferenced(feature, "feature_placement");
      if (!placement) continue;
      const QMatrix4x4 frame = WorkpieceFrame(FirstReferenced(feature, "its_workpiece")) * PlacementOf(placement);
      geometry_.frames.push_back({frame, PartGeometry::Frame::kFeature, Names({feature, placement})});

      // The outline at the feature's top and again on its depth plane; a
      // feature of no known outline shows its depth plane as a square.
      const cct_Instance* depth = FirstReferenced(feature, "depth");
      const cct_Instance* depthPlacement = FirstReferenced(depth, "position");
      std::vector<QVector3D> outline = FeatureOutline(feature);
      if (outline.size() >= 2) AddOutline(outline, frame, Names({feature}));
      if (!depth) continue;
      if (outline.size() < 2) {
        const float half = kDepthSquare / 2;
        outline = {QVector3D(-half, -half, 0), QVector3D(half, -half, 0), QVector3D(half, half, 0),
                   QVector3D(-half, half, 0), QVector3D(-half, -half, 0)};
      }
      AddOutline(outline, frame * PlacementOf(depthPlacement), Names({depth, depthPlacement, feature}));
    }

    // A toolpath of a workingstep runs in the frame of the feature the
    // workingstep machines (a hole's drilling path is written from the
    // hole's origin); any other in the first workpiece's.
    std::map<std::string, QMatrix4x4> toolpathFrames;
    for (const cct_Instance* step : workingsteps) {
      const cct_Instance* feature = FirstReferenced(step, "its_feature");
      const cct_Instance* operation = FirstReferenced(step, "its_operation");
      if (!feature || !operation) continue;
      const QMatrix4x4 frame = WorkpieceFrame(FirstReferenced(feature, "its_workpiece")) *
                               PlacementOf(FirstReferenced(feature, "feature_placement"));
      for (const cct_Instance* list : Referenced(operation, "its_toolpath"))
        for (const cct_Instance* toolpath : Referenced(list, "its_list"))
          toolpathFrames.emplace(KeyOf(toolpath), frame);
    }
    for (const cct_Instance* toolpath : curves) {
      const auto known = toolpathFrames.find(KeyOf(toolpath));
      const QMatrix4x4 frame = known == toolpathFrames.end() ? defaultFrame_ : known->second;
      for (const cct_Instance* curve : Referenced(toolpath, "basiccurve")) {
        PartGeometry::Line line = CurveLine(curve, frame);
        if (line.points.empty()) continue;
        line.kind = PartGeometry::Line::kToolpath;
        line.instances.append(NameOf(toolpath));
        geometry_.lines.push_back(std::move(line));
      }
    }

    // Polylines and points that nothing places are the file's own loose
    // geometry, in the first workpiece's frame.
    scope_.Begin(it);
    while (const cct_ScopeEntry* entry = scope_.List(it)) {
      const cct_Instance* instance = LoadedInstance(entry);
      if (!instance || referenced.count(entry)) continue;
      if (IsA(instance, "curve")) {
        PartGeometry::Line line = CurveLine(instance, defaultFrame_);
        if (!line.points.empty()) geometry_.lines.push_back(std::move(line));
      }
    }
    for (const cct_Instance* point : points) {
      QVector3D at;
      if (!referenced.count(point->Entry()) && PointOf(point, &at))
        geometry_.points.push_back({defaultFrame_.map(at), Names({point})});
    }
    return std::move(geometry_);
  }

 private:
  QMatrix4x4 WorkpieceFrame(const cct_Instance* workpiece) const {
    const auto known = workpiece ? workpieceFrames_.find(KeyOf(workpiece)) : workpieceFrames_.end();
    return known == workpieceFrames_.end() ? defaultFrame_ : known->second;
  }

  // A polyline through its points, a B-spline through its control points,
  // circles, arcs and composite curves sampled.
  static PartGeometry::Line CurveLine(const cct_Instance* curve, const QMatrix4x4& frame) {
    PartGeometry::Line line;
    for (const QVector3D& at : CurvePoints(curve)) line.points.push_back(frame.map(at));
    // Numbers that can be drawn may still multiply beyond a float (a
    // line's parameter times its vector's magnitude).
    if (line.points.size() < 2 || !std::all_of(line.points.begin(), line.points.end(), DrawablePoint))
      line.points.clear();
    else line.instances.append(NameOf(curve));
    return line;
  }

  // The side of the square that stands for a depth plane, in mm.
  static constexpr float kDepthSquare = 10.f;

  void AddOutline(const std::vector<QVector3D>& outline, const QMatrix4x4& frame, QStringList instances) {
    PartGeometry::Line line;
    line.kind = PartGeometry::Line::kOutline;
    for (const QVector3D& at : outline) line.points.push_back(frame.map(at));
    if (!std::all_of(line.points.begin(), line.points.end(), DrawablePoint)) return;
    line.instances = std::move(instances);
    geometry_.lines.push_back(std::move(line));
  }

  const cct_FileScope& scope_;
  PartGeometry geometry_;
  std::map<std::string, QMatrix4x4> workpieceFrames_;
  QMatrix4x4 defaultFrame_;
  bool hasDefault_ = false;
};

}  // namespace

std::vector<QVector3D> BoxCorners(const QMatrix4x4& placement, const QVector3D& size) {
  std::vector<QVector3D> corners;
  for (int i = 0; i < 8; ++i)
    corners.push_back(placement.map(QVector3D(i & 1 ? size.x() : 0.f, i & 2 ? size.y() : 0.f, i & 4 ? size.z() : 0.f)));
  return corners;
}

void PartGeometry::Bounds(QVector3D& lower, QVector3D& upper) const {
  constexpr float kHuge = std::numeric_limits<float>::max();
  lower = QVector3D(kHuge, kHuge, kHuge);
  upper = -lower;
  bool any = false;
  auto take = [&](const QVector3D& p) {
    any = true;
    for (int k = 0; k < 3; ++k) {
      lower[k] = std::min(lower[k], p[k]);
      upper[k] = std::max(upper[k], p[k]);
    }
  };
  for (const Frame& f : frames) take(f.placement.map(QVector3D()));
  for (const Box& b : boxes)
    for (const QVector3D& c : BoxCorners(b.placement, b.size)) take(c);
  for (const Line& l : lines)
    for (const QVector3D& p : l.points) take(p);
  for (const Point& p : points) take(p.at);
  if (!any) lower = upper = QVector3D();
}

QVector3D PartGeometry::Lower() const {
  QVector3D lower, upper;
  Bounds(lower, upper);
  return lower;
}

QVector3D PartGeometry::Upper() const {
  QVector3D lower, upper;
  Bounds(lower, upper);
  return upper;
}

PartGeometry ExtractPartGeometry(const cct_FileScope* scope) {
  if (!scope) return {};
  return Extraction(*scope).Run();
}
