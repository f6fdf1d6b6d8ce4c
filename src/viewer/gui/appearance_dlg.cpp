// The Appearance dialog; see appearance_dlg.h. The controls stand where the
// dialog's layout in dialog units puts them, converted with the dialog
// font's character size.
#include "viewer/gui/appearance_dlg.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <climits>

#include "viewer/gui/viewer_app.h"

namespace {

// Dialog units to pixels: a quarter of the average character width across,
// an eighth of the character height down.
struct DialogUnits {
  // Pixel size of one character of the font. The fallbacks 6 and 13 keep Rect from collapsing to
  // nothing when the metrics report no size.
  int baseX, baseY;
  explicit DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    baseX = metrics.averageCharWidth() > 0 ? metrics.averageCharWidth() : 6;
    baseY = metrics.height() > 0 ? metrics.height() : 13;
  }
  // Multiplies before dividing, so that the integer division loses less than a pixel. With bases 6
  // and 13, Rect(174, 7, 50, 14) gives x 261, y 11, width 75 and height 22.
  QRect Rect(int x, int y, int w, int h) const {
    return QRect(x * baseX / 4, y * baseY / 8, w * baseX / 4, h * baseY / 8);
  }
};

// Rebuilds the list from scratch, so a dialog shown twice does not collect entries. Entry 0 is the
// current text and the presets follow, so index 0 selects the caller's own value and index 3
// selects "25".
void FillHeights(QComboBox* box, const QString& current, int index) {
  // Removing from the end leaves the positions still to be visited unchanged.
  for (int i = box->count() - 1; i >= 0; --i) box->removeItem(i);
  if (QLineEdit* edit = box->lineEdit()) edit->clear();
  const QString entries[] = {current,
                             QStringLiteral("min"),
                             QStringLiteral("20"),
                             QStringLiteral("25"),
                             QStringLiteral("30"),
                             QStringLiteral("35"),
                             QStringLiteral("40"),
                             QStringLiteral("45"),
                             QStringLiteral("50")};
  int position = 0;
  for (const QString& entry : entries) box->insertItem(position++, entry);
  box->setCurrentIndex(index);
}

QComboBox* MakeHeightBox(QWidget* parent, int id) {
  auto* box = new QComboBox(parent);
  box->setObjectName(QString::number(id));
  box->setEditable(true);
  // What is typed stays in the field and does not join the list.
  box->setInsertPolicy(QComboBox::NoInsert);
  box->setMaxVisibleItems(5);
  return box;
}

}  // namespace

// Builds and places the controls but leaves the lists empty. OnInitDialog fills them from the
// public fields, so a caller sets those between construction and DoModal.
CAppearanceDlg::CAppearanceDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Appearance"));
  setModal(true);
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPointSize(8);
  setFont(font);
  const DialogUnits du(font);

  m_pOk = new QPushButton(QStringLiteral("OK"), this);
  m_pOk->setObjectName(QString::number(IDOK));
  m_pOk->setDefault(true);
  m_pOk->setGeometry(du.Rect(174, 7, 50, 14));
  m_pCancel = new QPushButton(QStringLiteral("Abbrechen"), this);
  m_pCancel->setObjectName(QString::number(IDCANCEL));
  m_pCancel->setGeometry(du.Rect(174, 29, 50, 14));

  m_pFontSizeLabel = new QLabel(QStringLiteral("Font Size"), this);
  m_pFontSizeLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_pFontSizeLabel->setGeometry(du.Rect(7, 8, 41, 14));
  m_pFontSize = MakeHeightBox(this, IDC_FONTSIZE);
  // Only position and width come from this rectangle; the box's height comes from its size hint.
  const QRect fontBox = du.Rect(57, 8, 90, 66);
  m_pFontSize->setGeometry(fontBox.x(), fontBox.y(), fontBox.width(), m_pFontSize->sizeHint().height());
  // The font size row takes part in the exchange of values but is not shown.
  m_pFontSizeLabel->setVisible(false);
  m_pFontSizeLabel->setEnabled(false);
  // The hidden box must still exist: OnInitDialog and DoDataExchange use its pointer without a
  // check.
  m_pFontSize->setVisible(false);
  m_pFontSize->setEnabled(false);

  m_pItemHeightLabel = new QLabel(QStringLiteral("Item Hight"), this);
  m_pItemHeightLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_pItemHeightLabel->setGeometry(du.Rect(7, 29, 41, 14));
  m_pItemHeight = MakeHeightBox(this, IDC_ITEMHEIGHT);
  const QRect heightBox = du.Rect(57, 29, 90, 66);
  m_pItemHeight->setGeometry(heightBox.x(), heightBox.y(), heightBox.width(), m_pItemHeight->sizeHint().height());

  setTabOrder(m_pOk, m_pCancel);
  setTabOrder(m_pCancel, m_pItemHeight);
  setFixedSize(du.Rect(0, 0, 231, 54).size());

  // Only OK leads through accept and so changes the fields; after Cancel they keep their former
  // values.
  connect(m_pOk, &QPushButton::clicked, this, &CAppearanceDlg::accept);
  connect(m_pCancel, &QPushButton::clicked, this, &CAppearanceDlg::reject);
}

// The lists must be filled before the exchange, because an index selects nothing in an empty list.
bool CAppearanceDlg::OnInitDialog() {
  FillHeights(m_pFontSize, m_strFontSize, m_nFontSizeIndex);
  FillHeights(m_pItemHeight, m_strItemHeight, m_nItemHeightIndex);
  DoDataExchange(false);
  m_pOk->setFocus();
  return true;
}

void CAppearanceDlg::DoDataExchange(bool saveAndValidate) {
  if (saveAndValidate) {
    // The text is read apart from the index because a typed value such as "33" need not match an
    // entry.
    m_strFontSize = m_pFontSize->currentText();
    m_nFontSizeIndex = m_pFontSize->currentIndex();
    m_strItemHeight = m_pItemHeight->currentText();
    m_nItemHeightIndex = m_pItemHeight->currentIndex();
  } else {
    m_pFontSize->setEditText(m_strFontSize);
    // Set after the text, the index has the last word: the field shows the entry it selects.
    m_pFontSize->setCurrentIndex(m_nFontSizeIndex);
    m_pItemHeight->setEditText(m_strItemHeight);
    m_pItemHeight->setCurrentIndex(m_nItemHeightIndex);
  }
}

int CAppearanceDlg::DoModal() {
  if (!OnInitDialog()) return IDCANCEL;
  return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

void CAppearanceDlg::accept() {
  // The fields are copied before the dialog closes, so they are current once DoModal returns IDOK.
  DoDataExchange(true);
  QDialog::accept();
}

int CAppearanceDlg::LeadingNumber(const QString& text) {
  const QByteArray bytes = text.toLatin1();
  // The byte array ends in a zero byte, which stops both loops at the end of the text.
  const char* p = bytes.constData();
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
  bool negative = false;
  // One sign at most is consumed: "-5" gives -5, but "+-5" meets no digit and gives 0.
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  long long value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    // Beyond int the value is pinned at the end, as the C library's reader
    // pins a number out of range.
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  // Pinning at INT_MAX + 1 rather than INT_MAX lets a negative number reach INT_MIN exactly; a
  // positive one is cut back by one below.
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  if (value < INT_MIN) value = INT_MIN;
  return static_cast<int>(value);
}

// Works on the field, not the control, so typed text counts only after accept. "30" gives 30,
// while "min", an empty text and "-5" all give -1.
int CAppearanceDlg::ItemHeight() const {
  const int value = LeadingNumber(m_strItemHeight);
  return value < 1 ? -1 : value;
}
