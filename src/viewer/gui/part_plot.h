// The part plot: the geometry of part_geometry.h seen from a camera that
// orbits (left button, arrow keys), pans (right or middle button, Shift
// with the arrow keys) and zooms (wheel, + and -) around the part; Home
// looks at the whole part again. The selected instance is drawn in orange.
//
// The picture is drawn on an OpenGL surface when the platform can make a
// context, and on a plain widget otherwise (Qt's offscreen platform without
// an X display has none); both draw the same projection, and the PNG is
// drawn into an image, so it never depends on either.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include "viewer/gui/part_geometry.h"

// Where the plot is looked at from. The view is orthographic: zoom scales
// it, and the part's bounding sphere fills the shorter side at zoom 1.
struct PlotCamera {
  float yaw = -35.f;    // degrees about the world's z axis
  float pitch = 30.f;   // degrees above the xy plane
  float zoom = 1.f;
  QVector3D center;     // the point in the middle of the picture
  float radius = 1.f;   // of the part's bounding sphere

  // Looks at the whole of geometry from the default direction.
  void Frame(const PartGeometry& geometry);
  // From world coordinates to the pixels of a picture of that size (x to
  // the right, y down); z grows towards the viewer.
  QMatrix4x4 Matrix(const QSize& size) const;
  void Orbit(float degreesRight, float degreesUp);
  // Moves the picture by pixels of a picture of that size.
  void Pan(const QSize& size, const QPointF& pixels);
  void Zoom(float factor);
};

// Draws geometry as camera sees it into a picture of that size.
void PaintPartPlot(QPainter& painter, const QSize& size, const PartGeometry& geometry, const PlotCamera& camera,
                   const QString& highlighted);

class CPartPlotView : public QWidget {
  Q_OBJECT
 public:
  explicit CPartPlotView(QWidget* parent = nullptr);

  // Shows geometry from the default direction.
  void SetGeometry(PartGeometry geometry);
  const PartGeometry& Geometry() const { return m_geometry; }
  // The instance (without '#') drawn highlighted; empty for none.
  void SetHighlighted(const QString& instance);
  const QString& Highlighted() const { return m_highlighted; }
  PlotCamera& Camera() { return m_camera; }

  // The picture as shown now, at size.
  QImage RenderImage(const QSize& size) const;
  bool SavePng(const QString& path) const;
  // Whether the picture is drawn on an OpenGL surface (known once shown).
  bool UsesOpenGL() const { return m_bOpenGL; }
  // Whether this process's platform can make an OpenGL context; asked once.
  static bool OpenGLAvailable();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  friend class PlotSurface;
  friend class PlotGLSurface;
  void PaintOn(QPainter& painter, const QSize& size) const;
  void Refresh();

  QWidget* m_pSurface = nullptr;
  bool m_bOpenGL = false;
  PartGeometry m_geometry;
  PlotCamera m_camera;
  QString m_highlighted;
  QPoint m_lastPos;
};
