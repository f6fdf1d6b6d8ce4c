// The findings pane; see findings_pane.h.
#include "viewer/gui/findings_pane.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>
#include <type_traits>

namespace {

// The same number serves as the sort value of the severity column and as the index into the
// filter's three m_shown flags, so it has to stay within 0 to 2. Errors come first in ascending
// order, and whatever is neither error nor warning counts as 2.
int Rank(CheckSeverity severity) {
  return severity == CheckSeverity::kError ? 0 : severity == CheckSeverity::kWarning ? 1 : 2;
}

// Names are mostly numbers: #9 sorts before #10. Others follow them.
qlonglong InstanceNumber(std::string_view name) {
  // ok turns false for a name that is no number and for one too large for a qlonglong; both get
  // the largest value and so tie with each other. "9" gives 9 and "10" gives 10, where a text
  // comparison would put "10" first.
  bool ok = false;
  const qlonglong n = QByteArrayView(name.data(), qsizetype(name.size())).toLongLong(&ok);
  return ok ? n : std::numeric_limits<qlonglong>::max();
}

QString Text(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// A finding without an instance shares the largest key with the non-numeric names, so it sorts
// after the numbered ones.
qlonglong InstanceKey(const CheckFinding& f) {
  return f.Instance().empty() ? std::numeric_limits<qlonglong>::max() : InstanceNumber(f.Instance());
}

bool IsAscii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}
bool IsAscii(const QString& text) {
  for (QChar c : text)
    if (c.unicode() >= 0x80) return false;
  return true;
}

// lowerNeedle in lower case already.
bool ContainsIgnoringCase(std::string_view text, std::string_view lowerNeedle) {
  // Only A to Z are folded here, so the result agrees with a Qt search only while both texts are
  // ASCII; the callers check that first. For "Fehler" and "hl" the starts 0 and 1 fail at once,
  // and start 2 matches both characters.
  if (lowerNeedle.size() > text.size()) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (size_t at = 0; at + lowerNeedle.size() <= text.size(); ++at) {
    size_t k = 0;
    while (k < lowerNeedle.size() && lower(text[at + k]) == lowerNeedle[k]) ++k;
    if (k == lowerNeedle.size()) return true;
  }
  return false;
}

// The text a column shows, in UTF-8, for the columns of texts the filter
// and the sort look at.
void AppendColumnText(std::string& out, const CheckFinding& f, int column) {
  // Appends to out without clearing it, which is the caller's part. Each case has to yield the
  // same characters as the display role in FindingsModel::data, or filter and sort would disagree
  // with what the table shows.
  switch (column) {
    case FindingsModel::kSeverity:
      out += FindingsModel::SeverityText(f.severity).toStdString();
      break;
    case FindingsModel::kRule:
      out += f.Rule();
      break;
    case FindingsModel::kLine:
      // A line of 0 or less adds nothing, as its cell is blank.
      if (f.line > 0) out += std::to_string(f.line);
      break;
    case FindingsModel::kInstance:
      if (!f.Instance().empty()) (out += '#') += f.Instance();
      break;
    case FindingsModel::kWhere:
      out += f.Entity();
      if (!f.Attribute().empty()) (out += '.') += f.Attribute();
      break;
    case FindingsModel::kMessage:
      f.AppendMessage(out);
      break;
  }
}

// The display form of the kWhere column; the dot appears only with an attribute, just as in
// AppendColumnText.
QString Where(const CheckFinding& f) {
  if (f.Attribute().empty()) return Text(f.Entity());
  return Text(f.Entity()) + QLatin1Char('.') + Text(f.Attribute());
}

}  // namespace

QString FindingsModel::SeverityText(CheckSeverity severity) {
  switch (severity) {
    case CheckSeverity::kError:
      return QStringLiteral("Fehler");
    case CheckSeverity::kWarning:
      return QStringLiteral("Warnung");
    case CheckSeverity::kNote:
      break;
  }
  return QStringLiteral("Hinweis");
}

void FindingsModel::SetFindings(std::shared_ptr<const std::vector<CheckFinding>> findings) {
  beginResetModel();
  // A null list is replaced by an empty one, so m_findings can be dereferenced everywhere without
  // a check.
  m_findings = findings ? std::move(findings) : std::make_shared<const std::vector<CheckFinding>>();
  // The row numbers in this order belong to the old list; the next highlight builds them anew. The
  // highlighted instance itself is kept, so its rows in the new list are lit without another call.
  m_rowsByInstance.clear();
  endResetModel();
}

