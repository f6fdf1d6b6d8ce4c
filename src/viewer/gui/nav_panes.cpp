// The navigation panes and the "Gehe zu" dialog; see nav_panes.h.
#include "viewer/gui/nav_panes.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <string_view>

#include "part21/step_file.h"
#include "runtime/instance.h"
#include "runtime/scope.h"
#include "viewer/gui/doc.h"
#include "viewer/gui/text_decode.h"
#include "viewer/gui/tree_view.h"
#include "viewer/instance_details.h"

// ---- NavigationHistory

void NavigationHistory::Visit(const QString& name) {
  // Showing the current instance again is no step, so a name just returned by Back or Forward can
  // be passed in here without harm to either list.
  if (name.isEmpty() || name == m_current) return;
  if (!m_current.isEmpty()) m_back.append(m_current);
  // A new visit ends the way forward: after A, B, C and one step back to B, visiting D leaves A
  // and B behind it and nothing ahead.
  m_forward.clear();
  m_current = name;
}

// Moves the current name to the forward list and takes the latest one from the back list. Both
// lists are used as stacks with the newest name last. An empty result means that there is no way
// back and that nothing changed.
QString NavigationHistory::Back() {
  if (m_back.isEmpty()) return {};
  m_forward.append(m_current);
  m_current = m_back.takeLast();
  return m_current;
}

QString NavigationHistory::Forward() {
  if (m_forward.isEmpty()) return {};
  m_back.append(m_current);
  m_current = m_forward.takeLast();
  return m_current;
}

// ---- the details

