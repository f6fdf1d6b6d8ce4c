// The panes around the document windows that tell about the active
// document: its findings (below), its statistics and its part plot (at the
// right), each a dock of the main window, hidden until its command of the
// "A&uswertung" menu shows it. They follow the active document window; the
// statistics and the plot are worked out only while they are shown.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class CDoc;
class CChildFrame;
class CFindingsPane;
class CStatisticsPane;
class CPartPlotView;
class MdiFrameWindow;
class QDockWidget;

struct PopupSpec;

enum : int {
  ID_VIEW_FINDINGS = 1201,
  ID_VIEW_STATISTICS = 1202,
  ID_VIEW_PART_PLOT = 1203,
  ID_PART_PLOT_SAVE_PNG = 1204,
};

// "A&uswertung", after the navigation menu.
const PopupSpec& AnalysisMenu();

class CAnalysisPanes : public QObject {
  Q_OBJECT
 public:
  explicit CAnalysisPanes(MdiFrameWindow* frame);

  bool HandlesCommand(int id) const;
  bool OnCommand(int id);

  // The names --panes takes for these: "findings", "statistics", "plot".
  static const QStringList& PaneNames();
  // Shows the pane of that name; false for an unknown name.
  bool ShowPane(const QString& name);

  QDockWidget* FindingsDock() const { return m_pFindingsDock; }
  QDockWidget* StatisticsDock() const { return m_pStatisticsDock; }
  QDockWidget* PlotDock() const { return m_pPlotDock; }
  CFindingsPane* Findings() const { return m_pFindings; }
  CStatisticsPane* Statistics() const { return m_pStatistics; }
  CPartPlotView* Plot() const { return m_pPlot; }

  // Asks for the PNG's name, then writes the plot into it.
  void SavePlotAsPng();

 signals:
  // A finding was activated: the instance (without '#') it is about. The
  // main window goes there as "Gehe zu" does.
  void instanceActivated(const QString& instance);

 private:
  // again: fill the panes even for the document they show, which a window
  // activated before its open ended has left empty.
  void FollowActiveWindow(bool again = false);
  void ShowDocument(CDoc* document, CChildFrame* frame, bool again = false);
  void Highlight(const QString& instance);
  void FillShownPanes();
  void Toggle(QDockWidget* dock);
  void Reveal(QDockWidget* dock);

  MdiFrameWindow* m_pFrame;
  QDockWidget* m_pFindingsDock;
  QDockWidget* m_pStatisticsDock;
  QDockWidget* m_pPlotDock;
  CFindingsPane* m_pFindings;
  CStatisticsPane* m_pStatistics;
  CPartPlotView* m_pPlot;
  QPointer<CDoc> m_pDocument;
  QPointer<CChildFrame> m_pChild;
  QMetaObject::Connection m_treeSelection;
  // What the shown panes were filled from; the statistics and the plot are
  // filled again when shown for another document.
  const CDoc* m_pStatisticsOf = nullptr;
  const CDoc* m_pPlotOf = nullptr;
};
