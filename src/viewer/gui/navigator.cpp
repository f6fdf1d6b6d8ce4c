// The navigation menu and its panes; see navigator.h.
#include "viewer/gui/navigator.h"

#include <QDockWidget>
#include <QLayout>
#include <QLineEdit>
#include <QMdiArea>
#include <QShortcut>
#include <QTextBrowser>
#include <QToolButton>
#include <QTreeView>

#include "viewer/gui/doc.h"
#include "viewer/gui/tree_model.h"
#include "viewer/gui/tree_view.h"
#include "viewer/gui/viewer_app.h"

// Keeps the navigation docks in step with the document window in front, and turns menu commands
// and pane signals into moves through its tree. FrameChanged moves the one selection connection to
// the active frame. A selection then reaches OnInstanceSelected, which records it and has
// ShowSelected refill the panes. Links, rows and typed names go the other way, through GoTo to the
// frame. Back and Forward step the frame's history first and then replay the name found there. The
// frame pointer may be null, and m_wanted keeps the choice of panes while none can be shown.
const PopupSpec& NavigationMenu() {
  // The file, view and help menus bind no keys (Strg+C is the log pane's copy); these
  // items do, each with a key that no pane already uses.
  static const PopupSpec menu = {
      "&Navigation",
      {{"&Gehe zu #...\tStrg+G", ID_NAV_GOTO, "Ctrl+G"},
       {"&Zurück\tAlt+Links", ID_NAV_BACK, "Alt+Left"},
       {"&Vorwärts\tAlt+Rechts", ID_NAV_FORWARD, "Alt+Right"},
       {"Zum &ersten Vorkommen\tStrg+E", ID_NAV_FIRST_OCCURRENCE, "Ctrl+E"},
       {nullptr, 0},
       {"&Suchen...\tStrg+F", ID_NAV_SEARCH, "Ctrl+F"},
       {"&Verweise auf...\tStrg+R", ID_NAV_REFERENCES, "Ctrl+R"},
       {nullptr, 0},
       {"&Details-Fenster\tStrg+Umschalt+D", ID_VIEW_DETAILS_PANE, "Ctrl+Shift+D"},
       {"Ve&rweis-Fenster\tStrg+Umschalt+R", ID_VIEW_REFERENCES_PANE, "Ctrl+Shift+R"},
       {"S&uch-Fenster\tStrg+Umschalt+F", ID_VIEW_SEARCH_PANE, "Ctrl+Shift+F"}}};
  return menu;
}

// The window owns the dock and the dock owns the pane, so the raw pointers kept by the navigator
// last as long as the main window. The object name is the key by which QMainWindow saves and
// restores a dock's place.
QDockWidget* AddHiddenDock(QMainWindow* window, const QString& title, const QString& name, QWidget* pane,
                           Qt::DockWidgetArea area) {
  auto* dock = new QDockWidget(title, window);
  dock->setObjectName(name);
  dock->setWidget(pane);
  window->addDockWidget(area, dock);
  // An explicit hide is needed, since a child not hidden would appear together with its window.
  dock->hide();
  return dock;
}

CNavigator::CNavigator(CMainFrame* mainFrame) : QObject(mainFrame), m_pMainFrame(mainFrame) {
  m_pDetails = new CDetailsPane;
  m_pReferences = new CReferencesPane;
  m_pSearch = new CSearchPane;
  m_docks[kDetails] = AddHiddenDock(mainFrame, QStringLiteral("Details"), QStringLiteral("detailsPane"), m_pDetails);
  m_docks[kReferences] =
      AddHiddenDock(mainFrame, QStringLiteral("Verweise"), QStringLiteral("referencesPane"), m_pReferences);
  m_docks[kSearch] = AddHiddenDock(mainFrame, QStringLiteral("Suche"), QStringLiteral("searchPane"), m_pSearch);
  for (int pane = 0; pane < kPanes; ++pane) {
    // Qt also reports false here when a tabbed dock falls behind another tab. Such a dock still
    // counts as visible, so the isVisible test keeps a mere change of tab from dropping the pane.
    // m_bApplying does the same for hides made by ApplyPanes.
    connect(m_docks[pane], &QDockWidget::visibilityChanged, this, [this, pane](bool visible) {
      // Closed by its own button: stays closed for every window.
      if (!m_bApplying && !visible && m_pFrame && !m_docks[pane]->isVisible()) m_wanted[pane] = false;
    });
    // From a pane the keyboard gets back to the tree it tells about.
    auto* back = new QShortcut(QKeySequence(Qt::Key_Escape), m_docks[pane]);
    // Limits Escape to the focus being inside this dock. With the default window-wide context the
    // three docks' shortcuts would be ambiguous and would claim Escape outside the panes too.
    back->setContext(Qt::WidgetWithChildrenShortcut);
    connect(back, &QShortcut::activated, this, [this]() {
      if (m_pFrame && m_pFrame->TreeView()) m_pFrame->TreeView()->setFocus(Qt::ShortcutFocusReason);
    });
  }

  auto goTo = [this](const QString& name) { GoTo(name); };
  connect(m_pDetails, &CDetailsPane::instanceActivated, this, goTo);
  connect(m_pDetails, &CDetailsPane::firstOccurrenceRequested, this, goTo);
  connect(m_pDetails, &CDetailsPane::goToRequested, this, goTo);
  connect(m_pDetails, &CDetailsPane::backRequested, this, &CNavigator::Back);
  connect(m_pDetails, &CDetailsPane::forwardRequested, this, &CNavigator::Forward);
  connect(m_pReferences, &CReferencesPane::instanceActivated, this, goTo);
  connect(m_pSearch, &CSearchPane::instanceActivated, this, goTo);
  // The document is looked up when the search is asked for, so it is the active window's file at
  // that moment.
  connect(m_pSearch, &CSearchPane::searchRequested, this, [this]() { m_pSearch->Search(Document()); });
  connect(mainFrame->MdiArea(), &QMdiArea::subWindowActivated, this, &CNavigator::FrameChanged);
  ShowSelected();
}

