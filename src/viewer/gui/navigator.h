// The "&Navigation" menu after the file, view and help menus, and the panes it works
// with, docked in the main window beside the document windows: the details
// of the instance selected in the active window's tree, the instances that
// refer to it, the search; go to #id; back and forward through the
// instances shown in each window.
#pragma once

#include <QObject>
#include <QPointer>
#include <map>

#include "viewer/gui/docview.h"
#include "viewer/gui/nav_panes.h"

class QDockWidget;
class QMainWindow;
class CChildFrame;
class CMainFrame;

enum : int {
  ID_NAV_GOTO = 1301,
  ID_NAV_BACK = 1302,
  ID_NAV_FORWARD = 1303,
  ID_NAV_FIRST_OCCURRENCE = 1304,
  ID_NAV_SEARCH = 1305,
  ID_NAV_REFERENCES = 1306,
  ID_VIEW_DETAILS_PANE = 1311,
  ID_VIEW_REFERENCES_PANE = 1312,
  ID_VIEW_SEARCH_PANE = 1313,
};

// The menu, with the keys each item is bound to.
const PopupSpec& NavigationMenu();

// Panes start hidden: they show only once a document window asks for them.
QDockWidget* AddHiddenDock(QMainWindow* window, const QString& title, const QString& name, QWidget* pane,
                           Qt::DockWidgetArea area = Qt::RightDockWidgetArea);

class CNavigator : public QObject, public CommandTarget {
  Q_OBJECT
 public:
  explicit CNavigator(CMainFrame* mainFrame);
  ~CNavigator() override;

  bool HandlesCommand(int id) const override;
  bool OnCommand(int id) override;

  // Follows the main window's active document window.
  void FrameChanged();
  // Shows the panes wanted with a document window before one is made, so
  // that the new window is sized to the room they leave; FrameChanged
  // hides them again when no window comes.
  void ShowPanesForNewWindow();
  // Shows the instance that text names ("12", "#12") in the active window;
  // false, with the reason in the details pane, when it cannot.
  bool GoTo(const QString& text);
  bool Back();
  bool Forward();
  // Which panes stand beside the document windows from now on.
  void WantPanes(bool details, bool references, bool search);
  // The go to dialog, then GoTo.
  void OnGoTo();

  CDetailsPane* Details() const { return m_pDetails; }
  CReferencesPane* References() const { return m_pReferences; }
  CSearchPane* Search() const { return m_pSearch; }
  // Searches the active window's file for text and shows the hits in the
  // search pane.
  void SearchFor(const QString& text);
  QDockWidget* DetailsDock() const { return m_docks[kDetails]; }
  QDockWidget* ReferencesDock() const { return m_docks[kReferences]; }
  QDockWidget* SearchDock() const { return m_docks[kSearch]; }
  // The active window's history; null without one.
  const NavigationHistory* History() const;

 private:
  enum Pane { kDetails, kReferences, kSearch, kPanes };
  CChildFrame* Frame() const { return m_pFrame; }
  CDoc* Document() const;
  void OnInstanceSelected(const QString& name);
  void ShowSelected();
  // Shows or hides the panes: the ones the user wants, while a document
  // window is active.
  void ApplyPanes();
  void SetPaneWanted(Pane pane, bool wanted);
  bool Replay(const QString& name);

  CMainFrame* m_pMainFrame;
  QPointer<CChildFrame> m_pFrame;
  std::map<const CChildFrame*, NavigationHistory> m_history;
  bool m_bReplaying = false;
  bool m_bApplying = false;
  bool m_wanted[kPanes] = {true, true, false};
  QDockWidget* m_docks[kPanes] = {};
  CDetailsPane* m_pDetails;
  CReferencesPane* m_pReferences;
  CSearchPane* m_pSearch;
};
