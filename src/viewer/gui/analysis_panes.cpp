// The analysis panes; see analysis_panes.h.
#include "viewer/gui/analysis_panes.h"

#include <QDir>
#include <QDockWidget>
#include <QFileDialog>
#include <QFileInfo>
#include <QMdiArea>
#include <QTimer>

#include "part21/step_file.h"
#include "viewer/gui/doc.h"
#include "viewer/gui/findings_pane.h"
#include "viewer/gui/navigator.h"
#include "viewer/gui/part_plot.h"
#include "viewer/gui/statistics_pane.h"
#include "viewer/gui/viewer_app.h"

// Keeps three docks in step with one document and turns menu commands into showing, hiding and
// saving. Window activation and the end of an open lead through FollowActiveWindow to
// ShowDocument, which remembers document and window, hands over the findings unless a file is
// being opened, and marks the other two panes as stale. FillShownPanes then fills whichever of
// those two is visible, and runs again when one of their docks appears. Selections in the active
// window's tree reach the findings and the plot through Highlight.
const PopupSpec& AnalysisMenu() {
  // Bound like the navigation menu's items, to keys that neither it nor
  // any pane uses.
  static const PopupSpec menu = {
      "A&uswertung",
      {{"&Meldungen\tStrg+Umschalt+M", ID_VIEW_FINDINGS, "Ctrl+Shift+M"},
       {"&Statistik\tStrg+Umschalt+T", ID_VIEW_STATISTICS, "Ctrl+Shift+T"},
       {"&Werkstück\tStrg+Umschalt+W", ID_VIEW_PART_PLOT, "Ctrl+Shift+W"},
       {nullptr, 0},
       {"Als &PNG speichern...\tStrg+Umschalt+P", ID_PART_PLOT_SAVE_PNG, "Ctrl+Shift+P"}}};
  return menu;
}

CAnalysisPanes::CAnalysisPanes(MdiFrameWindow* frame) : QObject(frame), m_pFrame(frame) {
  m_pFindings = new CFindingsPane;
  m_pStatistics = new CStatisticsPane;
  m_pPlot = new CPartPlotView;
  m_pFindingsDock = AddHiddenDock(frame, QStringLiteral("Meldungen"), QStringLiteral("findingsPane"), m_pFindings,
                                  Qt::BottomDockWidgetArea);
  m_pStatisticsDock = AddHiddenDock(frame, QStringLiteral("Statistik"), QStringLiteral("statisticsPane"),
                                    m_pStatistics);
  m_pPlotDock = AddHiddenDock(frame, QString::fromUtf8("Werkstück"), QStringLiteral("partPlotPane"), m_pPlot);
  connect(m_pFindings, &CFindingsPane::instanceActivated, this, &CAnalysisPanes::instanceActivated);
  connect(frame->MdiArea(), &QMdiArea::subWindowActivated, this, [this]() { FollowActiveWindow(); });
  // A window may become active before its document is open; the open's end
  // is told again.
  if (DocApplication* app = DocApplication::Instance())
    connect(app, &DocApplication::documentOpened, this, [this]() { FollowActiveWindow(true); });
  // The findings dock is left out because ShowDocument sets its findings whether it is visible or
  // not. The other two may have been skipped while hidden, so becoming visible must fill them. Qt
  // sends this signal also when a dock's tab is selected.
  for (QDockWidget* dock : {m_pStatisticsDock, m_pPlotDock})
    connect(dock, &QDockWidget::visibilityChanged, this, [this](bool visible) {
      if (visible) FillShownPanes();
    });
}

const QStringList& CAnalysisPanes::PaneNames() {
  static const QStringList names = {QStringLiteral("findings"), QStringLiteral("statistics"), QStringLiteral("plot")};
  return names;
}

// A name's place in PaneNames is its index into docks, so both must keep the same order:
// "statistics" is at 1 and picks m_pStatisticsDock. Unlike Toggle, this neither hides a pane
// already shown nor moves the focus into it.
bool CAnalysisPanes::ShowPane(const QString& name) {
  QDockWidget* docks[] = {m_pFindingsDock, m_pStatisticsDock, m_pPlotDock};
  const qsizetype i = PaneNames().indexOf(name);
  if (i < 0) return false;
  Reveal(docks[i]);
  return true;
}

bool CAnalysisPanes::HandlesCommand(int id) const {
  switch (id) {
    case ID_VIEW_FINDINGS:
    case ID_VIEW_STATISTICS:
    case ID_VIEW_PART_PLOT:
      return true;
    // Saving needs the plot's dock to be visible; the three commands above also bring up a hidden
    // dock, so they are handled at any time.
    case ID_PART_PLOT_SAVE_PNG:
      return m_pPlotDock->isVisible();
    default:
      return false;
  }
}

bool CAnalysisPanes::OnCommand(int id) {
  switch (id) {
    case ID_VIEW_FINDINGS:
      Toggle(m_pFindingsDock);
      return true;
    case ID_VIEW_STATISTICS:
      Toggle(m_pStatisticsDock);
      return true;
    case ID_VIEW_PART_PLOT:
      Toggle(m_pPlotDock);
      return true;
    case ID_PART_PLOT_SAVE_PNG:
      SavePlotAsPng();
      return true;
    default:
      return false;
  }
}