CNavigator::~CNavigator() = default;

CDoc* CNavigator::Document() const {
  return m_pFrame ? dynamic_cast<CDoc*>(m_pFrame->GetActiveDocument()) : nullptr;
}

const NavigationHistory* CNavigator::History() const {
  if (!m_pFrame) return nullptr;
  const auto found = m_history.find(m_pFrame);
  return found == m_history.end() ? nullptr : &found->second;
}

// When the frame is unchanged only the docks' visibility is set again, so search hits and the
// status line survive.
void CNavigator::FrameChanged() {
  CChildFrame* frame = qobject_cast<CChildFrame*>(m_pMainFrame->GetActiveFrame());
  if (frame == m_pFrame) {
    ApplyPanes();
    return;
  }
  // Without this the old window's selections would land in the new window's history, and returning
  // to it would connect it a second time.
  if (m_pFrame) disconnect(m_pFrame, &CChildFrame::instanceSelected, this, nullptr);
  m_pFrame = frame;
  if (frame) {
    connect(frame, &CChildFrame::instanceSelected, this, &CNavigator::OnInstanceSelected);
    if (!m_history.count(frame)) {
      // Seeded only on the first activation, so a window returned to keeps its way back and
      // forward.
      m_history[frame].Visit(frame->SelectedInstance());
      // The map is keyed by address. A stale entry could pass its history to a later frame
      // allocated at the same place.
      connect(frame, &QObject::destroyed, this, [this, frame]() { m_history.erase(frame); });
    }
  }
  m_pSearch->Clear();
  m_pDetails->SetStatus({});
  ApplyPanes();
  ShowSelected();
  m_pMainFrame->UpdateMenuState();
}

// Unlike ApplyPanes this does not ask for an active frame. With the initial wishes, details and
// references appear and the search stays hidden.
void CNavigator::ShowPanesForNewWindow() {
  m_bApplying = true;
  for (int pane = 0; pane < kPanes; ++pane)
    if (m_wanted[pane]) m_docks[pane]->show();
  m_bApplying = false;
  // Lays the window out now instead of at the next event, so the room left by the docks is known
  // when the new window is sized.
  if (QLayout* layout = m_pMainFrame->layout()) layout->activate();
}

// The flag must span the whole loop, because setVisible emits visibilityChanged at once. Without
// it, hiding the docks could be taken for the user closing them.
void CNavigator::ApplyPanes() {
  m_bApplying = true;
  for (int pane = 0; pane < kPanes; ++pane) m_docks[pane]->setVisible(m_pFrame && m_wanted[pane]);
  m_bApplying = false;
}

void CNavigator::WantPanes(bool details, bool references, bool search) {
  m_wanted[kDetails] = details;
  m_wanted[kReferences] = references;
  m_wanted[kSearch] = search;
  ApplyPanes();
}

void CNavigator::SetPaneWanted(Pane pane, bool wanted) {
  m_wanted[pane] = wanted;
  ApplyPanes();
  if (!wanted) return;
  // Brings the dock to the front where it shares a tabbed area.
  m_docks[pane]->raise();
  // Shown from the keyboard, the pane takes the keys, so that its links
  // and rows are reached without the mouse.
  QWidget* keys = pane == kDetails ? static_cast<QWidget*>(m_pDetails->Browser())
                  : pane == kReferences ? static_cast<QWidget*>(m_pReferences->List())
                                        : static_cast<QWidget*>(m_pSearch->Field());
  keys->setFocus(Qt::ShortcutFocusReason);
}

void CNavigator::SearchFor(const QString& text) {
  SetPaneWanted(kSearch, true);
  m_pSearch->Field()->setText(text);
  m_pSearch->Search(Document());
}

void CNavigator::ShowSelected() {
  const QString name = m_pFrame ? m_pFrame->SelectedInstance() : QString();
  CDoc* document = Document();
  const bool repeated = m_pFrame && m_pFrame->TreeView() &&
                        m_pFrame->TreeView()->TreeModel()->IsRepeat(m_pFrame->TreeView()->currentIndex());
  m_pDetails->ShowDetails(document, name, repeated);
  m_pReferences->ShowReferences(document, name);
  const NavigationHistory* history = History();
  m_pDetails->BackButton()->setEnabled(history && history->CanGoBack());
  m_pDetails->ForwardButton()->setEnabled(history && history->CanGoForward());
}