namespace {

QString Decoded(const std::string& text) { return DecodeText(text.data(), static_cast<qsizetype>(text.size())); }


// Gives an empty string for a missing entry or one without a name, so callers need no test of
// their own.
QString NameOf(const cct_ScopeEntry* entry) { return entry && entry->name ? QString::fromUtf8(entry->name) : QString(); }

// A pane shows a page in one piece, and a text engine lays out a page of
// megabytes (a workplan that lists a quarter of a million workingsteps,
// written out with their links) for seconds; so long texts are cut.
constexpr size_t kShownBytes = 4000;
// A limit of its own, because a list of short references holds many links within few bytes.
constexpr int kShownLinks = 200;

// The first bytes of text up to limit, cut before a character, and whether
// it was cut.
std::string_view Shown(std::string_view text, size_t limit, bool* cut) {
  *cut = text.size() > limit;
  if (!*cut) return text;
  // The loop below steps back over UTF-8 continuation bytes. If a two-byte character fills bytes
  // 3999 and 4000, byte 4000 is a continuation, so the end moves to 3999 and the character is left
  // out whole. Reading text[limit] is valid here because the text is longer than the limit.
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// Text from the file has to pass through here before it goes into a page, or a "<" or "&" in it
// would be read as markup. Decoding comes first, so that the escaping works on the final
// characters.
QString Escaped(std::string_view text) {
  return DecodeText(text.data(), static_cast<qsizetype>(text.size())).toHtmlEscaped();
}

// The value's text with each reference the attribute holds made a link,
// found in the order the attribute holds them; cut after kShownLinks links
// or kShownBytes bytes.
QString LinkedValue(const std::string& value, const cct_Type* holder) {
  QString html;
  // Everything before this offset is already in the page. Searching on from it gives equal
  // references one link each: in "(#12,#7)", with the reference texts #12 and #7, the first is
  // found at 1 and moves the offset to 4, the second is found at 5 and moves it to 7, and ")"
  // remains.
  size_t at = 0;
  int links = 0, references = 0;
  bool stopped = false;
  ForEachReferencedEntry(holder, [&](const cct_ScopeEntry* entry) {
    // Counted even after the links have stopped, because the closing note names the total.
    ++references;
    // Tested when a further reference arrives, so a value with exactly kShownLinks references is
    // not reported as cut.
    stopped |= links == kShownLinks || at > kShownBytes;
    if (stopped) return;
    const std::string text = ReferenceText(entry);
    const size_t found = value.find(text, at);
    // A reference whose text does not occur in the rest of the value gets no link, and the offset
    // stays for the next one.
    if (found == std::string::npos) return;
    html += Escaped(std::string_view(value).substr(at, found - at));
    // Both texts go into one arg call, which fills the places in a single pass; a "%1" within a
    // text is then not taken for a place. The "inst" scheme is what the pane's link handler looks
    // for.
    html += QStringLiteral("<a href=\"inst:%1\">%2</a>").arg(NameOf(entry).toHtmlEscaped(), Escaped(text));
    at = found + text.size();
    ++links;
  });
  bool cut;
  // The remainder gets only what is left of the byte limit. Once the offset is past the limit that
  // is 0, and the minimum keeps the unsigned subtraction from wrapping around.
  html += Escaped(Shown(std::string_view(value).substr(at), kShownBytes - std::min(at, kShownBytes), &cut));
  if (cut || stopped)
    html += stopped ? QStringLiteral(" \u2026 (%1 Verweise)").arg(references) : QStringLiteral(" \u2026");
  return html;
}

}  // namespace

QString UnitOfType(const std::string& declaredType) {
  static const struct {
    const char* type;
    const char* unit;
  } kUnits[] = {
      // Nothing in a file names its units. Lengths in millimetres, angles
      // in degrees and times in seconds are what every writer assumes;
      // speeds, spindle speeds and pressures are written in whatever the
      // writer chose (metres per second in one sample, millimetres per
      // minute and revolutions per minute in others), so they show bare
      // rather than with a unit that may be wrong. Ratios have none.
      {"length_measure", "mm"},
      {"positive_length_measure", "mm"},
      {"plane_angle_measure", "\u00b0"},
      {"time_measure", "s"},
  };
  // The element type of a list is the last word of its declared type.
  const size_t space = declaredType.rfind(' ');
  // Thus "LIST OF length_measure" is looked up as "length_measure" and gets mm. A type that is not
  // in the table gives an empty string, and the value is shown without a unit.
  const std::string type = space == std::string::npos ? declaredType : declaredType.substr(space + 1);
  for (const auto& u : kUnits)
    if (type == u.type) return QString::fromUtf8(u.unit);
  return {};
}

// Builds the page from the head line, the definition as the file has it, and a table of
// attributes. An instance without an entry, or a document without a reader, still gives a page,
// only without the definition.
QString DetailsHtml(CDoc& document, const cct_Instance& instance, bool repeated) {
  const cct_ScopeEntry* entry = instance.Entry();
  const QString name = NameOf(entry);
  const std::string definition =
      entry && document.m_pReader ? ReadDefinitionText(*document.m_pReader, *entry) : std::string();
  QString html = QStringLiteral("<p><b>#%1=%2</b>").arg(name.toHtmlEscaped(), Escaped(instance.TypeName() ? instance.TypeName() : "?"));
  if (entry && entry->line > 0) html += QStringLiteral(" &nbsp; Zeile %1").arg(entry->line);
  if (repeated)
    html += QStringLiteral(" &nbsp; <a href=\"first:%1\">Zum ersten Vorkommen</a>").arg(name.toHtmlEscaped());
  html += QStringLiteral("</p>");
  if (!definition.empty()) {
    bool cut;
    QString shown = Escaped(Shown(definition, kShownBytes, &cut));
    if (cut) shown += QStringLiteral(" \u2026");
    // The pre-wrap style keeps the line breaks and blanks of the definition, which HTML would
    // otherwise run together.
    html += QStringLiteral("<p style=\"white-space: pre-wrap; font-family: monospace;\">%1</p>")
                .arg(QStringLiteral("#") + name.toHtmlEscaped() + QLatin1Char('=') + shown);
  }
  // Two columns fit a narrow pane: the attribute with its declared type
  // below it, and the value with its unit.
  html += QStringLiteral(
      "<table width=\"100%\" cellspacing=\"0\" cellpadding=\"3\" border=\"1\" style=\"border-collapse: collapse;\">"
      "<tr><th align=\"left\">Attribut</th><th align=\"left\">Wert</th></tr>");
  // Gets the whole definition, not the shortened text shown above. The index of a detail is used
  // below to fetch the attribute itself, so the two have to be in the same order.
  const std::vector<AttributeDetail> details = DescribeAttributes(instance, definition);
  for (size_t i = 0; i < details.size(); ++i) {
    const AttributeDetail& d = details[i];
    const QString unit = UnitOfType(d.type);
    // One arg call with all four texts, so that a percent sign in a value cannot be taken for a
    // place. A value of "$" is an unset attribute in a Part 21 file and gets no unit.
    html += QStringLiteral("<tr><td>%1<br><span style=\"color: #606060;\">%2</span></td><td>%3%4</td></tr>")
                .arg(Escaped(d.name), Escaped(d.type), LinkedValue(d.value, instance.Attribute(static_cast<int>(i))),
                     unit.isEmpty() || d.value == "$" ? QString() : QStringLiteral(" ") + unit.toHtmlEscaped());
  }
  html += QStringLiteral("</table>");
  return html;
}

CDetailsPane::CDetailsPane(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  auto* row = new QHBoxLayout;
  m_pBack = new QToolButton(this);
  m_pBack->setArrowType(Qt::LeftArrow);
  m_pBack->setToolTip(QStringLiteral("Zurück"));
  m_pForward = new QToolButton(this);
  m_pForward->setArrowType(Qt::RightArrow);
  m_pForward->setToolTip(QStringLiteral("Vorwärts"));
  m_pGoTo = new QLineEdit(this);
  m_pGoTo->setPlaceholderText(QStringLiteral("#Nummer"));
  m_pGoTo->setClearButtonEnabled(true);
  auto* label = new QLabel(QStringLiteral("&Gehe zu:"), this);
  label->setBuddy(m_pGoTo);
  row->addWidget(m_pBack);
  row->addWidget(m_pForward);
  row->addWidget(label);
  row->addWidget(m_pGoTo, 1);
  layout->addLayout(row);
  m_pStatus = new QLabel(this);
  m_pStatus->setStyleSheet(QStringLiteral("color: #a00000;"));
  m_pStatus->hide();
  layout->addWidget(m_pStatus);
  m_pBrowser = new QTextBrowser(this);
  // Without this the browser would try to load a link as a page of its own and replace the
  // details. Links are only reported, and the owner of the pane decides what to show.
  m_pBrowser->setOpenLinks(false);
  layout->addWidget(m_pBrowser, 1);
  connect(m_pBack, &QToolButton::clicked, this, &CDetailsPane::backRequested);
  connect(m_pForward, &QToolButton::clicked, this, &CDetailsPane::forwardRequested);
  connect(m_pGoTo, &QLineEdit::returnPressed, this, [this]() { emit goToRequested(m_pGoTo->text()); });
  // The schemes match the links that LinkedValue and DetailsHtml write. For "inst:12" the scheme
  // is "inst" and the path is the name 12; other schemes are ignored.
  connect(m_pBrowser, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
    if (url.scheme() == QLatin1String("inst")) emit instanceActivated(url.path());
    if (url.scheme() == QLatin1String("first")) emit firstOccurrenceRequested(url.path());
  });
}

