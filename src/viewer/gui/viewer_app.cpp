// The viewer's application, main window and document windows.
#include "viewer/gui/viewer_app.h"

#include <QApplication>
#include <QImage>
#include <QMdiArea>
#include <QPixmap>
#include <QSplitter>
#include <QTimer>

#include "schema/schema.h"
#include "viewer/gui/analysis_panes.h"
#include "viewer/gui/doc.h"
#include "viewer/gui/error_view.h"
#include "viewer/gui/navigator.h"
#include "viewer/gui/tree_view.h"

const char* const kMainFrameTitle = "File viewer for ISO 14649-10,11,111 - Version February 2002 - Varnik Quenholt";
const char* const kDocTypeStrings = "\nQuibo\nQuibo\n\n\nQuibo.Document\nQuibo Document";

const MenuSpec& MainFrameMenu() {
  static const MenuSpec menu = {
      {"&Datei", {{"Ö&ffnen...\tStrg+O", ID_FILE_OPEN}, {nullptr, 0}, {"&Beenden", ID_APP_EXIT}}},
      {"&Ansicht", {{"&Symbolleiste", ID_VIEW_TOOLBAR}, {"S&tatusleiste", ID_VIEW_STATUS_BAR}}},
      {"&?", {{"&Info", ID_APP_ABOUT}}},
  };
  return menu;
}

const MenuSpec& DocTypeMenu() {
  static const MenuSpec menu = {
      {"&Datei",
       {{"Ö&ffnen...\tStrg+O", ID_FILE_OPEN},
        {"&Speichern...\tStrg+S", ID_FILE_SAVE},
        {"S&chliessen...\tStrg+C", ID_FILE_CLOSE},
        {nullptr, 0},
        {"&Beenden", ID_APP_EXIT}}},
      {"&Ansicht",
       {{"&Symbolleiste", ID_VIEW_TOOLBAR}, {"S&tatusleiste", ID_VIEW_STATUS_BAR}, {"Format", ID_VIEW_FORMAT}}},
      {"&?", {{"&Info", ID_APP_ABOUT}}},
  };
  return menu;
}

const MenuSpec& DocumentWindowMenu() {
  static const MenuSpec menu = [] {
    MenuSpec all = DocTypeMenu();
    all.push_back(NavigationMenu());
    all.push_back(AnalysisMenu());
    return all;
  }();
  return menu;
}

CMainFrame::CMainFrame() : m_pNavigator(new CNavigator(this)), m_pPanes(new CAnalysisPanes(this)) {
  // A finding leads to its instance the way "Gehe zu" does: into the
  // window's history, the details pane telling why when the tree lacks it.
  connect(m_pPanes, &CAnalysisPanes::instanceActivated, m_pNavigator, [this](const QString& instance) {
    m_pNavigator->GoTo(instance);
  });
}

// The document windows announce other active windows while they are hidden
// one by one after the menu bar is gone.
CMainFrame::~CMainFrame() {
  disconnect(MdiArea(), nullptr, m_pNavigator, nullptr);
  // The analysis panes follow the documents, which may go while the
  // window's panes are being destroyed.
  delete m_pPanes;
  m_pPanes = nullptr;
}

bool CMainFrame::HandlesCommand(int id) const {
  return m_pNavigator->HandlesCommand(id) || (m_pPanes && m_pPanes->HandlesCommand(id)) ||
         MdiFrameWindow::HandlesCommand(id);
}

bool CMainFrame::OnCommand(int id) {
  if (m_pNavigator->HandlesCommand(id)) return m_pNavigator->OnCommand(id);
  if (m_pPanes && m_pPanes->HandlesCommand(id)) return m_pPanes->OnCommand(id);
  return MdiFrameWindow::OnCommand(id);
}

bool CChildFrame::OnCreateClient(const QRect& client, CreateContext& context) {
  const QRect rect = client.normalized();
  m_wndSplitter = new QSplitter(Qt::Horizontal, this);
  m_wndSplitter->setObjectName(QStringLiteral("pane%1").arg(AFX_IDW_PANE_FIRST));
  m_wndSplitter->setChildrenCollapsible(false);
  m_pTreeView = dynamic_cast<CStpTreeView*>(CreateView(m_wndSplitter, context));
  if (!m_pTreeView) return false;
  m_pErrorView = new CErrorView(m_wndSplitter);
  AddView(m_pErrorView);
  m_wndSplitter->addWidget(m_pTreeView);
  m_wndSplitter->addWidget(m_pErrorView);
  // The tree takes a third of the width, the log the rest; dragging the bar
  // changes that for this window only.
  const int treeWidth = rect.width() / 3;
  m_wndSplitter->setSizes({treeWidth, rect.width() - treeWidth});
  m_wndSplitter->setStretchFactor(0, 1);
  m_wndSplitter->setStretchFactor(1, 2);
  setWidget(m_wndSplitter);
  connect(m_pTreeView, &CStpTreeView::instanceSelected, this, &CChildFrame::instanceSelected);
  return true;
}

