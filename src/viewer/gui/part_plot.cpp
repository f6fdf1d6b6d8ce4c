// The part plot; see part_plot.h.
#include "viewer/gui/part_plot.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace {

// The pens and the legend both take this colour, so a change here keeps the picture and its key in
// step.
const QColor kHighlight(255, 140, 0);

// Each rotate call multiplies on the right, so a point is first turned by yaw about the world's z
// and then tilted about the screen's x. With pitch 90 the tilt is zero and the view looks straight
// down on x and y; with pitch 0 the tilt is -90 degrees and the world's z points up the screen.
QMatrix4x4 Rotation(float yaw, float pitch) {
  QMatrix4x4 r;
  r.rotate(pitch - 90.f, 1, 0, 0);
  r.rotate(yaw, 0, 0, 1);
  return r;
}

// Dropping z makes this a parallel projection without depth: what is drawn later covers what was
// drawn earlier, whichever is nearer.
QPointF At(const QMatrix4x4& m, const QVector3D& p) {
  const QVector3D q = m.map(p);
  return {q.x(), q.y()};
}

}  // namespace

// ------------------------------------------------------------ the camera

void PlotCamera::Frame(const PartGeometry& geometry) {
  const QVector3D lower = geometry.Lower(), upper = geometry.Upper();
  center = (lower + upper) / 2;
  // Half the diagonal is the radius of a sphere around the box, so no orbit turns the part out of
  // the picture. A box of 100 x 100 x 50 has the diagonal 150 and the radius 75. The floor keeps
  // Matrix and Pan from dividing by zero when the geometry is a single point or empty.
  radius = std::max((upper - lower).length() / 2, 1e-3f);
  zoom = 1.f;
  yaw = -35.f;
  pitch = 30.f;
}

// Maps world coordinates to widget pixels. At zoom 1 the framed sphere fills 90 % of the shorter
// side: 800 x 600 pixels and radius 75 give 0.9 * 600 / 2 / 75 = 3.6 pixels per unit.
QMatrix4x4 PlotCamera::Matrix(const QSize& size) const {
  // A margin keeps the triads and labels at the edge inside the picture.
  const float scale = 0.9f * float(std::min(size.width(), size.height())) / 2 / radius * zoom;
  // The calls apply to a point from the last to the first: centre to the origin, rotate, scale,
  // move to the middle of the widget. The y scale is negative because widget y grows downwards.
  QMatrix4x4 m;
  m.translate(float(size.width()) / 2, float(size.height()) / 2);
  m.scale(scale, -scale, scale);
  m *= Rotation(yaw, pitch);
  m.translate(-center);
  return m;
}

void PlotCamera::Orbit(float degreesRight, float degreesUp) {
  // fmod keeps the sign, so yaw stays between -360 and 360 and loses no precision over many turns:
  // -35 - 330 becomes -5.
  yaw = std::fmod(yaw + degreesRight, 360.f);
  // The limits are the views straight from below and straight from above; going past them would
  // turn the part upside down.
  pitch = std::clamp(pitch + degreesUp, -90.f, 90.f);
}

// Moves the centre against the drag so that the picture follows the pointer. The scale must be the
// one Matrix uses, or the two drift apart: at 3.6 pixels per unit, 36 pixels are 10 units. An
// empty size gives scale 0 and leaves the camera alone.
void PlotCamera::Pan(const QSize& size, const QPointF& pixels) {
  const float scale = 0.9f * float(std::min(size.width(), size.height())) / 2 / radius * zoom;
  if (scale <= 0) return;
  const QVector3D inView(float(pixels.x()) / scale, -float(pixels.y()) / scale, 0);
  // The transpose of a pure rotation is its inverse, which takes the shift from view axes back to
  // world axes.
  center -= Rotation(yaw, pitch).transposed().map(inView);
}

// The lower limit also keeps zoom above zero, which PaintPartPlot needs when it divides by it.
void PlotCamera::Zoom(float factor) { zoom = std::clamp(zoom * factor, 1e-3f, 1e4f); }

