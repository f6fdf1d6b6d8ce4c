// The document/view framework: documents, their windows, the templates
// that make them, the main window and the application with its profile.
#include "viewer/gui/docview.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QKeySequence>
#include <QMimeData>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>
#include <cstdio>

// Carries documents, their windows and their commands through one life cycle. An open goes from
// the application to a template, which makes the document, its window and view, loads the file,
// and has the views fill themselves once that has succeeded. A close ends in
// Document::OnCloseDocument, which shuts the windows and deletes the document; the destructor
// takes it off the template's list, and the loops that close everything rely on that. Commands are
// offered in turn to the active view, its document, the document window, the main window and the
// application.
bool CommandTarget::HandlesCommand(int) const { return false; }
bool CommandTarget::OnCommand(int) { return false; }

// ---- View

void View::SetDocument(Document* document) { m_pDocument = document; }

// ---- Document

Document::Document() = default;

Document::~Document() {
  if (m_pTemplate) m_pTemplate->RemoveDocument(this);
}

void Document::Serialize(DocArchive&) {}

bool Document::OnNewDocument() {
  m_strPathName.clear();
  m_strCanonicalPath.clear();
  SetModifiedFlag(false);
  return true;
}

// Opens the file to prove it readable, lets Serialize read from it and closes it again. The
// archive points at a QFile on the stack, so an override of Serialize must not keep it.
bool Document::OnOpenDocument(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    if (auto* app = DocApplication::Instance())
      app->ReportMessage(QStringLiteral("Die Datei \"%1\" kann nicht geöffnet werden.\n%2")
                             .arg(QDir::toNativeSeparators(path), file.errorString()));
    return false;
  }
  DocArchive archive{&file, true};
  Serialize(archive);
  file.close();
  SetModifiedFlag(false);
  return true;
}

bool Document::OnSaveDocument(const QString&) { return true; }

void Document::OnCloseDocument() {
  // A second call while the first is still running would delete the document twice.
  if (m_bClosing) return;
  m_bClosing = true;
  // The views let go of the document's data before the document goes; the
  // windows themselves are deleted once their events are done.
  const QList<QPointer<MdiChildWindow>> frames = m_frames;
  // The loop runs over a copy, so a window that leaves m_frames meanwhile does not disturb it.
  // SetClosingByDocument must come before close(), or closeEvent would ignore the event and send
  // it back to this document.
  for (const QPointer<MdiChildWindow>& frame : frames) {
    if (!frame) continue;
    frame->DestroyViews();
    frame->SetClosingByDocument();
    frame->close();
    frame->deleteLater();
  }
  m_frames.clear();
  // The document ends its own life, so it has to be on the heap, and no caller may touch it after
  // OnCloseDocument returns.
  delete this;
}

void Document::OnFileSave() { OnSaveDocument(m_strPathName); }

void Document::OnFileClose() { OnCloseDocument(); }

// Keeps two forms of the path: the full one for the title and the recent list, the canonical one
// for finding the document again.
void Document::SetPathName(const QString& path, bool addToRecentFiles) {
  m_strPathName = DocApplication::FullPath(path);
  m_strCanonicalPath = DocApplication::CanonicalPath(m_strPathName);
  SetTitle(QFileInfo(m_strPathName).fileName());
  if (addToRecentFiles)
    if (auto* app = DocApplication::Instance()) app->AddToRecentFileList(m_strPathName);
}

void Document::SetTitle(const QString& title) {
  m_strTitle = title;
  for (const QPointer<MdiChildWindow>& frame : m_frames)
    if (frame) frame->setWindowTitle(title);
  emit titleChanged();
}

void Document::AddFrame(MdiChildWindow* frame) { m_frames.append(frame); }

void Document::RemoveFrame(MdiChildWindow* frame) { m_frames.removeAll(frame); }

bool Document::HandlesCommand(int id) const { return id == ID_FILE_SAVE || id == ID_FILE_CLOSE; }

bool Document::OnCommand(int id) {
  if (id == ID_FILE_SAVE) {
    OnFileSave();
    return true;
  }
  if (id == ID_FILE_CLOSE) {
    // The document is gone after this call; nothing but the return may follow.
    OnFileClose();
    return true;
  }
  return false;
}

