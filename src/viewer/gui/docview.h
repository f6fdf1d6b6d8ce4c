// The small document/view framework the viewer's windows sit on, over Qt
// Widgets: an application that keeps its document templates and the list
// of recently used files, a main window with an MDI area that switches its
// menu with the active document and takes dropped files, child windows that
// create their views, documents that know their path, and views that are
// filled once the document is open.
//
//   DocApplication::OpenDocumentFile(path)
//     already open?  -> activate its window
//     else template:  new Document + MdiChildWindow (+ views)
//                     Document::OnOpenDocument(path)  fails -> both go
//                     SetPathName (title, recent list), views' OnInitialUpdate
//
// Commands are numbers, routed from the active view to its document, its
// window, the main window and the application; a command that nobody
// handles is shown disabled.
#pragma once

#include <QList>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class QIODevice;
class QMdiArea;
class QMenu;
class Document;
class DocTemplate;
class MdiChildWindow;
class MdiFrameWindow;

// Commands of the framework's menus.
enum : int {
  ID_FILE_OPEN = 57601,
  ID_FILE_CLOSE = 57602,
  ID_FILE_SAVE = 57603,
  ID_APP_ABOUT = 57664,
  ID_APP_EXIT = 57665,
  ID_VIEW_TOOLBAR = 59392,
  ID_VIEW_STATUS_BAR = 59393,
};

// Something that may take a command; the first one on the route that
// handles it runs it.
class CommandTarget {
 public:
  virtual ~CommandTarget() = default;
  virtual bool HandlesCommand(int id) const;
  // True when handled.
  virtual bool OnCommand(int id);
};

// The document's archive: the open file while the framework reads a
// document. The viewer stores nothing in it.
struct DocArchive {
  QIODevice* device;
  bool loading;
  bool IsLoading() const { return loading; }
};

// A pane that shows a document. The widget itself is the class that
// derives from both View and a Qt widget.
class View : public CommandTarget {
 public:
  ~View() override = default;
  Document* GetDocument() const { return m_pDocument; }
  void SetDocument(Document* document);
  // Once, after the document was opened.
  virtual void OnInitialUpdate() {}
  // While its window is destroyed, before the document goes.
  virtual void OnDestroy() {}
  virtual QWidget* Widget() = 0;

 private:
  QPointer<Document> m_pDocument;
};

class Document : public QObject, public CommandTarget {
  Q_OBJECT
 public:
  Document();
  ~Document() override;

  virtual void Serialize(DocArchive& archive);
  virtual bool OnNewDocument();
  // Opens the file for reading and lets Serialize read it; false, after a
  // message, when the file cannot be read.
  virtual bool OnOpenDocument(const QString& path);
  virtual bool OnSaveDocument(const QString& path);
  // Destroys the document's windows (their views emptied first) and then
  // the document.
  virtual void OnCloseDocument();

  // The save command hands the document's path to OnSaveDocument, which
  // decides what saving means; the path and the title stay as they are.
  void OnFileSave();
  void OnFileClose();

  const QString& GetPathName() const { return m_strPathName; }
  // The path with links resolved where the file exists: what makes two
  // opens of one file the same document.
  const QString& GetCanonicalPath() const { return m_strCanonicalPath; }
  void SetPathName(const QString& path, bool addToRecentFiles = true);
  const QString& GetTitle() const { return m_strTitle; }
  void SetTitle(const QString& title);
  bool IsModified() const { return m_bModified; }
  void SetModifiedFlag(bool modified = true) { m_bModified = modified; }

  DocTemplate* GetDocTemplate() const { return m_pTemplate; }
  const QList<QPointer<MdiChildWindow>>& Frames() const { return m_frames; }
  void AddFrame(MdiChildWindow* frame);
  void RemoveFrame(MdiChildWindow* frame);

  bool HandlesCommand(int id) const override;
  bool OnCommand(int id) override;