// An empty text takes the line away, so that it uses no space in the pane.
void CDetailsPane::SetStatus(const QString& text) {
  m_pStatus->setText(text);
  m_pStatus->setVisible(!text.isEmpty());
}

void CDetailsPane::Clear() {
  m_strShown.clear();
  m_pBrowser->clear();
}

// Without a document, without its navigation or with an unknown name the pane is emptied, so that
// it does not go on showing an earlier instance.
void CDetailsPane::ShowDetails(CDoc* document, const QString& name, bool repeated) {
  InstanceNavigation* navigation = document ? document->Navigation() : nullptr;
  const cct_Instance* instance = navigation ? navigation->InstanceNamed(name.toStdString()) : nullptr;
  if (!instance) {
    Clear();
    return;
  }
  m_strShown = name;
  m_pBrowser->setHtml(DetailsHtml(*document, *instance, repeated));
}

// ---- referenced by

namespace {
// The order of the titles has to match the columns in the data methods of the two models below.
const char* const kReferenceTitles[3] = {"Instanz", "Attribut", "Zeile"};
const char* const kSearchTitles[3] = {"Instanz", "Fundstelle", "Text"};

// "?" for an instance the open could not load.
QString AttributeNameOf(const cct_ScopeEntry* entry, int attribute) {
  const auto* instance = static_cast<const cct_Instance*>(entry->instance);
  const char* name = instance ? instance->AttributeName(attribute) : nullptr;
  return QString::fromUtf8(name ? name : "?");
}

}  // namespace

ReferencesModel::ReferencesModel(QObject* parent) : InstanceRowsModel(kReferenceTitles, parent) {}

QVariant ReferencesModel::data(const QModelIndex& index, int role) const {
  // Rows and roles that have nothing to display give null here, and the view gets an empty value.
  const ReferenceFrom* from = DisplayedRow(index, role);
  if (!from) return {};
  switch (index.column()) {
    case 0:
      return Decoded(ReferenceText(from->source));
    case 1:
      return AttributeNameOf(from->source, from->attribute);
    default:
      return from->source->line;
  }
}

namespace {

// Shared by the references and search lists, both flat tables. Uniform row heights spare the view
// from measuring every row, which matters in long lists; all rows must then really be of one
// height.
QTreeView* ListView(QWidget* parent) {
  auto* list = new QTreeView(parent);
  list->setRootIsDecorated(false);
  list->setUniformRowHeights(true);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->header()->setStretchLastSection(true);
  return list;
}

}  // namespace

CReferencesPane::CReferencesPane(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  m_pTitle = new QLabel(this);
  layout->addWidget(m_pTitle);
  m_pList = ListView(this);
  m_pModel = new ReferencesModel(this);
  m_pList->setModel(m_pModel);
  layout->addWidget(m_pList, 1);
  // The model is asked for the name at the moment of activation, so the row is looked up in the
  // rows shown then.
  connect(m_pList, &QTreeView::activated, this,
          [this](const QModelIndex& index) { emit instanceActivated(m_pModel->NameAt(index.row())); });
}

void CReferencesPane::Clear() {
  m_pTitle->clear();
  m_pModel->SetRows({});
}