// ---- MdiChildWindow

MdiChildWindow::MdiChildWindow() { setAttribute(Qt::WA_DeleteOnClose, false); }

MdiChildWindow::~MdiChildWindow() {
  DestroyViews();
  if (m_pDocument) m_pDocument->RemoveFrame(this);
}

bool MdiChildWindow::OnCreateClient(const QRect&, CreateContext& context) {
  View* view = CreateView(this, context);
  if (!view) return false;
  setWidget(view->Widget());
  return true;
}

bool MdiChildWindow::Create(const QSize& size, CreateContext& context) {
  m_pDocument = context.document;
  if (m_pDocument) m_pDocument->AddFrame(this);
  resize(size);
  // The client area is what the frame leaves inside it.
  const QMargins frame = contentsMargins();
  QRect client(QPoint(0, 0), size);
  client = client.marginsRemoved(frame).normalized();
  return OnCreateClient(client, context);
}

View* MdiChildWindow::CreateView(QWidget* parent, CreateContext& context) {
  if (!context.docTemplate) return nullptr;
  View* view = context.docTemplate->CreateView(parent);
  if (view) AddView(view);
  return view;
}

void MdiChildWindow::AddView(View* view) {
  view->SetDocument(m_pDocument);
  m_views.push_back(view);
  // The first view added becomes the active one, so commands have a target before any view has had
  // the focus.
  if (!m_pActiveView) m_pActiveView = view;
}

View* MdiChildWindow::GetActiveView() const { return m_bViewsDestroyed ? nullptr : m_pActiveView; }

void MdiChildWindow::SetActiveView(View* view) {
  if (std::find(m_views.begin(), m_views.end(), view) == m_views.end()) return;
  m_pActiveView = view;
}

void MdiChildWindow::NoteViewFocused(QWidget* widget, View* view) {
  // Starts at the parent, not at the widget itself, and stops at the nearest document window above
  // it; a widget outside such a window changes nothing.
  for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
    if (auto* frame = qobject_cast<MdiChildWindow*>(w)) {
      frame->SetActiveView(view);
      return;
    }
}

// Expects a loaded document that has its title. The views are filled before show(), so the window
// does not appear empty. The main window is told at the end because this window joined its area
// before the document had a title. The unique connection keeps a repeated call from updating the
// main title twice per change.
void MdiChildWindow::InitialUpdateFrame() {
  for (View* view : m_views) view->OnInitialUpdate();
  if (m_pDocument) setWindowTitle(m_pDocument->GetTitle());
  show();
  if (QMdiArea* area = mdiArea()) area->setActiveSubWindow(this);
  if (auto* main = qobject_cast<MdiFrameWindow*>(window())) {
    if (m_pDocument)
      connect(m_pDocument, &Document::titleChanged, main, &MdiFrameWindow::UpdateFrameTitle, Qt::UniqueConnection);
    main->OnActiveFrameChanged();
  }
}

void MdiChildWindow::DestroyViews() {
  if (m_bViewsDestroyed) return;
  // Set before the loop, so OnDestroy reaches each view once although OnCloseDocument and the
  // destructor both come here.
  m_bViewsDestroyed = true;
  for (View* view : m_views) view->OnDestroy();
}

void MdiChildWindow::closeEvent(QCloseEvent* event) {
  if (m_bClosingByDocument) {
    QMdiSubWindow::closeEvent(event);
    return;
  }
  // The window of a document closes the document, which closes its windows.
  event->ignore();
  // A close by the user passes through closeEvent twice: this first event is refused,
  // OnCloseDocument sets the flag and calls close() again, and the second event is let through
  // above. The document no longer exists after this call.
  if (m_pDocument) m_pDocument->OnCloseDocument();
}

// ---- DocTemplate

DocTemplate::DocTemplate(int resourceId, const QString& strings, DocumentFactory newDocument, FrameFactory newFrame,
                         ViewFactory newView)
    : m_nResourceId(resourceId),
      m_strings(strings.split(QLatin1Char('\n'))),
      m_newDocument(std::move(newDocument)),
      m_newFrame(std::move(newFrame)),
      m_newView(std::move(newView)) {}