// ------------------------------------------------------------ the picture

// By PartGeometry::Line::Kind.
const QColor kLineColors[] = {QColor(20, 130, 60), QColor(30, 90, 200), QColor(150, 60, 170)};

// Draws in a fixed order, boxes, lines, triads, points, then legend and extent, and this order
// alone settles what lies on top.
void PaintPartPlot(QPainter& painter, const QSize& size, const PartGeometry& geometry, const PlotCamera& camera,
                   const QString& highlighted) {
  painter.fillRect(QRect(QPoint(), size), Qt::white);
  painter.setRenderHint(QPainter::Antialiasing);
  if (geometry.IsEmpty()) {
    painter.setPen(Qt::darkGray);
    painter.drawText(QRect(QPoint(), size), Qt::AlignCenter, QStringLiteral("Die Datei legt keine Geometrie fest."));
    return;
  }
  const QMatrix4x4 m = camera.Matrix(size);
  auto pen = [&](const QStringList& instances, const QColor& color, qreal width) {
    // An empty name means that nothing is selected. An item lights up when any of its instances
    // bears the name, so selecting a workpiece also lights its block.
    const bool lit = !highlighted.isEmpty() && instances.contains(highlighted);
    QPen p(lit ? kHighlight : color, lit ? width + 2 : width);
    p.setCosmetic(true);
    return p;
  };

  // Bits 0, 1 and 2 of a corner's number from BoxCorners choose x, y and z, so an edge joins two
  // numbers that differ in one bit: 4 and 6 differ in bit 1, an edge along y. The table follows
  // that numbering.
  static const int kEdges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                    {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
  for (const PartGeometry::Box& box : geometry.boxes) {
    const std::vector<QVector3D> c = BoxCorners(box.placement, box.size);
    painter.setPen(pen(box.instances, QColor(90, 110, 140), 1.5));
    for (const auto& e : kEdges) painter.drawLine(At(m, c[e[0]]), At(m, c[e[1]]));
  }
  // The selected lines last, so that a toolpath among the many of a pocket
  // is not drawn over by its neighbours.
  for (const bool lit : {false, true})
    for (const PartGeometry::Line& line : geometry.lines) {
      if (lit != (!highlighted.isEmpty() && line.instances.contains(highlighted))) continue;
      // The kind is the index into kLineColors, so the enum and the table must keep the same
      // order.
      painter.setPen(pen(line.instances, kLineColors[line.kind], 1.2));
      // A line must have at least one point here; the extraction stores none with fewer than two.
      QPainterPath path(At(m, line.points.front()));
      for (size_t i = 1; i < line.points.size(); ++i) path.lineTo(At(m, line.points[i]));
      painter.drawPath(path);
    }
  // Triads of one length on screen, longer for setups.
  const float unit = camera.radius / camera.zoom;
  for (const PartGeometry::Frame& frame : geometry.frames) {
    // Radius and zoom cancel against the scale in Matrix. With a shorter side of 600 pixels, a
    // setup's axis seen square on is 0.14 * 0.9 * 300 = 37.8 pixels long and a feature's 21.6, at
    // any zoom.
    const float length = unit * (frame.role == PartGeometry::Frame::kFeature ? 0.08f : 0.14f);
    const QVector3D o = frame.placement.map(QVector3D());
    const QColor axes[3] = {QColor(200, 40, 40), QColor(40, 160, 40), QColor(40, 40, 200)};
    for (int k = 0; k < 3; ++k) {
      QVector3D tip;
      tip[k] = length;
      painter.setPen(pen(frame.instances, axes[k], frame.role == PartGeometry::Frame::kFeature ? 1.5 : 2.5));
      painter.drawLine(At(m, o), At(m, frame.placement.map(tip)));
    }
  }
  for (const PartGeometry::Point& point : geometry.points) {
    painter.setPen(pen(point.instances, Qt::black, 1));
    // The fill is taken from the pen just set, so a selected point is filled in the highlight
    // colour too.
    painter.setBrush(painter.pen().color());
    painter.drawEllipse(At(m, point.at), 2.5, 2.5);
  }
  painter.setBrush(Qt::NoBrush);

  // What the colours mean.
  const struct {
    QColor color;
    const char* text;
  } legend[] = {{QColor(90, 110, 140), "Rohteil"},
                {kLineColors[PartGeometry::Line::kToolpath], "Werkzeugweg"},
                {kLineColors[PartGeometry::Line::kCurve], "Kurve"},
                {kLineColors[PartGeometry::Line::kOutline], "Formelement: Umriss, Tiefe"},
                {QColor(200, 40, 40), "Lage (x rot, y grün, z blau)"},
                {kHighlight, "Auswahl"}};
  const int h = painter.fontMetrics().height();
  int y = 6;
  for (const auto& entry : legend) {
    painter.fillRect(QRect(8, y + h / 4, 12, h / 2), entry.color);
    painter.setPen(Qt::black);
    painter.drawText(QPoint(26, y + painter.fontMetrics().ascent()), QString::fromUtf8(entry.text));
    y += h + 2;
  }
  const QVector3D lower = geometry.Lower(), upper = geometry.Upper();
  painter.setPen(Qt::darkGray);
  painter.drawText(QRect(QPoint(8, 0), size - QSize(16, 6)), Qt::AlignBottom | Qt::AlignLeft,
                   QStringLiteral("x %1 … %2   y %3 … %4   z %5 … %6")
                       .arg(lower.x(), 0, 'g', 6)
                       .arg(upper.x(), 0, 'g', 6)
                       .arg(lower.y(), 0, 'g', 6)
                       .arg(upper.y(), 0, 'g', 6)
                       .arg(lower.z(), 0, 'g', 6)
                       .arg(upper.z(), 0, 'g', 6));
}

// ------------------------------------------------------------ the surfaces

class PlotSurface : public QWidget {
 public:
  explicit PlotSurface(CPartPlotView* plot) : QWidget(plot), m_plot(plot) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    m_plot->PaintOn(painter, size());
  }

 private:
  CPartPlotView* m_plot;
};