void CReferencesPane::ShowReferences(CDoc* document, const QString& name) {
  InstanceNavigation* navigation = document ? document->Navigation() : nullptr;
  const cct_Instance* instance = navigation ? navigation->InstanceNamed(name.toStdString()) : nullptr;
  if (!instance) {
    Clear();
    return;
  }
  // The list and the count in the title come from the same range and so agree. An empty range is a
  // normal result and gets its own title.
  const ReferenceIndex::Range range = navigation->References()->ReferencesTo(instance->Entry());
  m_pModel->SetRows({range.begin(), range.end()});
  m_pTitle->setText(range.empty() ? QStringLiteral("Keine Verweise auf #%1").arg(name)
                                  : QStringLiteral("Verweise auf #%1: %2").arg(name).arg(range.size()));
  m_pList->resizeColumnToContents(0);
}

// ---- search

SearchResultsModel::SearchResultsModel(QObject* parent) : InstanceRowsModel(kSearchTitles, parent) {}

QVariant SearchResultsModel::data(const QModelIndex& index, int role) const {
  const SearchHit* hit = DisplayedRow(index, role);
  if (!hit) return {};
  switch (index.column()) {
    case 0:
      return Decoded(ReferenceText(hit->entry));
    case 1:
      // There is no default here, so that a compiler can warn when a new kind of hit is added. A
      // kind not handled shows an empty cell.
      switch (hit->where) {
        case SearchHit::Where::kInstanceName:
          return QStringLiteral("Instanz");
        case SearchHit::Where::kEntityName:
          return QStringLiteral("Entität");
        case SearchHit::Where::kStringValue:
          return AttributeNameOf(hit->entry, hit->attribute);
      }
      return {};
    default:
      return Decoded(hit->text);
  }
}

CSearchPane::CSearchPane(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  auto* row = new QHBoxLayout;
  m_pField = new QLineEdit(this);
  m_pField->setPlaceholderText(QStringLiteral("Entität, #Nummer oder Text"));
  m_pField->setClearButtonEnabled(true);
  auto* run = new QPushButton(QStringLiteral("&Suchen"), this);
  row->addWidget(m_pField, 1);
  row->addWidget(run);
  layout->addLayout(row);
  m_pCount = new QLabel(this);
  layout->addWidget(m_pCount);
  m_pList = ListView(this);
  m_pModel = new SearchResultsModel(this);
  m_pList->setModel(m_pModel);
  layout->addWidget(m_pList, 1);
  // Enter and the button ask for a search in the same way. The pane holds no document, so the
  // search runs when Search is called with one.
  connect(m_pField, &QLineEdit::returnPressed, this, &CSearchPane::searchRequested);
  connect(run, &QPushButton::clicked, this, &CSearchPane::searchRequested);
  connect(m_pList, &QTreeView::activated, this,
          [this](const QModelIndex& index) { emit instanceActivated(m_pModel->NameAt(index.row())); });
}

void CSearchPane::Clear() {
  m_pModel->SetRows({});
  m_pCount->clear();
}

void CSearchPane::Search(CDoc* document) {
  // While a document is being opened its instances are not searched, and the old hits go as well.
  if (!document || !document->m_pFileScope || CDoc::IsOpening()) {
    Clear();
    return;
  }
  // One more than shown tells that there are more.
  std::vector<SearchHit> hits =
      SearchInstances(*document->m_pFileScope, m_pField->text().toStdString(), kHitLimit + 1);
  // With kHitLimit + 1 hits the last is dropped and the title speaks of the first ones; with
  // exactly kHitLimit the title gives a plain count.
  const bool more = hits.size() > kHitLimit;
  if (more) hits.pop_back();
  // Taken before the hits are moved into the model, as the vector cannot be relied on for its size
  // afterwards.
  const size_t count = hits.size();
  m_pModel->SetRows(std::move(hits));
  m_pCount->setText(count == 0 ? QStringLiteral("Nichts gefunden")
                    : more     ? QStringLiteral("Die ersten %1 Fundstellen").arg(count)
                               : QStringLiteral("%1 Fundstellen").arg(count));
  m_pList->resizeColumnToContents(0);
}

// ---- go to

CGoToDialog::CGoToDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Gehe zu Instanz"));
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  m_pField = new QLineEdit(this);
  m_pField->setPlaceholderText(QStringLiteral("#Nummer"));
  auto* label = new QLabel(QStringLiteral("&Instanz:"), this);
  label->setBuddy(m_pField);
  row->addWidget(label);
  row->addWidget(m_pField, 1);
  layout->addLayout(row);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  // Set by hand so that the button is German whether or not a Qt translation is loaded.
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Reads the field when called, so it is meant for use after the dialog was accepted and while it
// still exists.
QString CGoToDialog::Name() const { return InstanceNameInInput(m_pField->text()); }
