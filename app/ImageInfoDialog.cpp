/*
 * Shows five texts in read-only edits, one below the other. SetTexts stores them in m_strTexts
 * and, once the window exists, the data exchange copies them to the edits; kEdits and m_strTexts
 * are matched by index, so their orders must agree. Closing the window notifies the owner given to
 * Create.
 */
#include "app/ImageInfoDialog.h"

#include "app/OrvelaView.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/WindowMessages.h"

#include <QFontDatabase>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace platform::ui;

CImageInfoDialog::CImageInfoDialog(QWidget* parent) : CDialog(parent) {}

CImageInfoDialog::~CImageInfoDialog() = default;

bool CImageInfoDialog::Create(QWidget* owner)
{
    m_pOwner = owner;
    return CDialog::Create(owner);
}

void CImageInfoDialog::SetTexts(const std::string& pixel, const std::string& line1, const std::string& line2,
                                const std::string& line3, const std::string& line4)
{
    // Stored even without a window, when there are no edits to fill yet.
    m_strTexts = {pixel, line1, line2, line3, line4};
    if (HasWindow())
        UpdateData(false);
}

void CImageInfoDialog::BuildControls()
{
    SetWindowText("Информация");
    auto* layout = new QVBoxLayout(this);
    // The lines are columns of fixed-width numbers.
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (int id : kEdits) {
        QLineEdit* edit = AddEdit(id, true);
        edit->setFont(fixed);
        // Room for 60 characters; in a fixed-width font the zero stands for any digit or blank.
        edit->setMinimumWidth(QFontMetrics(fixed).horizontalAdvance(QString(60, QLatin1Char('0'))));
        layout->addWidget(edit);
    }
}

void CImageInfoDialog::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    for (std::size_t i = 0; i < kEdits.size(); ++i)
        DDX_Text(pDX, kEdits[i], m_strTexts[i]);
}

void CImageInfoDialog::closeEvent(QCloseEvent* event)
{
    // Posted rather than called, so the owner acts on it after this handler has returned.
    PostMessage(m_pOwner, WM_INFO_WINDOW_CLOSED);
    CDialog::closeEvent(event);
}