// Each OnCloseDocument deletes a document, whose destructor takes it off m_documents; without that
// the loop would not end.
DocTemplate::~DocTemplate() {
  while (!m_documents.empty()) m_documents.back()->OnCloseDocument();
}

QString DocTemplate::GetDocString(int index) const { return index < m_strings.size() ? m_strings[index] : QString(); }

Document* DocTemplate::FindDocument(const QString& canonicalPath) const {
  for (Document* document : m_documents)
    if (!document->GetCanonicalPath().isEmpty() && document->GetCanonicalPath() == canonicalPath) return document;
  return nullptr;
}

void DocTemplate::RemoveDocument(Document* document) {
  m_documents.erase(std::remove(m_documents.begin(), m_documents.end(), document), m_documents.end());
  document->m_pTemplate = nullptr;
}

// The order matters: the document is listed and the window is in the area before the load, so a
// failure in Create or in the load is undone by OnCloseDocument alone. The path is set after a
// successful load; until then FindDocument does not match the new document. Null means that
// nothing was opened.
Document* DocTemplate::OpenDocumentFile(const QString& path, MdiFrameWindow* mainFrame) {
  Document* document = m_newDocument();
  if (!document) return nullptr;
  document->m_pTemplate = this;
  m_documents.push_back(document);
  MdiChildWindow* frame = m_newFrame();
  CreateContext context{document, this};
  QSize size(640, 420);
  if (mainFrame && mainFrame->MdiArea()) {
    const QSize area = mainFrame->MdiArea()->size();
    // An area of 1000 by 600 gives a window of 850 by 510; one at most 200 wide or at most 150
    // high is too small to scale from and leaves 640 by 420.
    if (area.width() > 200 && area.height() > 150) size = area * 0.85;
  }
  if (mainFrame && mainFrame->MdiArea()) mainFrame->MdiArea()->addSubWindow(frame);
  if (!frame->Create(size, context)) {
    document->OnCloseDocument();
    return nullptr;
  }
  if (!document->OnOpenDocument(path)) {
    // The document goes with its window; its log stays on disk.
    document->OnCloseDocument();
    return nullptr;
  }
  document->SetPathName(path);
  frame->InitialUpdateFrame();
  return document;
}

// ---- MdiFrameWindow

MdiFrameWindow::MdiFrameWindow() {
  m_pMdiArea = new QMdiArea(this);
  m_pMdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  m_pMdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setCentralWidget(m_pMdiArea);
  connect(m_pMdiArea, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow*) { OnActiveFrameChanged(); });
}

MdiFrameWindow::~MdiFrameWindow() {
  // QWidget's destructor hides the document windows one by one after the
  // menu bar is gone, and each hide announces another active window.
  disconnect(m_pMdiArea, nullptr, this, nullptr);
}

MdiFrameWindow::Menus MdiFrameWindow::BuildMenus(int resourceId, const MenuSpec& spec) {
  Menus menus{resourceId, {}};
  for (const PopupSpec& popup : spec) {
    auto* menu = new QMenu(QString::fromUtf8(popup.title), this);
    for (const MenuItemSpec& item : popup.items) {
      if (item.id == 0) {
        menu->addSeparator();
        continue;
      }
      QAction* action = menu->addAction(QString::fromUtf8(item.text));
      action->setData(item.id);
      if (item.shortcut) action->setShortcut(QKeySequence(QString::fromLatin1(item.shortcut)));
      const int id = item.id;
      connect(action, &QAction::triggered, this, [this, id]() { RouteCommand(id); });
    }
    // Brings the enabled state up to date just before the menu opens, since a view or document may
    // change what it handles without telling the main window.
    connect(menu, &QMenu::aboutToShow, this, &MdiFrameWindow::UpdateMenuState);
    menus.popups.append(menu);
  }
  return menus;
}

bool MdiFrameWindow::LoadFrame(const MenuSpec& menu, const QString& title) {
  // 0 is the number of the menus shown when no document window is active; a template needs a
  // different one to have its own menus shown.
  m_frameMenus = BuildMenus(0, menu);
  if (m_frameMenus.popups.isEmpty()) return false;
  m_strTitle = title;
  ShowMenus(m_frameMenus);
  UpdateFrameTitle();
  return true;
}

