// The panes and the dialog that move around a document's tree, beside the
// document window it leaves as it is: the details of the selected instance, the instances
// that refer to it, the search over the file, the "Gehe zu" dialog, and the
// history of the instances shown.
//
//   details:    #12=machining_workingstep  Zeile 31   [Zum ersten Vorkommen]
//               #12=MACHINING_WORKINGSTEP('ws1',#40,#13,$,$);
//               its_secplane  #elementary_surface  #40=plane      (a link)
//   references: #10=workplan  its_elements  Zeile 9
//   search:     [pocket      ]  #31  Entität  closed_pocket
#pragma once

#include <QAbstractTableModel>
#include <QDialog>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <vector>

#include "viewer/navigation.h"
#include "runtime/scope.h"
#include "viewer/reference_index.h"

class QLabel;
class QLineEdit;
class QTextBrowser;
class QToolButton;
class QTreeView;
class CDoc;
class cct_Instance;

// Where the user was: the instances shown one after the other, with the
// way back and the way forward again, as a browser keeps them.
class NavigationHistory {
 public:
  // name becomes the current one; what was current can be gone back to, and
  // the way forward is forgotten. The current name again changes nothing.
  void Visit(const QString& name);
  bool CanGoBack() const { return !m_back.isEmpty(); }
  bool CanGoForward() const { return !m_forward.isEmpty(); }
  // The name gone to, empty when there is none.
  QString Back();
  QString Forward();
  const QString& Current() const { return m_current; }

 private:
  QStringList m_back, m_forward;
  QString m_current;
};

// The unit a value of the declared type is given in, where the schema's
// type says it ("length_measure", "[1:3] OF length_measure": "mm"); empty
// for other types.
QString UnitOfType(const std::string& declaredType);

// The details of one instance as the details pane shows them (HTML): its
// name and entity, its line, its definition as the file writes it, and a
// table of its attributes with their declared types, units and decoded
// values; each reference a link "inst:NAME". repeated adds the link
// "first:NAME" to the instance's first node.
QString DetailsHtml(CDoc& document, const cct_Instance& instance, bool repeated);

class CDetailsPane : public QWidget {
  Q_OBJECT
 public:
  explicit CDetailsPane(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {300, 420}; }
  // Shows instance name of document, or nothing for a null document or an
  // unknown name.
  void ShowDetails(CDoc* document, const QString& name, bool repeated);
  void Clear();
  QTextBrowser* Browser() const { return m_pBrowser; }
  QLineEdit* GoToField() const { return m_pGoTo; }
  QToolButton* BackButton() const { return m_pBack; }
  QToolButton* ForwardButton() const { return m_pForward; }
  // A line under the field that says why a go to failed; empty otherwise.
  QLabel* Status() const { return m_pStatus; }
  void SetStatus(const QString& text);
  const QString& Shown() const { return m_strShown; }

 signals:
  // A reference was activated, or the first occurrence asked for.
  void instanceActivated(const QString& name);
  void firstOccurrenceRequested(const QString& name);
  void goToRequested(const QString& text);
  void backRequested();
  void forwardRequested();

 private:
  QTextBrowser* m_pBrowser;
  QLineEdit* m_pGoTo;
  QToolButton* m_pBack;
  QToolButton* m_pForward;
  QLabel* m_pStatus;
  QString m_strShown;
};

// A list of rows that each lead to an instance, in three titled columns.
template <class Row>
class InstanceRowsModel : public QAbstractTableModel {
 public:
  InstanceRowsModel(const char* const (&titles)[3], QObject* parent) : QAbstractTableModel(parent), m_titles(titles) {}
  void SetRows(std::vector<Row> rows) {
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
  }
  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
  }
  int columnCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : 3; }
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section > 2) return {};
    return QString::fromUtf8(m_titles[section]);
  }
  // The name of the instance a row leads to, empty for no row.
  QString NameAt(int row) const {
    const cct_ScopeEntry* entry = row >= 0 && row < rowCount() ? EntryOf(m_rows[static_cast<size_t>(row)]) : nullptr;
    return entry && entry->name ? QString::fromUtf8(entry->name) : QString();
  }

 protected:
  virtual const cct_ScopeEntry* EntryOf(const Row& row) const = 0;
  // The row of a valid index asked for its display text, else null.
  const Row* DisplayedRow(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || role != Qt::DisplayRole) return nullptr;
    return &m_rows[static_cast<size_t>(index.row())];
  }

 private:
  const char* const (&m_titles)[3];
  std::vector<Row> m_rows;
};

// The references to one instance: referrer, attribute, line.
class ReferencesModel : public InstanceRowsModel<ReferenceFrom> {
 public:
  explicit ReferencesModel(QObject* parent = nullptr);
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 private:
  const cct_ScopeEntry* EntryOf(const ReferenceFrom& row) const override { return row.source; }
};

class CReferencesPane : public QWidget {
  Q_OBJECT
 public:
  explicit CReferencesPane(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {300, 160}; }
  void ShowReferences(CDoc* document, const QString& name);
  void Clear();
  ReferencesModel* Model() const { return m_pModel; }
  QTreeView* List() const { return m_pList; }
  QLabel* Title() const { return m_pTitle; }

 signals:
  void instanceActivated(const QString& name);

 private:
  QLabel* m_pTitle;
  QTreeView* m_pList;
  ReferencesModel* m_pModel;
};

// Search hits: instance, where it matched, the matching text.
class SearchResultsModel : public InstanceRowsModel<SearchHit> {
 public:
  explicit SearchResultsModel(QObject* parent = nullptr);
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 private:
  const cct_ScopeEntry* EntryOf(const SearchHit& row) const override { return row.entry; }
};

class CSearchPane : public QWidget {
  Q_OBJECT
 public:
  // Hits shown at most; the count says when there were more.
  static constexpr size_t kHitLimit = 1000;
  explicit CSearchPane(QWidget* parent = nullptr);
  // Runs the search of the field over document.
  void Search(CDoc* document);
  void Clear();
  QLineEdit* Field() const { return m_pField; }
  SearchResultsModel* Model() const { return m_pModel; }
  QTreeView* List() const { return m_pList; }
  QLabel* Count() const { return m_pCount; }

 signals:
  void searchRequested();
  void instanceActivated(const QString& name);

 private:
  QLineEdit* m_pField;
  QLabel* m_pCount;
  QTreeView* m_pList;
  SearchResultsModel* m_pModel;
};

// "Gehe zu Instanz": a field for the instance name, OK and "Abbrechen".
class CGoToDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CGoToDialog(QWidget* parent = nullptr);
  QLineEdit* Field() const { return m_pField; }
  QString Name() const;

 private:
  QLineEdit* m_pField;
};
