/*
 * Asks for a rectangle of an image and closes with OK only when that rectangle fits. The caller
 * fills the public fields before the dialog opens, and OnInitDialog copies them. The copies serve
 * both as the image bounds for the check in OnOK and as the values put back after a refusal.
 */
#include "app/PartLoadDialog.h"

#include "platform/Prompter.h"
#include "platform/ui/DataExchange.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace platform::ui;

CPartLoadDialog::CPartLoadDialog(QWidget* parent) : CDialog(parent)
{
    // The Cancel button carries 1039, not a standard id, so it is tied to OnCancel here.
    OnCommand(1039, [this] { OnCancel(); });
}

bool CPartLoadDialog::RectangleFits(std::uint32_t left, std::uint32_t top, std::uint32_t width,
                                    std::uint32_t height, std::uint32_t imageWidth, std::uint32_t imageHeight)
{
    // 64-bit sums: a 32-bit left + width can wrap and pass a rectangle that
    // lies outside the image; an empty rectangle is no part of it.
    return width >= 1 && height >= 1 && std::uint64_t{left} + width <= imageWidth &&
           std::uint64_t{top} + height <= imageHeight;
}

void CPartLoadDialog::BuildControls()
{
    SetWindowText("Загрузка части изображения");
    auto* layout = new QVBoxLayout(this);
    auto* groups = new QHBoxLayout;
    // DoDataExchange uses these same ids, so the two must change together.
    const struct {
        const char* title;
        int x;
        int y;
    } boxes[] = {{"Верхний левый угол", 1004, 1005}, {"Размер", 1006, 1007}};
    for (const auto& b : boxes) {
        QGroupBox* group = AddGroup(b.title);
        auto* grid = new QGridLayout(group);
        grid->addWidget(AddLabel("X"), 0, 0);
        grid->addWidget(AddEdit(b.x), 0, 1);
        grid->addWidget(AddLabel("Y"), 1, 0);
        grid->addWidget(AddEdit(b.y), 1, 1);
        groups->addWidget(group);
    }
    layout->addLayout(groups);
    layout->addWidget(AddCheck(1003, "Не показывать больше это сообщение"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(AddButton(IDOK, "OK"));
    buttons->addWidget(AddButton(1039, "Cancel"));
    layout->addLayout(buttons);
}

void CPartLoadDialog::DoDataExchange(CDataExchange* pDX)
{
    DDX_Text(pDX, 1004, m_nLeft);
    DDX_Text(pDX, 1005, m_nTop);
    DDX_Text(pDX, 1006, m_nWidth);
    DDX_Text(pDX, 1007, m_nHeight);
    DDX_Check(pDX, 1003, m_bDoNotShowAgain);
}

bool CPartLoadDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    // OnOK overwrites the public fields with what was typed, so the preset has to be kept apart.
    m_nOpenLeft = m_nLeft;
    m_nOpenTop = m_nTop;
    m_nOpenWidth = m_nWidth;
    m_nOpenHeight = m_nHeight;
    return true;
}

void CPartLoadDialog::OnOK()
{
    if (!UpdateData(true))
        return;
    // With a preset of 0, 0, 4000, 3000, left 3000 and width 1000 fit exactly, while width 1001 is
    // refused.
    if (RectangleFits(m_nLeft, m_nTop, m_nWidth, m_nHeight, m_nOpenWidth, m_nOpenHeight)) {
        EndDialog(IDOK);
        return;
    }
    // The fields are restored before UpdateData(false) copies them to the controls; the other
    // order would leave the refused numbers on screen. The dialog stays open for another try.
    m_nLeft = m_nOpenLeft;
    m_nTop = m_nOpenTop;
    m_nWidth = m_nOpenWidth;
    m_nHeight = m_nOpenHeight;
    UpdateData(false);
    platform::ShowMessage("Error!", platform::MessageButtons::Ok, platform::MessageIcon::Stop);
}