// Paints the same picture through the same PaintOn, but on an OpenGL widget, where paintGL runs
// with the context already current.
class PlotGLSurface : public QOpenGLWidget {
 public:
  explicit PlotGLSurface(CPartPlotView* plot) : QOpenGLWidget(plot), m_plot(plot) {}

 protected:
  void paintGL() override {
    QPainter painter(this);
    m_plot->PaintOn(painter, size());
  }

 private:
  CPartPlotView* m_plot;
};

// Tries a real context on an offscreen surface, since creating one does not prove that it can be
// made current. The static keeps the first answer for the life of the process. Qt wants this
// called on the GUI thread with the application object in place.
bool CPartPlotView::OpenGLAvailable() {
  static const bool available = [] {
    QOpenGLContext context;
    if (!context.create()) return false;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface)) return false;
    context.doneCurrent();
    return true;
  }();
  return available;
}

CPartPlotView::CPartPlotView(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  setMinimumSize(200, 160);
}

void CPartPlotView::showEvent(QShowEvent* event) {
  // The surface, and with it the question whether OpenGL can be had, waits
  // until the plot is first shown: a viewer that never shows it makes no
  // OpenGL context.
  if (!m_pSurface) {
    m_bOpenGL = OpenGLAvailable();
    if (m_bOpenGL)
      m_pSurface = new PlotGLSurface(this);
    else
      m_pSurface = new PlotSurface(this);
    m_pSurface->setObjectName(QStringLiteral("plotSurface"));
    m_pSurface->setFocusPolicy(Qt::StrongFocus);
    // The surface receives the mouse, wheel and key events; the filter hands them to this view,
    // which owns the camera.
    m_pSurface->installEventFilter(this);
    layout()->addWidget(m_pSurface);
    // Focus given to the view goes to the surface, where eventFilter sees the keys.
    setFocusProxy(m_pSurface);
  }
  QWidget::showEvent(event);
}