void MdiFrameWindow::SetTemplateMenu(int resourceId, const MenuSpec& menu) {
  m_templateMenus.push_back(BuildMenus(resourceId, menu));
  OnActiveFrameChanged();
}

void MdiFrameWindow::ShowMenus(const Menus& menus) {
  // The bar is left alone when the right menus are already on it. The test for an empty bar makes
  // the first call fill it, whatever number is stored.
  if (m_nShownMenu == menus.resourceId && !menuBar()->actions().isEmpty()) return;
  // clear() takes the menus off the bar but does not delete them; they belong to the main window
  // and are shown again later.
  menuBar()->clear();
  for (QMenu* popup : menus.popups) menuBar()->addMenu(popup);
  m_nShownMenu = menus.resourceId;
  UpdateMenuState();
}

QList<QMenu*> MdiFrameWindow::CurrentMenus() const {
  QList<QMenu*> menus;
  for (QAction* action : menuBar()->actions())
    if (action->menu()) menus.append(action->menu());
  return menus;
}

MdiChildWindow* MdiFrameWindow::GetActiveFrame() const {
  return qobject_cast<MdiChildWindow*>(m_pMdiArea->activeSubWindow());
}

void MdiFrameWindow::OnActiveFrameChanged() {
  MdiChildWindow* frame = GetActiveFrame();
  Document* document = frame ? frame->GetActiveDocument() : nullptr;
  const Menus* menus = &m_frameMenus;
  if (document && document->GetDocTemplate()) {
    for (const Menus& m : m_templateMenus)
      if (m.resourceId == document->GetDocTemplate()->ResourceId()) menus = &m;
  }
  ShowMenus(*menus);
  // ShowMenus returns early when two documents share their menus, yet the newly active view may
  // handle other commands, so the state is renewed here.
  UpdateMenuState();
  UpdateFrameTitle();
}

QString MdiFrameWindow::FrameTitle() const {
  MdiChildWindow* frame = GetActiveFrame();
  Document* document = frame ? frame->GetActiveDocument() : nullptr;
  if (document && !document->GetTitle().isEmpty()) return m_strTitle + QStringLiteral(" - ") + document->GetTitle();
  return m_strTitle;
}

void MdiFrameWindow::UpdateFrameTitle() { setWindowTitle(FrameTitle()); }

// Setting the title raises this same event again; the comparison with FrameTitle() ends that.
// Until LoadFrame has given a title, nothing is corrected.
void MdiFrameWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // A maximized document window writes its own title into the main
  // window's; the main window keeps its one rule.
  if (event->type() == QEvent::WindowTitleChange && !m_strTitle.isEmpty() && windowTitle() != FrameTitle())
    setWindowTitle(FrameTitle());
}

void MdiFrameWindow::UpdateMenuState() {
  for (QMenu* menu : CurrentMenus())
    for (QAction* action : menu->actions())
      if (!action->isSeparator()) action->setEnabled(RouteHandles(action->data().toInt()));
}

bool MdiFrameWindow::HandlesCommand(int id) const {
  return id == ID_APP_EXIT || id == ID_VIEW_TOOLBAR || id == ID_VIEW_STATUS_BAR;
}

bool MdiFrameWindow::OnCommand(int id) {
  switch (id) {
    case ID_APP_EXIT:
      close();
      return true;
    case ID_VIEW_TOOLBAR:
    case ID_VIEW_STATUS_BAR:
      // The window has neither bar to switch.
      return true;
    default:
      return false;
  }
}

// Must ask the same parties as RouteCommand, or a menu entry could be enabled with nobody to run
// it. With no document window active, ID_FILE_SAVE is taken by neither the main window nor the
// application as written here, so its entry is greyed out.
bool MdiFrameWindow::RouteHandles(int id) const {
  MdiChildWindow* frame = GetActiveFrame();
  if (frame) {
    if (View* view = frame->GetActiveView(); view && view->HandlesCommand(id)) return true;
    if (Document* document = frame->GetActiveDocument(); document && document->HandlesCommand(id)) return true;
    if (frame->HandlesCommand(id)) return true;
  }
  if (HandlesCommand(id)) return true;
  DocApplication* app = DocApplication::Instance();
  return app && app->HandlesCommand(id);
}

