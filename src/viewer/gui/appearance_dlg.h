// The Appearance dialog of the tree: the height of the tree's items, typed
// or chosen from a list. A font size row is filled and read back as well,
// but stays hidden and disabled.
#pragma once

#include <QDialog>
#include <QString>

class QComboBox;
class QLabel;
class QPushButton;

enum : int { IDOK = 1, IDCANCEL = 2 };

class CAppearanceDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CAppearanceDlg(QWidget* parent = nullptr);

  // Fills the lists, shows the dialog and waits; IDOK or IDCANCEL.
  int DoModal();
  // The height asked for: the number at the start of m_strItemHeight, or -1
  // (the default height) for anything below 1.
  int ItemHeight() const;

  QString m_strFontSize;
  QString m_strItemHeight;
  int m_nFontSizeIndex = 0;
  int m_nItemHeightIndex = 0;

  QComboBox* FontSizeBox() const { return m_pFontSize; }
  QComboBox* ItemHeightBox() const { return m_pItemHeight; }
  QLabel* FontSizeLabel() const { return m_pFontSizeLabel; }
  QPushButton* OkButton() const { return m_pOk; }
  QPushButton* CancelButton() const { return m_pCancel; }

  // From the controls into the fields (true) or back.
  void DoDataExchange(bool saveAndValidate);
  bool OnInitDialog();

  // The leading decimal number of text as the C library reads one: blanks
  // skipped, an optional sign, digits; 0 without digits.
  static int LeadingNumber(const QString& text);

 public slots:
  void accept() override;

 private:
  QPushButton* m_pOk;
  QPushButton* m_pCancel;
  QLabel* m_pFontSizeLabel;
  QComboBox* m_pFontSize;
  QLabel* m_pItemHeightLabel;
  QComboBox* m_pItemHeight;
};
