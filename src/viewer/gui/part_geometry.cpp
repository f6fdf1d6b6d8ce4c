// The part plot's geometry; see part_geometry.h.
#include "viewer/gui/part_geometry.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <unordered_set>

#include "runtime/aggregate.h"
#include "runtime/instance.h"
#include "runtime/scope.h"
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

const cct_Type* AttributeNamed(const cct_Instance* instance, const char* attribute) {
  if (!instance) return nullptr;
  for (int i = 0; i < instance->AttributeCount(); ++i) {
    const char* name = instance->AttributeName(i);
    if (name && !std::strcmp(name, attribute)) return instance->Attribute(i);
  }
  return nullptr;
}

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
    }

    // A toolpath of a workingstep runs in the frame of the workpiece whose
    // feature the workingstep machines; any other in the first workpiece's.
    std::map<std::string, QMatrix4x4> toolpathFrames;
    for (const cct_Instance* step : workingsteps) {
      const cct_Instance* feature = FirstReferenced(step, "its_feature");
      const cct_Instance* operation = FirstReferenced(step, "its_operation");
      if (!feature || !operation) continue;
      const QMatrix4x4 frame = WorkpieceFrame(FirstReferenced(feature, "its_workpiece"));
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
        line.toolpath = true;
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
      if (IsA(instance, "polyline") || IsA(instance, "b_spline_curve")) {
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

  // A polyline through its points, a B-spline through its control points.
  static PartGeometry::Line CurveLine(const cct_Instance* curve, const QMatrix4x4& frame) {
    PartGeometry::Line line;
    const char* attribute = IsA(curve, "polyline")         ? "points"
                            : IsA(curve, "b_spline_curve") ? "control_points_list"
                                                           : nullptr;
    if (!attribute) return line;
    for (const cct_Instance* point : Referenced(curve, attribute)) {
      QVector3D at;
      if (PointOf(point, &at)) line.points.push_back(frame.map(at));
    }
    line.instances.append(NameOf(curve));
    return line;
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
