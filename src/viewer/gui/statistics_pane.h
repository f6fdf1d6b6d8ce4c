// How many instances of each entity the scan found, with the findings of
// each: the counts of "stepnc info" (keywords the schema lacks among them)
// as a table and as a bar chart in the table's order.
#pragma once

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <QWidget>
#include <vector>

#include "viewer/file_check.h"

class cct_InputFile;
class QLabel;
class QTableView;

struct EntityCount {
  QString name;        // the entity, or the keyword the schema lacks
  bool known = true;   // false for such a keyword
  qlonglong instances = 0;
  qlonglong findings = 0;
};

// Every defined instance of file's scope once (a name defined twice is
// counted once, as the scope keeps it), most frequent first, then by name.
// Findings count for the entity they name.
std::vector<EntityCount> CountEntities(cct_InputFile& file, const std::vector<CheckFinding>& findings);

class StatisticsModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { kEntity, kInstances, kFindings, kColumns };
  static constexpr int kSortRole = Qt::UserRole + 1;

  using QAbstractTableModel::QAbstractTableModel;
  void SetCounts(std::vector<EntityCount> counts);
  const std::vector<EntityCount>& Counts() const { return m_counts; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  std::vector<EntityCount> m_counts;
};

// Bars for the instances and the findings of each row of model, in the
// model's order.
class CEntityChart : public QWidget {
  Q_OBJECT
 public:
  explicit CEntityChart(QAbstractItemModel* model, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int RowHeight() const;
  QAbstractItemModel* m_pModel;
};

class CStatisticsPane : public QWidget {
  Q_OBJECT
 public:
  explicit CStatisticsPane(QWidget* parent = nullptr);
  StatisticsModel* Model() const { return m_pModel; }
  QSortFilterProxyModel* Sorted() const { return m_pSorted; }
  QTableView* Table() const { return m_pTable; }
  CEntityChart* Chart() const { return m_pChart; }

 private:
  StatisticsModel* m_pModel;
  QSortFilterProxyModel* m_pSorted;
  QTableView* m_pTable;
  CEntityChart* m_pChart;
  QLabel* m_pSummary;
};