// New geometry resets the camera, so the user's orbit, pan and zoom are lost; the highlighted name
// stays.
void CPartPlotView::SetGeometry(PartGeometry geometry) {
  m_geometry = std::move(geometry);
  m_camera.Frame(m_geometry);
  Refresh();
}

void CPartPlotView::SetHighlighted(const QString& instance) {
  if (instance == m_highlighted) return;
  m_highlighted = instance;
  Refresh();
}

// Before the first show there is no surface and nothing to repaint; the state waits in the members
// for the first paint.
void CPartPlotView::Refresh() {
  if (m_pSurface) m_pSurface->update();
}

void CPartPlotView::PaintOn(QPainter& painter, const QSize& size) const {
  PaintPartPlot(painter, size, m_geometry, m_camera, m_highlighted);
}

// Needs no surface, so it works on a plot never shown. The new image's pixels are uninitialised
// until PaintPartPlot fills the background.
QImage CPartPlotView::RenderImage(const QSize& size) const {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  PaintOn(painter, size);
  return image;
}

// Uses the surface's size, or 800 x 600 while there is none or it is empty. Returns false when the
// file cannot be written.
bool CPartPlotView::SavePng(const QString& path) const {
  const QSize size = !m_pSurface || m_pSurface->size().isEmpty() ? QSize(800, 600) : m_pSurface->size();
  return RenderImage(size).save(path, "PNG");
}

// Returning true ends the event here; false lets the surface have it.
bool CPartPlotView::eventFilter(QObject* watched, QEvent* event) {
  if (!m_pSurface || watched != m_pSurface) return QWidget::eventFilter(watched, event);
  const QSize size = m_pSurface->size();
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      m_lastPos = static_cast<QMouseEvent*>(event)->position().toPoint();
      return true;
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      const QPoint pos = mouse->position().toPoint();
      const QPoint delta = pos - m_lastPos;
      // Stored before the buttons are looked at, so that the next delta starts from this position.
      m_lastPos = pos;
      if (mouse->buttons() & Qt::LeftButton)
        m_camera.Orbit(delta.x() * 0.5f, delta.y() * 0.5f);
      else if (mouse->buttons() & (Qt::RightButton | Qt::MiddleButton))
        m_camera.Pan(size, delta);
      else
        return false;
      Refresh();
      return true;
    }
    case QEvent::Wheel: {
      const int steps = static_cast<QWheelEvent*>(event)->angleDelta().y();
      if (steps == 0) return false;
      // A usual wheel notch reports 120 and zooms by 1.2; a fine wheel reporting 60 zooms by the
      // square root of that, so two halves make one notch.
      m_camera.Zoom(std::pow(1.2f, float(steps) / 120.f));
      Refresh();
      return true;
    }
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(event);
      const bool pan = key->modifiers() & Qt::ShiftModifier;
      const float step = 10.f;
      switch (key->key()) {
        case Qt::Key_Left:
          pan ? m_camera.Pan(size, QPointF(-20, 0)) : m_camera.Orbit(-step, 0);
          break;
        case Qt::Key_Right:
          pan ? m_camera.Pan(size, QPointF(20, 0)) : m_camera.Orbit(step, 0);
          break;
        case Qt::Key_Up:
          pan ? m_camera.Pan(size, QPointF(0, -20)) : m_camera.Orbit(0, step);
          break;
        case Qt::Key_Down:
          pan ? m_camera.Pan(size, QPointF(0, 20)) : m_camera.Orbit(0, -step);
          break;
        case Qt::Key_Plus:
          // 1.25 and 0.8 are reciprocal, so Plus and Minus undo each other within the zoom limits.
          m_camera.Zoom(1.25f);
          break;
        case Qt::Key_Minus:
          m_camera.Zoom(0.8f);
          break;
        case Qt::Key_Home:
          m_camera.Frame(m_geometry);
          break;
        default:
          return false;
      }
      Refresh();
      return true;
    }
    default:
      return false;
  }
}