bool CChildFrame::ShowInstance(const QString& name) { return m_pTreeView && m_pTreeView->ShowInstance(name); }

QString CChildFrame::SelectedInstance() const {
  return m_pTreeView ? m_pTreeView->CurrentInstanceName() : QString();
}

CViewerApp::CViewerApp() = default;

CViewerApp::~CViewerApp() { CloseAllDocuments(); }

// The registries are the process's: one process may make several
// application objects, one after the other.
void FillSchemaRegistries() {
  static const bool filled = [] {
    RegisterTypes();
    RegisterEntities();
    return true;
  }();
  (void)filled;
}

bool CViewerApp::InitInstance(const QStringList&) {
  LoadStdProfileSettings(5);

  auto* mainFrame = new CMainFrame;
  if (!mainFrame->LoadFrame(MainFrameMenu(), QString::fromUtf8(kMainFrameTitle))) {
    delete mainFrame;
    return false;
  }
  SetMainWindow(mainFrame);
  mainFrame->resize(1024, 700);
  mainFrame->show();
  mainFrame->repaint();
  mainFrame->DragAcceptFiles();

  // The command line opens nothing by itself: a bare file name is ignored,
  // and no empty document is made.

  AddDocTemplate(new DocTemplate(
      IDR_DOCTYPE, QString::fromUtf8(kDocTypeStrings), [] { return new CDoc; }, [] { return new CChildFrame; },
      [](QWidget* parent) { return new CStpTreeView(parent); }));
  mainFrame->SetTemplateMenu(IDR_DOCTYPE, DocumentWindowMenu());

  FillSchemaRegistries();
  return true;
}

Document* CViewerApp::OpenDocumentFile(const QString& path) {
  auto* main = qobject_cast<CMainFrame*>(MainWindow());
  if (main && !IsOpening()) main->Navigator()->ShowPanesForNewWindow();
  Document* document = DocApplication::OpenDocumentFile(path);
  if (main) main->Navigator()->FrameChanged();
  return document;
}

bool CViewerApp::SaveScreenshot(const QString& path) {
  MdiFrameWindow* frame = MainWindow();
  if (!frame) return false;
  // Lays out and paints what is pending so the picture shows the windows as
  // they stand.
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
  const QPixmap picture = frame->grab();
  return !picture.isNull() && picture.save(path, "PNG");
}

int CViewerApp::RunOptions(const ViewerOptions& options) {
  const bool batch = !options.screenshot.isEmpty();
  SetBatchMode(batch);
  auto* main = qobject_cast<CMainFrame*>(MainWindow());
  // Before the opens: the windows are made in the room the panes leave.
  if (main && !options.panes.isEmpty())
    main->Navigator()->WantPanes(options.panes.contains(QStringLiteral("details")),
                                 options.panes.contains(QStringLiteral("references")),
                                 options.panes.contains(QStringLiteral("search")));
  bool allOpened = true;
  for (const QString& file : options.open)
    if (!OpenDocumentFile(file)) {
      allOpened = false;
      if (batch) ReportMessage(QStringLiteral("could not open \"%1\"").arg(file));
    }
  if (main)
    for (const QString& pane : CAnalysisPanes::PaneNames())
      if (options.panes.contains(pane)) main->Panes()->ShowPane(pane);
  if (main && !options.select.isEmpty() && !main->Navigator()->GoTo(options.select) && batch)
    ReportMessage(QStringLiteral("could not show #%1").arg(InstanceNameInInput(options.select)));
  if (main && !options.search.isEmpty()) main->Navigator()->SearchFor(options.search);
  if (!batch) return -1;
  if (!SaveScreenshot(options.screenshot)) {
    ReportMessage(QStringLiteral("could not write \"%1\"").arg(options.screenshot));
    return 1;
  }
  return allOpened ? 0 : 1;
}