void FindingsModel::SetHighlighted(const QString& instance) {
  if (instance == m_highlighted) return;
  // The old name is taken out before the new one is stored, because its rows must be announced
  // too. Both members hold the new instance before a signal goes out, since a view may call data()
  // in response and must then find the old rows unlit.
  const std::string before = std::move(m_highlightedUtf8);
  m_highlighted = instance;
  m_highlightedUtf8 = instance.toStdString();
  // Only the rows of the instance lit before and of the one lit now change.
  // Telling of those alone keeps the filter from looking at every row again
  // on each selection, which on a million findings took longer than the
  // rest of going to an instance.
  // PERF: viewer_navigation_bench, "go to #id, list fetched": median 49 ms
  // with every row announced, 39 ms with a pass over the rows for these,
  // 28 ms with the rows found in their order by instance;
  // AnalysisTest::aFindingLeadsToItsNodeAndTheNodeToItsFindings.
  if (m_findings->empty()) return;
  // The list is not empty here, so an empty order means it was not built yet. Names are compared
  // as text, not as numbers: it only matters that equal names lie together and that AnnounceRowsOf
  // searches by the same order. The stable sort keeps the rows of one instance ascending, which
  // the joining of runs there relies on.
  if (m_rowsByInstance.empty()) {
    m_rowsByInstance.resize(m_findings->size());
    for (uint32_t row = 0; row < m_rowsByInstance.size(); ++row) m_rowsByInstance[row] = row;
    std::stable_sort(m_rowsByInstance.begin(), m_rowsByInstance.end(), [this](uint32_t a, uint32_t b) {
      return (*m_findings)[a].Instance() < (*m_findings)[b].Instance();
    });
  }
  // An empty name is skipped because findings without an instance are never lit.
  if (!before.empty()) AnnounceRowsOf(before);
  if (!m_highlightedUtf8.empty()) AnnounceRowsOf(m_highlightedUtf8);
}

void FindingsModel::AnnounceRowsOf(std::string_view instance) {
  const auto [first, last] = std::equal_range(
      m_rowsByInstance.begin(), m_rowsByInstance.end(), instance, [this](const auto& a, const auto& b) {
        // equal_range calls the comparison both as (row, name) and as (name, row); the type of the
        // first argument tells which one it is.
        if constexpr (std::is_same_v<std::decay_t<decltype(a)>, uint32_t>)
          return (*m_findings)[a].Instance() < b;
        else
          return a < (*m_findings)[b].Instance();
      });
  // Rows of one instance are mostly neighbours: one signal for each run.
  for (auto it = first; it != last;) {
    // Rows 4, 5, 6 and 9 give two signals, 4 to 6 and 9 to 9. The loop condition below moves the
    // iterator, so it already stands on the next run's first row when the signal is sent.
    const int start = static_cast<int>(*it);
    int end = start;
    while (++it != last && static_cast<int>(*it) == end + 1) ++end;
    emit dataChanged(index(start, 0), index(end, kColumns - 1), {Qt::BackgroundRole, Qt::FontRole});
  }
}

int FindingsModel::rowCount(const QModelIndex& parent) const {
  // A table's cells have no children, so a valid parent has no rows.
  return parent.isValid() ? 0 : static_cast<int>(m_findings->size());
}

int FindingsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QVariant FindingsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= kColumns) return {};
  const CheckFinding& f = (*m_findings)[static_cast<size_t>(index.row())];
  // Without the first test, an empty highlight would equal the empty name of every finding that
  // has no instance and light them all.
  const bool lit = !m_highlighted.isEmpty() && f.Instance() == m_highlightedUtf8;
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
      switch (index.column()) {
        case kSeverity:
          return SeverityText(f.severity);
        case kRule:
          return Text(f.Rule());
        case kLine:
          return f.line > 0 ? QVariant(qlonglong(f.line)) : QVariant(QString());
        case kInstance:
          return f.Instance().empty() ? QString() : QLatin1Char('#') + Text(f.Instance());
        case kWhere:
          return Where(f);
        case kMessage:
          return QString::fromStdString(f.Message());
      }
      break;
    case kSortRole:
      switch (index.column()) {
        case kSeverity:
          return Rank(f.severity);
        case kLine:
          return qlonglong(f.line);
        case kInstance:
          return InstanceKey(f);
        default:
          // Rule, where and message sort by their displayed text. FindingsFilter::lessThan gets
          // here through its base class when it cannot compare the records itself.
          return data(index, Qt::DisplayRole);
      }
    case kInstanceRole:
      return Text(f.Instance());
    case Qt::BackgroundRole:
      if (lit) return QColor(255, 230, 170);
      break;
    case Qt::ForegroundRole:
      if (index.column() == kSeverity)
        return f.severity == CheckSeverity::kError     ? QColor(180, 0, 0)
               : f.severity == CheckSeverity::kWarning ? QColor(160, 100, 0)
                                                       : QColor(60, 60, 60);
      break;
    default:
      break;
  }
  return {};
}

QVariant FindingsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
  static const char* const titles[kColumns] = {"Schwere", "Regel", "Zeile", "Instanz", "Entität.Attribut", "Meldung"};
  // The titles stand in the order of enum Column; a new column needs its title at the same place.
  return section >= 0 && section < kColumns ? QString::fromUtf8(titles[section]) : QVariant();
}

FindingsFilter::FindingsFilter(QObject* parent) : QSortFilterProxyModel(parent) {
  setSortRole(FindingsModel::kSortRole);
}

void FindingsFilter::SetSeverityShown(CheckSeverity severity, bool shown) {
  // Indexed by rank, as filterAcceptsRow reads it, not by the enum's value.
  m_shown[Rank(severity)] = shown;
  invalidateFilter();
}

void FindingsFilter::SetText(const QString& text) {
  m_text = text.trimmed();
  // Left empty for a text with other characters, which sends filterAcceptsRow to the displayed
  // texts. An empty filter leaves it empty as well, but that case returns before this member is
  // looked at.
  m_asciiText.clear();
  if (IsAscii(m_text)) m_asciiText = m_text.toLower().toStdString();
  invalidateFilter();
}

const FindingsModel* FindingsFilter::Findings() const { return qobject_cast<const FindingsModel*>(sourceModel()); }

bool FindingsFilter::filterAcceptsRow(int row, const QModelIndex& parent) const {
  const FindingsModel* findings = Findings();
  if (!findings || row >= findings->rowCount()) return false;
  const CheckFinding& f = findings->Findings()[static_cast<size_t>(row)];
  if (!m_shown[Rank(f.severity)]) return false;
  if (m_text.isEmpty()) return true;
  for (int column = 0; column < FindingsModel::kColumns; ++column) {
    if (!m_asciiText.empty()) {
      // An ASCII text in ASCII texts: found without a QString for each.
      // PERF: findings_bench on a million orphans: filtered by a text in
      // 147 ms against 544 ms through the texts; AnalysisTest's
      // findingsSortAndFilter holds it to what the texts contain.
      m_left.clear();
      AppendColumnText(m_left, f, column);
      // Only an ASCII cell is decided here, and a miss goes on to the next column. Other cells
      // take the Qt search below, which folds more than A to Z.
      if (IsAscii(m_left)) {
        if (ContainsIgnoringCase(m_left, m_asciiText)) return true;
        continue;
      }
    }
    if (findings->index(row, column, parent).data().toString().contains(m_text, Qt::CaseInsensitive)) return true;
  }
  return false;
}