// The first one that handles the id gets the command, and its answer is final even when it is
// false. Each branch returns at once, because a command such as ID_FILE_CLOSE deletes the
// document.
bool MdiFrameWindow::RouteCommand(int id) {
  MdiChildWindow* frame = GetActiveFrame();
  if (frame) {
    if (View* view = frame->GetActiveView(); view && view->HandlesCommand(id)) return view->OnCommand(id);
    if (Document* document = frame->GetActiveDocument(); document && document->HandlesCommand(id))
      return document->OnCommand(id);
    if (frame->HandlesCommand(id)) return frame->OnCommand(id);
  }
  if (HandlesCommand(id)) return OnCommand(id);
  DocApplication* app = DocApplication::Instance();
  return app && app->HandlesCommand(id) && app->OnCommand(id);
}

// While an open runs, the close is refused before any document is touched. The recent list is
// saved once the documents are closed and the window is about to go.
void MdiFrameWindow::closeEvent(QCloseEvent* event) {
  DocApplication* app = DocApplication::Instance();
  if (app && (app->IsOpening() || !app->CloseAllDocuments())) {
    event->ignore();
    return;
  }
  if (app) app->SaveStdProfileSettings();
  QMainWindow::closeEvent(event);
}

namespace {
QStringList LocalFiles(const QMimeData* data) {
  QStringList files;
  if (!data || !data->hasUrls()) return files;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) files.append(url.toLocalFile());
  return files;
}
}  // namespace

void MdiFrameWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (!LocalFiles(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void MdiFrameWindow::dragMoveEvent(QDragMoveEvent* event) {
  if (!LocalFiles(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void MdiFrameWindow::dropEvent(QDropEvent* event) {
  // The names are copied out first, as opening a file may run the event loop while the drop data
  // belongs to the event.
  const QStringList files = LocalFiles(event->mimeData());
  if (files.isEmpty()) return;
  event->acceptProposedAction();
  activateWindow();
  if (DocApplication* app = DocApplication::Instance())
    for (const QString& file : files) app->OpenDocumentFile(file);
}

// ---- DocApplication

DocApplication* DocApplication::s_pInstance = nullptr;

DocApplication::DocApplication() { s_pInstance = this; }

DocApplication::~DocApplication() {
  // The templates go first, closing their documents while the main window and the instance pointer
  // are still there for them.
  m_templates.clear();
  delete m_pMainWnd;
  if (s_pInstance == this) s_pInstance = nullptr;
}

void DocApplication::AddDocTemplate(DocTemplate* docTemplate) { m_templates.emplace_back(docTemplate); }

QString DocApplication::ProfilePath() const {
  QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  return dir + QLatin1Char('/') + QCoreApplication::applicationName() + QStringLiteral(".ini");
}

namespace {
const char* const kRecentSection = "Recent File List";
}

// Reads File1 up to the maximum. Gaps and repeated names are skipped, so the list may come out
// shorter. A maximum of 0 or less switches the list off: nothing is read, added or saved.
void DocApplication::LoadStdProfileSettings(int maxRecentFiles) {
  m_nMaxRecentFiles = maxRecentFiles;
  m_recentFiles.clear();
  QSettings profile(ProfilePath(), QSettings::IniFormat);
  profile.beginGroup(QLatin1String(kRecentSection));
  for (int i = 1; i <= maxRecentFiles; ++i) {
    const QString file = profile.value(QStringLiteral("File%1").arg(i)).toString();
    if (!file.isEmpty() && !m_recentFiles.contains(file)) m_recentFiles.append(file);
  }
}

void DocApplication::SaveStdProfileSettings() const {
  if (m_nMaxRecentFiles <= 0) return;
  QSettings profile(ProfilePath(), QSettings::IniFormat);
  // The old section is removed first: when five entries have shrunk to three, File4 and File5
  // would otherwise remain and be read again.
  profile.remove(QLatin1String(kRecentSection));
  profile.beginGroup(QLatin1String(kRecentSection));
  for (int i = 0; i < m_recentFiles.size(); ++i) profile.setValue(QStringLiteral("File%1").arg(i + 1), m_recentFiles[i]);
  profile.endGroup();
  profile.sync();
}

void DocApplication::AddToRecentFileList(const QString& path) {
  if (m_nMaxRecentFiles <= 0) return;
  // Newest first and without repeats: with a maximum of 2, adding c to the list a, b leaves c, a.
  m_recentFiles.removeAll(path);
  m_recentFiles.prepend(path);
  while (m_recentFiles.size() > m_nMaxRecentFiles) m_recentFiles.removeLast();
}

QString DocApplication::FullPath(const QString& path) {
  if (path.isEmpty()) return path;
  return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QString DocApplication::CanonicalPath(const QString& path) {
  const QString full = FullPath(path);
  const QString canonical = QFileInfo(full).canonicalFilePath();
  // Qt gives an empty canonical path for a file that does not exist; the full path is used then.
  return canonical.isEmpty() ? full : canonical;
}

Document* DocApplication::FindDocument(const QString& path) const {
  // Comparing canonical paths makes a symbolic link and its target one document.
  const QString canonical = CanonicalPath(path);
  for (const auto& t : m_templates)
    if (Document* document = t->FindDocument(canonical)) return document;
  return nullptr;
}

// Null can mean a failed open or one put off: a path that arrives while another open runs is
// queued and opened when that one ends. A file already open has its window activated and is
// returned without a documentOpened signal.
Document* DocApplication::OpenDocumentFile(const QString& path) {
  if (path.isEmpty() || m_templates.empty()) return nullptr;
  if (m_nOpening > 0) {
    // One open at a time: the runtime works on one file at a time.
    m_pendingOpens.append(path);
    return nullptr;
  }
  if (Document* document = FindDocument(path)) {
    for (const QPointer<MdiChildWindow>& frame : document->Frames())
      if (frame && frame->mdiArea()) {
        frame->mdiArea()->setActiveSubWindow(frame);
        break;
      }
    return document;
  }
  ++m_nOpening;
  Document* document = m_templates.front()->OpenDocumentFile(FullPath(path), m_pMainWnd);
  // Lowered before the signal, so a slot may open another file at once instead of having it
  // queued.
  --m_nOpening;
  if (document) emit documentOpened(document);
  if (m_nOpening == 0 && !m_pendingOpens.isEmpty()) {
    const QStringList pending = m_pendingOpens;
    // Copied and cleared first, because each call in the loop may queue new paths and works those
    // off itself before it returns.
    m_pendingOpens.clear();
    for (const QString& next : pending) OpenDocumentFile(next);
  }
  return document;
}

void DocApplication::OnFileOpen() {
  QFileDialog dialog(m_pMainWnd, QStringLiteral("Öffnen"));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilter(QStringLiteral("Alle Dateien (*)"));
  if (dialog.exec() != QDialog::Accepted) return;
  const QStringList files = dialog.selectedFiles();
  for (const QString& file : files) OpenDocumentFile(file);
}

// No document can refuse here, so the answer is true; a false would make
// MdiFrameWindow::closeEvent keep the main window open.
bool DocApplication::CloseAllDocuments() {
  for (const auto& t : m_templates)
    while (!t->Documents().empty()) t->Documents().back()->OnCloseDocument();
  return true;
}

void DocApplication::ReportMessage(const QString& text) const {
  // In batch mode, or without a main window, the text goes to stderr, because a message box would
  // wait for somebody to dismiss it.
  if (m_bBatch || !m_pMainWnd) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()), qPrintable(text));
    return;
  }
  QMessageBox::warning(m_pMainWnd, m_pMainWnd->BaseTitle(), text);
}

bool DocApplication::HandlesCommand(int id) const { return id == ID_FILE_OPEN; }

bool DocApplication::OnCommand(int id) {
  if (id == ID_FILE_OPEN) {
    OnFileOpen();
    return true;
  }
  return false;
}
