// The viewer's application, its main window and its document windows: the
// start-up, the two menus, the document template, and the split of each
// document window into the tree (left third) and the log (the rest).
#pragma once

#include <QStringList>

#include "viewer/gui/docview.h"

class QSplitter;
class CStpTreeView;
class CErrorView;

// Resource identifiers and texts.
enum : int {
  IDR_MAINFRAME = 1000,
  IDR_DOCTYPE = 1010,
  ID_VIEW_FORMAT = 1011,
  IDD_APPEARANCE = 1100,
  IDC_FONTSIZE = 1101,
  IDC_ITEMHEIGHT = 1102,
  AFX_IDW_PANE_FIRST = 59648,
};
extern const char* const kMainFrameTitle;   // string 1000
extern const char* const kDocTypeStrings;   // string 1010
const MenuSpec& MainFrameMenu();            // menu 1000
const MenuSpec& DocTypeMenu();              // menu 1010
// Menu 1010 and after it the navigation and the analysis menus: what a
// document window shows.
const MenuSpec& DocumentWindowMenu();

// Fills the schema's type and entity registries, once per process however
// often it is called.
void FillSchemaRegistries();

class CAnalysisPanes;
class CNavigator;

class CMainFrame : public MdiFrameWindow {
  Q_OBJECT
 public:
  CMainFrame();
  ~CMainFrame() override;
  // The navigation menu's commands and panes.
  CNavigator* Navigator() const { return m_pNavigator; }
  // The analysis menu's commands and panes.
  CAnalysisPanes* Panes() const { return m_pPanes; }
  bool HandlesCommand(int id) const override;
  bool OnCommand(int id) override;

 private:
  CNavigator* m_pNavigator;
  CAnalysisPanes* m_pPanes;
};

class CChildFrame : public MdiChildWindow {
  Q_OBJECT
 public:
  bool OnCreateClient(const QRect& client, CreateContext& context) override;

  QSplitter* Splitter() const { return m_wndSplitter; }
  CStpTreeView* TreeView() const { return m_pTreeView; }
  CErrorView* ErrorView() const { return m_pErrorView; }
  // The instance of the tree's current node, empty when there is none.
  QString SelectedInstance() const;

 public slots:
  // Shows instance name ("12" or "#12") in the window's tree: its first
  // node selected, the way to it expanded. False when the tree does not
  // show such an instance.
  bool ShowInstance(const QString& name);

 signals:
  // The tree's current node moved, to a node of instance name (empty: of
  // none).
  void instanceSelected(const QString& name);

 private:
  QSplitter* m_wndSplitter = nullptr;
  CStpTreeView* m_pTreeView = nullptr;
  CErrorView* m_pErrorView = nullptr;
};

// What the command line asks for beyond the start-up itself.
struct ViewerOptions {
  QStringList open;      // --open FILE...
  QString screenshot;    // --screenshot PNG
  QString select;        // --select ID: shown in the last window opened
  QString search;        // --search TEXT: searched in the last window opened
  QStringList panes;     // --panes NAME,...: details, references, search,
                         // findings, statistics, plot
};

class CViewerApp : public DocApplication {
  Q_OBJECT
 public:
  CViewerApp();
  ~CViewerApp() override;

  // arguments are the program's arguments without the program; a bare file
  // among them is not opened.
  bool InitInstance(const QStringList& arguments) override;
  // Opens the files of --open; with --screenshot also writes the main window
  // into the PNG. The exit status the program should end with, or -1 to run
  // the event loop.
  int RunOptions(const ViewerOptions& options);
  // The panes beside the document windows make room before a window comes.
  Document* OpenDocumentFile(const QString& path) override;

  // Writes what the main window shows into a PNG; false when it cannot.
  bool SaveScreenshot(const QString& path);
};
