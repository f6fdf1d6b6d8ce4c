// The statistics pane; see statistics_pane.h.
#include "viewer/gui/statistics_pane.h"

#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <map>
#include <unordered_map>

#include "runtime/input_file.h"
#include "runtime/scope.h"
#include "viewer/instance_details.h"


// Turns the entries of a file's scope and the checker's findings into one row per entity, and
// shows the rows as a table, a bar chart and a line of totals. CountEntities tallies and sorts the
// rows, and SetCounts puts them into StatisticsModel. The model reset that follows rewrites the
// totals directly and reaches the table and the chart through a sort proxy. Because both views
// read that proxy, sorting the table reorders the bars as well.
std::vector<EntityCount> CountEntities(cct_InputFile& file, const std::vector<CheckFinding>& findings) {
  std::map<int, qlonglong> byEntity;
  std::map<QString, qlonglong> unknown;
  cct_Scope::Iterator it;
  file.fileScope.Begin(it);
  while (const cct_ScopeEntry* entry = file.fileScope.List(it)) {
    // Position 0 marks an entry without a definition in the file, such as a name that is merely
    // referred to; it must not count as an instance.
    if (entry->filePosition == 0) continue;
    if (entry->typeID != 0) {
      ++byEntity[entry->typeID];
      continue;
    }
    // Without a type ID the keyword has to be read from the file's text. That costs more than the
    // ID lookup, so known types skip it.
    const QString keyword = QString::fromStdString(DefinitionKeyword(ReadDefinitionText(file, *entry)));
    ++unknown[keyword.isEmpty() ? QStringLiteral("(complex instance)") : keyword];
  }
  // Findings share their entity texts: counted by text once per text, not
  // once per finding.
  std::unordered_map<const char*, qlonglong> byText;
  // The key is the pointer, not the characters, so equal texts at two addresses get two entries
  // here; the QString map below adds them together. Findings with an empty entity name are left
  // out, and the pointer itself must not be null.
  for (const CheckFinding& f : findings)
    if (*f.entity) ++byText[f.entity];
  std::map<QString, qlonglong> findingsOf;
  for (const auto& [text, n] : byText) findingsOf[QString::fromUtf8(text)] += n;

  std::vector<EntityCount> counts;
  for (const auto& [id, n] : byEntity) {
    const char* name = EntityNameOf(id);
    counts.push_back({QString::fromLatin1(name ? name : "?"), true, n, 0});
  }
  for (const auto& [keyword, n] : unknown) counts.push_back({keyword, false, n, 0});
  // The lookup goes by name, so findings for an entity without a row here appear nowhere in the
  // result.
  for (EntityCount& c : counts) c.findings = findingsOf.count(c.name) ? findingsOf[c.name] : 0;
  std::sort(counts.begin(), counts.end(), [](const EntityCount& a, const EntityCount& b) {
    // Larger counts first, ties by name: B 5, A 5, C 9 becomes C, A, B.
    return a.instances != b.instances ? a.instances > b.instances : a.name < b.name;
  });
  return counts;
}

void StatisticsModel::SetCounts(std::vector<EntityCount> counts) {
  beginResetModel();
  // The swap has to stay between the begin and end calls: the end emits modelReset, and the views
  // and the totals read the new rows in response.
  m_counts = std::move(counts);
  endResetModel();
}

int StatisticsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_counts.size());
}

int StatisticsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QVariant StatisticsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= kColumns) return {};
  const EntityCount& c = m_counts[static_cast<size_t>(index.row())];
  if (role == Qt::DisplayRole || role == kSortRole) {
    switch (index.column()) {
      case kEntity:
        // Sorting gets the bare name, so the suffix shown for unknown keywords has no influence on
        // the order. The counts stay numbers for the same reason: 9 sorts before 10, which text
        // would reverse.
        if (role == kSortRole || c.known) return c.name;
        return c.name + QStringLiteral(" (nicht im Schema)");
      case kInstances:
        return c.instances;
      case kFindings:
        return c.findings;
    }
  }
  if (role == Qt::TextAlignmentRole && index.column() != kEntity)
    return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
  if (role == Qt::ForegroundRole && index.column() == kEntity && !c.known) return QColor(180, 0, 0);
  return {};
}

QVariant StatisticsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
  static const char* const titles[kColumns] = {"Entität", "Instanzen", "Meldungen"};
  return section >= 0 && section < kColumns ? QString::fromUtf8(titles[section]) : QVariant();
}

// The chart's height depends on the row count, so a reset must renew the size hint as well as
// repaint. A re-sort arrives as layoutChanged and needs the repaint for the new order.
CEntityChart::CEntityChart(QAbstractItemModel* model, QWidget* parent) : QWidget(parent), m_pModel(model) {
  auto follow = [this]() {
    updateGeometry();
    adjustSize();
    update();
  };
  connect(m_pModel, &QAbstractItemModel::modelReset, this, follow);
  connect(m_pModel, &QAbstractItemModel::layoutChanged, this, follow);
}

int CEntityChart::RowHeight() const { return fontMetrics().height() + 4; }

// The 8 extra pixels are 4 above and 4 below the rows, matching the offset in paintEvent. With a
// row height of 20, 10 rows need 208 pixels; an empty model keeps the height of one row.
QSize CEntityChart::sizeHint() const { return {360, std::max(1, m_pModel->rowCount()) * RowHeight() + 8}; }