// Visit comes before ShowSelected, which reads the history to enable the buttons. During a replay
// the history has already moved, and recording a different name would forget the way forward.
void CNavigator::OnInstanceSelected(const QString& name) {
  if (!m_pFrame) return;
  if (!m_bReplaying) m_history[m_pFrame].Visit(name);
  ShowSelected();
  m_pMainFrame->UpdateMenuState();
}

// On failure the message tells an instance the file defines but the tree lacks from one not
// defined at all: "#99" unknown to the file gives "Keine Instanz #99 in der Datei". The details
// pane is then opened even if the user had closed it, since the status line is in it.
bool CNavigator::GoTo(const QString& text) {
  if (!m_pFrame) return false;
  const QString name = InstanceNameInInput(text);
  if (m_pFrame->ShowInstance(name)) {
    m_pDetails->SetStatus({});
    return true;
  }
  CDoc* document = Document();
  InstanceNavigation* navigation = document ? document->Navigation() : nullptr;
  const bool defined = navigation && navigation->InstanceNamed(name.toStdString());
  m_pDetails->SetStatus(name.isEmpty() ? QStringLiteral("Keine Instanz angegeben")
                        : defined      ? QStringLiteral("#%1 steht nicht im Baum des Projekts").arg(name)
                                       : QStringLiteral("Keine Instanz #%1 in der Datei").arg(name));
  SetPaneWanted(kDetails, true);
  return false;
}

// Callers must have checked m_pFrame. Panes and menu are refreshed whatever ShowInstance returns,
// because the history has already moved.
bool CNavigator::Replay(const QString& name) {
  m_bReplaying = true;
  const bool shown = m_pFrame->ShowInstance(name);
  m_bReplaying = false;
  ShowSelected();
  m_pMainFrame->UpdateMenuState();
  return shown;
}

// After visits to 12, 40 and 13, this shows 40 and leaves 13 as the way forward.
bool CNavigator::Back() {
  if (!m_pFrame || !m_history[m_pFrame].CanGoBack()) return false;
  return Replay(m_history[m_pFrame].Back());
}

bool CNavigator::Forward() {
  if (!m_pFrame || !m_history[m_pFrame].CanGoForward()) return false;
  return Replay(m_history[m_pFrame].Forward());
}

void CNavigator::OnGoTo() {
  CGoToDialog dialog(m_pMainFrame);
  const NavigationHistory* history = History();
  if (history && !history->Current().isEmpty()) dialog.Field()->setText(QStringLiteral("#") + history->Current());
  dialog.Field()->selectAll();
  if (dialog.exec() == QDialog::Accepted) GoTo(dialog.Name());
}

bool CNavigator::HandlesCommand(int id) const {
  if (!m_pFrame) return false;
  const NavigationHistory* history = History();
  switch (id) {
    case ID_NAV_BACK:
      return history && history->CanGoBack();
    case ID_NAV_FORWARD:
      return history && history->CanGoForward();
    case ID_NAV_FIRST_OCCURRENCE:
    case ID_NAV_REFERENCES:
      return !m_pFrame->SelectedInstance().isEmpty();
    case ID_NAV_GOTO:
    case ID_NAV_SEARCH:
    case ID_VIEW_DETAILS_PANE:
    case ID_VIEW_REFERENCES_PANE:
    case ID_VIEW_SEARCH_PANE:
      return true;
    default:
      return false;
  }
}

bool CNavigator::OnCommand(int id) {
  // This test also guarantees a frame for the cases below that dereference it.
  if (!HandlesCommand(id)) return false;
  switch (id) {
    case ID_NAV_GOTO:
      OnGoTo();
      return true;
    case ID_NAV_BACK:
      return Back();
    case ID_NAV_FORWARD:
      return Forward();
    case ID_NAV_FIRST_OCCURRENCE:
      return GoTo(m_pFrame->SelectedInstance());
    case ID_NAV_SEARCH:
      SetPaneWanted(kSearch, true);
      m_pSearch->Field()->setFocus();
      m_pSearch->Field()->selectAll();
      return true;
    case ID_NAV_REFERENCES:
      SetPaneWanted(kReferences, true);
      ShowSelected();
      m_pReferences->List()->setFocus();
      return true;
    case ID_VIEW_DETAILS_PANE:
      // Toggles the wish, not what is on screen, so a dock behind another tab is hidden by the
      // command.
      SetPaneWanted(kDetails, !m_wanted[kDetails]);
      return true;
    case ID_VIEW_REFERENCES_PANE:
      SetPaneWanted(kReferences, !m_wanted[kReferences]);
      return true;
    case ID_VIEW_SEARCH_PANE:
      SetPaneWanted(kSearch, !m_wanted[kSearch]);
      return true;
    default:
      return false;
  }
}