void CAnalysisPanes::Toggle(QDockWidget* dock) {
  if (dock->isVisible()) {
    dock->hide();
    return;
  }
  Reveal(dock);
  if (QWidget* content = dock->widget()) content->setFocus();
}

void CAnalysisPanes::Reveal(QDockWidget* dock) {
  dock->show();
  dock->raise();
  // A pane shown for the first time gets room to be read in: two fifths
  // of the width at the side, a third of the height below.
  if (!dock->property("sized").toBool()) {
    // A dynamic property that was never set reads as false, so this runs once per dock and leaves
    // later resizing by the user alone. In a frame 1500 wide and 900 high, a side dock is given
    // 1500 * 2 / 5 = 600 and the bottom one 900 / 3 = 300.
    dock->setProperty("sized", true);
    if (m_pFrame->dockWidgetArea(dock) == Qt::BottomDockWidgetArea)
      m_pFrame->resizeDocks({dock}, {m_pFrame->height() / 3}, Qt::Vertical);
    else
      m_pFrame->resizeDocks({dock}, {m_pFrame->width() * 2 / 5}, Qt::Horizontal);
  }
  FillShownPanes();
}

void CAnalysisPanes::SavePlotAsPng() {
  QString suggested = QStringLiteral("werkstueck.png");
  // The ending is appended, not exchanged: a path ending in part.stp suggests part.stp.png.
  if (m_pDocument) suggested = m_pDocument->GetPathName() + QStringLiteral(".png");
  QFileDialog dialog(m_pFrame, QStringLiteral("Als PNG speichern"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter(QStringLiteral("PNG (*.png)"));
  dialog.setDefaultSuffix(QStringLiteral("png"));
  dialog.selectFile(suggested);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const QString path = dialog.selectedFiles().first();
  if (!m_pPlot->SavePng(path))
    if (DocApplication* app = DocApplication::Instance())
      app->ReportMessage(
          QStringLiteral("Das Bild \"%1\" konnte nicht geschrieben werden.").arg(QDir::toNativeSeparators(path)));
}

void CAnalysisPanes::FollowActiveWindow(bool again) {
  auto* child = qobject_cast<CChildFrame*>(m_pFrame->GetActiveFrame());
  // No active window, or a document of another class, gives null here, and the panes are then
  // emptied.
  ShowDocument(child ? dynamic_cast<CDoc*>(child->GetActiveDocument()) : nullptr, child, again);
}

void CAnalysisPanes::ShowDocument(CDoc* document, CChildFrame* child, bool again) {
  if (document == m_pDocument && child == m_pChild && !again) return;
  // Without this, the end of a document shown earlier would still run the handler below and clear
  // the panes of its successor.
  if (m_pDocument) disconnect(m_pDocument, &QObject::destroyed, this, nullptr);
  m_pDocument = document;
  m_pChild = child;
  // The last window's document may go while its window is still the
  // active one.
  if (document)
    connect(document, &QObject::destroyed, this, [this]() {
      ShowDocument(nullptr, nullptr);
      // The document is still being destroyed at this point and the active window may yet hand it
      // out, so the window is asked only once control is back in the event loop.
      QTimer::singleShot(0, this, [this]() { FollowActiveWindow(); });
    });
  // Forgetting both sources makes FillShownPanes work again even for the same document, as after
  // its open has ended.
  m_pStatisticsOf = m_pPlotOf = nullptr;
  // While a file is opened, its thread owns the runtime and the document
  // being filled; the panes wait for the open's end, which is told.
  if (CDoc::IsOpening()) document = nullptr;
  m_pFindings->Model()->SetFindings(document ? document->Findings() : nullptr);
  Highlight({});
  FillShownPanes();
  // Only the active window's tree may drive the highlight; a connection left over would let a
  // background window change it.
  disconnect(m_treeSelection);
  if (!child) return;
  m_treeSelection = connect(child, &CChildFrame::instanceSelected, this, &CAnalysisPanes::Highlight);
  // The signal tells only of later changes, so the selection that stands now is fetched once,
  // after the panes have their new contents.
  Highlight(child->SelectedInstance());
}

void CAnalysisPanes::Highlight(const QString& instance) {
  m_pFindings->Model()->SetHighlighted(instance);
  m_pPlot->SetHighlighted(instance);
}

void CAnalysisPanes::FillShownPanes() {
  if (CDoc::IsOpening()) return;
  const CDoc* document = m_pDocument;
  // Filled from A and asked for A, the pane is left alone; asked for B, it is filled anew. A null
  // source means both "not filled yet" and "no document", so without a document it is emptied each
  // time.
  if (m_pStatisticsDock->isVisible() && (m_pStatisticsOf != document || !document)) {
    m_pStatisticsOf = document;
    m_pStatistics->Model()->SetCounts(document && document->m_pReader
                                          ? CountEntities(*document->m_pReader, *document->Findings())
                                          : std::vector<EntityCount>());
  }
  if (m_pPlotDock->isVisible() && (m_pPlotOf != document || !document)) {
    m_pPlotOf = document;
    m_pPlot->SetGeometry(ExtractPartGeometry(document ? document->m_pFileScope : nullptr));
  }
}