void CEntityChart::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().base());
  const int rows = m_pModel->rowCount();
  // Starting at 1 keeps the divisions below valid when there are no rows. Instances and findings
  // share this maximum, so their bars can be compared with each other.
  qlonglong most = 1;
  int nameWidth = 0;
  for (int r = 0; r < rows; ++r) {
    most = std::max({most, m_pModel->index(r, StatisticsModel::kInstances).data().toLongLong(),
                     m_pModel->index(r, StatisticsModel::kFindings).data().toLongLong()});
    nameWidth = std::max(nameWidth, fontMetrics().horizontalAdvance(m_pModel->index(r, StatisticsModel::kEntity).data().toString()));
  }
  // Long names get at most half of the width and are elided in the middle when drawn.
  nameWidth = std::min(nameWidth + 8, width() / 2);
  const int h = RowHeight();
  // The 60 pixels hold the figures behind the longest bar: a gap of 4 and a text box of 56. At
  // width 360 with names 120 wide, nameWidth is 128 and 172 remain for bars.
  const int barRoom = std::max(10, width() - nameWidth - 60);
  for (int r = 0; r < rows; ++r) {
    const int y = 4 + r * h;
    const QString name = m_pModel->index(r, StatisticsModel::kEntity).data().toString();
    const qlonglong instances = m_pModel->index(r, StatisticsModel::kInstances).data().toLongLong();
    const qlonglong findings = m_pModel->index(r, StatisticsModel::kFindings).data().toLongLong();
    painter.setPen(palette().text().color());
    painter.drawText(QRect(4, y, nameWidth - 8, h), Qt::AlignVCenter | Qt::AlignRight,
                     fontMetrics().elidedText(name, Qt::ElideMiddle, nameWidth - 8));
    // Multiplying before dividing keeps the proportion in integer arithmetic: 50 of at most 200 in
    // 172 pixels gives 43. Tiny counts still get one pixel.
    const int w = std::max(1, int(barRoom * instances / most));
    painter.fillRect(QRect(nameWidth, y + 2, w, h / 2), QColor(60, 110, 190));
    // The findings bar lies directly under the instances bar. With h at 20 the upper one covers
    // y+2 to y+11 and the lower one y+12 to y+18.
    if (findings > 0)
      painter.fillRect(QRect(nameWidth, y + 2 + h / 2, std::max(1, int(barRoom * findings / most)), h / 2 - 3),
                       QColor(200, 60, 40));
    painter.drawText(QRect(nameWidth + w + 4, y, 56, h), Qt::AlignVCenter | Qt::AlignLeft,
                     findings > 0 ? QStringLiteral("%1 / %2").arg(instances).arg(findings) : QString::number(instances));
  }
}

CStatisticsPane::CStatisticsPane(QWidget* parent) : QWidget(parent) {
  m_pModel = new StatisticsModel(this);
  m_pSorted = new QSortFilterProxyModel(this);
  m_pSorted->setSourceModel(m_pModel);
  // Without this role the proxy would compare the display texts, including the suffix of unknown
  // keywords.
  m_pSorted->setSortRole(StatisticsModel::kSortRole);

  m_pTable = new QTableView(this);
  m_pTable->setModel(m_pSorted);
  // The model's own order until a column is chosen: most frequent first.
  m_pTable->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
  // Enabling sorting sorts at once by the header's indicator, so the indicator must already be
  // cleared to keep the model's order.
  m_pTable->setSortingEnabled(true);
  m_pTable->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_pTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_pTable->verticalHeader()->hide();
  m_pTable->verticalHeader()->setDefaultSectionSize(m_pTable->fontMetrics().height() + 6);
  m_pTable->horizontalHeader()->setSectionResizeMode(StatisticsModel::kEntity, QHeaderView::Stretch);
  m_pTable->horizontalHeader()->setSectionResizeMode(StatisticsModel::kInstances, QHeaderView::ResizeToContents);
  m_pTable->horizontalHeader()->setSectionResizeMode(StatisticsModel::kFindings, QHeaderView::ResizeToContents);

  // The chart gets the proxy, not the source model, so that it follows the table's order.
  m_pChart = new CEntityChart(m_pSorted, this);
  auto* scroll = new QScrollArea(this);
  scroll->setWidget(m_pChart);
  scroll->setWidgetResizable(true);

  m_pSummary = new QLabel(this);
  // The totals come from the source model, as order does not matter to them. The label stays empty
  // until the first reset.
  connect(m_pModel, &QAbstractItemModel::modelReset, this, [this]() {
    qlonglong instances = 0, findings = 0;
    for (const EntityCount& c : m_pModel->Counts()) {
      instances += c.instances;
      findings += c.findings;
    }
    m_pSummary->setText(QStringLiteral("%1 Instanzen von %2 Entitäten, %3 Meldungen zu ihnen")
                            .arg(instances)
                            .arg(m_pModel->rowCount())
                            .arg(findings));
  });

  auto* split = new QSplitter(Qt::Vertical, this);
  split->addWidget(m_pTable);
  split->addWidget(scroll);
  split->setStretchFactor(0, 1);
  split->setStretchFactor(1, 1);
  // Equal sizes are shared out in proportion to the real height, so both halves start out the
  // same.
  split->setSizes({1000, 1000});
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->addWidget(m_pSummary);
  layout->addWidget(split, 1);
}