 signals:
  void titleChanged();

 private:
  friend class DocTemplate;
  DocTemplate* m_pTemplate = nullptr;
  QString m_strPathName;
  QString m_strCanonicalPath;
  QString m_strTitle;
  bool m_bModified = false;
  bool m_bClosing = false;
  QList<QPointer<MdiChildWindow>> m_frames;
};

// What a child window needs to create its views.
struct CreateContext {
  Document* document;
  DocTemplate* docTemplate;
};

// One document window inside the main window's MDI area.
class MdiChildWindow : public QMdiSubWindow, public CommandTarget {
  Q_OBJECT
 public:
  MdiChildWindow();
  ~MdiChildWindow() override;

  // Fills the window's client area; the default makes one view of the
  // template's view class. client is the area inside the frame.
  virtual bool OnCreateClient(const QRect& client, CreateContext& context);
  // Creates the views for the document in a window of the given size.
  bool Create(const QSize& size, CreateContext& context);
  // Runs the views' initial update and shows the window, active.
  void InitialUpdateFrame();

  Document* GetActiveDocument() const { return m_pDocument; }
  View* GetActiveView() const;
  void SetActiveView(View* view);
  const std::vector<View*>& Views() const { return m_views; }
  // Makes a view of the template's view class, registered with the window
  // and its document.
  View* CreateView(QWidget* parent, CreateContext& context);
  void AddView(View* view);
  // Empties every view (OnDestroy); the window follows later.
  void DestroyViews();
  void SetClosingByDocument() { m_bClosingByDocument = true; }
  // Makes view the active view of the window that holds widget.
  static void NoteViewFocused(QWidget* widget, View* view);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QPointer<Document> m_pDocument;
  std::vector<View*> m_views;
  View* m_pActiveView = nullptr;
  bool m_bClosingByDocument = false;
  bool m_bViewsDestroyed = false;
};

// Ties a document class to its window and view classes and keeps the open
// documents of that kind.
class DocTemplate {
 public:
  using DocumentFactory = std::function<Document*()>;
  using FrameFactory = std::function<MdiChildWindow*()>;
  using ViewFactory = std::function<View*(QWidget* parent)>;

  DocTemplate(int resourceId, const QString& strings, DocumentFactory newDocument, FrameFactory newFrame,
              ViewFactory newView);
  ~DocTemplate();

  int ResourceId() const { return m_nResourceId; }
  // The field of the template's strings ("\nQuibo\n..." split at line feeds).
  QString GetDocString(int index) const;
  View* CreateView(QWidget* parent) const { return m_newView(parent); }

  // Opens path (an absolute path) as a new document in a new window; null
  // when the open fails, its window and document destroyed again.
  Document* OpenDocumentFile(const QString& path, MdiFrameWindow* mainFrame);
  Document* FindDocument(const QString& canonicalPath) const;
  const std::vector<Document*>& Documents() const { return m_documents; }
  void RemoveDocument(Document* document);

 private:
  int m_nResourceId;
  QStringList m_strings;
  DocumentFactory m_newDocument;
  FrameFactory m_newFrame;
  ViewFactory m_newView;
  std::vector<Document*> m_documents;
};

// A popup menu as a list of items; id 0 is a separator. A text names its
// key after a tab for the reader; shortcut, when given, binds that key.
struct MenuItemSpec {
  const char* text;
  int id;
  const char* shortcut = nullptr;
};
struct PopupSpec {
  const char* title;
  std::vector<MenuItemSpec> items;
};
using MenuSpec = std::vector<PopupSpec>;

// The main window: an MDI area, the menu of no document or that of the
// active document's template, the title with the active document's title
// added, and files dropped on it opened one after the other.
class MdiFrameWindow : public QMainWindow, public CommandTarget {
  Q_OBJECT
 public:
  MdiFrameWindow();
  ~MdiFrameWindow() override;