bool FindingsFilter::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  const FindingsModel* findings = Findings();
  // The records can be compared directly only for two valid rows of one column in a FindingsModel.
  if (!findings || left.column() != right.column() || left.row() >= findings->rowCount() ||
      right.row() >= findings->rowCount())
    return QSortFilterProxyModel::lessThan(left, right);
  const CheckFinding& a = findings->Findings()[static_cast<size_t>(left.row())];
  const CheckFinding& b = findings->Findings()[static_cast<size_t>(right.row())];
  switch (left.column()) {
    case FindingsModel::kSeverity:
      return Rank(a.severity) < Rank(b.severity);
    case FindingsModel::kLine:
      return a.line < b.line;
    case FindingsModel::kInstance:
      // Two findings without a numeric instance have equal keys, so neither is less than the
      // other.
      return InstanceKey(a) < InstanceKey(b);
    default:
      break;
  }
  // clear() keeps the capacity, so a long sort does not allocate for each comparison.
  // filterAcceptsRow uses m_left too, hence each use starts by clearing it.
  m_left.clear();
  m_right.clear();
  AppendColumnText(m_left, a, left.column());
  AppendColumnText(m_right, b, left.column());
  // Bytes of ASCII compare as the displayed texts do; others are compared
  // as those texts.
  if (IsAscii(m_left) && IsAscii(m_right)) return m_left < m_right;
  return QSortFilterProxyModel::lessThan(left, right);
}

CFindingsPane::CFindingsPane(QWidget* parent) : QWidget(parent) {
  m_pModel = new FindingsModel(this);
  m_pFilter = new FindingsFilter(this);
  m_pFilter->setSourceModel(m_pModel);

  m_pText = new QLineEdit(this);
  m_pText->setPlaceholderText(QStringLiteral("Filter"));
  m_pText->setClearButtonEnabled(true);
  auto* bar = new QHBoxLayout;
  auto* label = new QLabel(QStringLiteral("&Filter:"), this);
  label->setBuddy(m_pText);
  bar->addWidget(label);
  bar->addWidget(m_pText, 1);
  const char* const names[3] = {"F&ehler", "&Warnungen", "&Hinweise"};
  // The box's position doubles as the severity's enum value, here and in SeverityBox, so the names
  // must follow the enum's order.
  for (int i = 0; i < 3; ++i) {
    m_pSeverity[i] = new QCheckBox(QString::fromUtf8(names[i]), this);
    // Checked before the signal is connected, so this does not start a filter run; it matches the
    // filter's initial flags.
    m_pSeverity[i]->setChecked(true);
    const auto severity = static_cast<CheckSeverity>(i);
    connect(m_pSeverity[i], &QCheckBox::toggled, this, [this, severity](bool on) {
      m_pFilter->SetSeverityShown(severity, on);
      UpdateCount();
    });
    bar->addWidget(m_pSeverity[i]);
  }
  m_pCount = new QLabel(this);
  bar->addWidget(m_pCount);

  m_pTable = new QTableView(this);
  m_pTable->setModel(m_pFilter);
  m_pTable->setSortingEnabled(true);
  m_pTable->sortByColumn(FindingsModel::kLine, Qt::AscendingOrder);
  m_pTable->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_pTable->setSelectionMode(QAbstractItemView::SingleSelection);
  m_pTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_pTable->setWordWrap(false);
  m_pTable->verticalHeader()->hide();
  // One height for all rows, taken from the font, which suits single-line cells as wrapping is
  // off.
  m_pTable->verticalHeader()->setDefaultSectionSize(m_pTable->fontMetrics().height() + 6);
  m_pTable->horizontalHeader()->setStretchLastSection(true);
  m_pTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  connect(m_pTable, &QTableView::activated, this, [this](const QModelIndex& index) {
    // The index belongs to the filter, which passes the role on to the model, so no mapping is
    // needed. The role is answered in every column, so any cell of the row will do.
    const QString instance = index.data(FindingsModel::kInstanceRole).toString();
    if (!instance.isEmpty()) emit instanceActivated(instance);
  });
  connect(m_pText, &QLineEdit::textChanged, this, [this](const QString& text) {
    m_pFilter->SetText(text);
    UpdateCount();
  });
  // Connected after the filter got its source model, so the filter has handled the reset by the
  // time the rows are counted.
  connect(m_pModel, &QAbstractItemModel::modelReset, this, [this]() {
    m_pTable->resizeColumnsToContents();
    UpdateCount();
  });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->addLayout(bar);
  layout->addWidget(m_pTable, 1);
  UpdateCount();
}

void CFindingsPane::UpdateCount() {
  // With 3 of 10 findings passing the filter this reads "3 von 10". Whoever changes the filter has
  // to call it afterwards, as the slots above do.
  m_pCount->setText(QStringLiteral("%1 von %2").arg(m_pFilter->rowCount()).arg(m_pModel->rowCount()));
}
