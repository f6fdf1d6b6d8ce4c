// The findings of a document's open as a table: severity, rule, line,
// instance, entity.attribute and message, sortable by each column (lines
// and instances by their numbers) and filtered by severity and by a text
// that any column may contain. The rows of the selected instance are
// highlighted; activating a row (double click, Enter) asks to show its
// instance.
#pragma once

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "viewer/file_check.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QTableView;

class FindingsModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { kSeverity, kRule, kLine, kInstance, kWhere, kMessage, kColumns };
  // The value a column sorts by: the severity's rank, the line's and the
  // instance's number, else the text.
  static constexpr int kSortRole = Qt::UserRole + 1;
  // The instance's name without '#'.
  static constexpr int kInstanceRole = Qt::UserRole + 2;

  using QAbstractTableModel::QAbstractTableModel;
  // Null shows none.
  void SetFindings(std::shared_ptr<const std::vector<CheckFinding>> findings);
  const std::vector<CheckFinding>& Findings() const { return *m_findings; }
  // The instance (without '#') whose rows are highlighted; empty for none.
  void SetHighlighted(const QString& instance);
  const QString& Highlighted() const { return m_highlighted; }

  static QString SeverityText(CheckSeverity severity);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  std::shared_ptr<const std::vector<CheckFinding>> m_findings = std::make_shared<const std::vector<CheckFinding>>();
  QString m_highlighted;
  std::string m_highlightedUtf8;
  // The rows in the order of their instances' names, made at the first
  // highlight, so that a highlight finds its rows without reading them all.
  std::vector<uint32_t> m_rowsByInstance;
  void AnnounceRowsOf(std::string_view instance);
};

class FindingsFilter : public QSortFilterProxyModel {
  Q_OBJECT
 public:
  explicit FindingsFilter(QObject* parent = nullptr);
  void SetSeverityShown(CheckSeverity severity, bool shown);
  // Rows with the text in any column, ignoring case; empty shows all.
  void SetText(const QString& text);

 protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override;
  // A million rows are compared on their records, not through their
  // displayed texts; the order is the one of those texts.
  // PERF: findings_bench on a million orphans: sorted by message 719 ms
  // against 1741 ms through the texts, by line 226 ms against 362 ms;
  // AnalysisTest::findingsSortAsTheirCells holds the order to the texts'.
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

 private:
  const FindingsModel* Findings() const;
  bool m_shown[3] = {true, true, true};
  QString m_text;
  // The text in lower case when it is ASCII, else empty.
  std::string m_asciiText;
  // Room for two messages, kept from one comparison to the next.
  mutable std::string m_left, m_right;
};

class CFindingsPane : public QWidget {
  Q_OBJECT
 public:
  explicit CFindingsPane(QWidget* parent = nullptr);

  FindingsModel* Model() const { return m_pModel; }
  FindingsFilter* Filter() const { return m_pFilter; }
  QTableView* Table() const { return m_pTable; }
  QLineEdit* FilterField() const { return m_pText; }
  QCheckBox* SeverityBox(CheckSeverity severity) const { return m_pSeverity[static_cast<int>(severity)]; }

 signals:
  void instanceActivated(const QString& instance);

 private:
  void UpdateCount();

  FindingsModel* m_pModel;
  FindingsFilter* m_pFilter;
  QTableView* m_pTable;
  QLineEdit* m_pText;
  QCheckBox* m_pSeverity[3];
  QLabel* m_pCount;
};