  // Takes the menu shown without a document, and the title.
  bool LoadFrame(const MenuSpec& menu, const QString& title);
  // The menu shown while a document of that template is active.
  void SetTemplateMenu(int resourceId, const MenuSpec& menu);
  void DragAcceptFiles(bool accept = true) { setAcceptDrops(accept); }

  QMdiArea* MdiArea() const { return m_pMdiArea; }
  MdiChildWindow* GetActiveFrame() const;
  // The main window's title string and the title as shown now.
  const QString& BaseTitle() const { return m_strTitle; }
  // The title string, and the active document's title after it.
  QString FrameTitle() const;
  void UpdateFrameTitle();
  // Enables each item of the menu shown by whether the route handles it.
  void UpdateMenuState();
  QList<QMenu*> CurrentMenus() const;
  // The menu and the title follow the active document window.
  void OnActiveFrameChanged();

  bool HandlesCommand(int id) const override;
  bool OnCommand(int id) override;
  // Routes a command: active view, its document, its window, this window,
  // the application. False when nobody takes it.
  bool RouteCommand(int id);
  bool RouteHandles(int id) const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  struct Menus {
    int resourceId;
    QList<QMenu*> popups;
  };
  Menus BuildMenus(int resourceId, const MenuSpec& spec);
  void ShowMenus(const Menus& menus);

  QMdiArea* m_pMdiArea = nullptr;
  QString m_strTitle;
  Menus m_frameMenus;
  std::vector<Menus> m_templateMenus;
  int m_nShownMenu = -1;
};

// The application: templates, the recently used files in a profile file
// named after the program, the main window, and the opens.
class DocApplication : public QObject, public CommandTarget {
  Q_OBJECT
 public:
  DocApplication();
  ~DocApplication() override;

  static DocApplication* Instance() { return s_pInstance; }

  virtual bool InitInstance(const QStringList& arguments) = 0;

  void AddDocTemplate(DocTemplate* docTemplate);  // owned
  const std::vector<std::unique_ptr<DocTemplate>>& Templates() const { return m_templates; }
  MdiFrameWindow* MainWindow() const { return m_pMainWnd; }
  void SetMainWindow(MdiFrameWindow* window) { m_pMainWnd = window; }

  // The profile: <configuration directory>/<program name>.ini.
  QString ProfilePath() const;
  void LoadStdProfileSettings(int maxRecentFiles);
  void SaveStdProfileSettings() const;
  const QStringList& RecentFiles() const { return m_recentFiles; }
  void AddToRecentFileList(const QString& path);

  // Activates the document of path if it is open, opens it otherwise. An
  // open asked for while another runs follows once that one is done.
  virtual Document* OpenDocumentFile(const QString& path);
  Document* FindDocument(const QString& path) const;
  bool IsOpening() const { return m_nOpening > 0; }
  // The open dialog, then the open.
  void OnFileOpen();
  // Closes every document; false when one stays.
  bool CloseAllDocuments();

  // A message for the user: a message box, or on stderr when no one is
  // there to read it (a batch run such as a screenshot).
  void ReportMessage(const QString& text) const;
  void SetBatchMode(bool batch) { m_bBatch = batch; }
  bool IsBatchMode() const { return m_bBatch; }

  bool HandlesCommand(int id) const override;
  bool OnCommand(int id) override;

  // The absolute path an open works on: links kept, "." and ".." gone.
  static QString FullPath(const QString& path);
  // The path that two opens of one file share.
  static QString CanonicalPath(const QString& path);

 signals:
  void documentOpened(Document* document);

 private:
  static DocApplication* s_pInstance;
  std::vector<std::unique_ptr<DocTemplate>> m_templates;
  QPointer<MdiFrameWindow> m_pMainWnd;
  QStringList m_recentFiles;
  int m_nMaxRecentFiles = 0;
  int m_nOpening = 0;
  QStringList m_pendingOpens;
  bool m_bBatch = false;
};
