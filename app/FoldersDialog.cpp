/*
 * Shows three folder paths and opens the chosen one on the desktop. OnInitDialog fetches the paths
 * into members, which serve both the edits and the button handlers set up in the constructor.
 */
#include "app/FoldersDialog.h"

#include "platform/Folders.h"
#include "platform/Processes.h"
#include "platform/ui/DataExchange.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace platform::ui;

CFoldersDialog::CFoldersDialog(QWidget* parent) : CDialog(parent)
{
    // The handlers capture the dialog and read the member when clicked, so they can be set here
    // while the paths are still empty.
    OnCommand(1039, [this] { OpenFolder(m_strProgramFolder); });
    OnCommand(1041, [this] { OpenFolder(m_strDataFolder); });
    OnCommand(1040, [this] { OpenFolder(m_strResultsFolder); });
}

void CFoldersDialog::BuildControls()
{
    SetWindowText("Папки");
    auto* grid = new QGridLayout(this);
    // Ties each label to its edit and button. The button numbers do not follow the edits' order:
    // 1005 goes with 1041 and 1006 with 1040, and they must match the constructor's handlers.
    struct Row {
        const char* label;
        int edit;
        int button;
    } rows[] = {{"Папка для \nисполняймых (exe) файлов", 1004, 1039},
                {"Рабочая папка", 1005, 1041},
                {"Папка с результатами", 1006, 1040}};
    int r = 0;
    for (const Row& row : rows) {
        grid->addWidget(AddLabel(row.label), r, 0);
        QLineEdit* edit = AddEdit(row.edit, true);
        edit->setMinimumWidth(360);
        grid->addWidget(edit, r, 1);
        grid->addWidget(AddButton(row.button, "Открыть"), r, 2);
        ++r;
    }
    grid->setColumnStretch(1, 1);
}

void CFoldersDialog::DoDataExchange(CDataExchange* pDX)
{
    DDX_Text(pDX, 1004, m_strProgramFolder);
    DDX_Text(pDX, 1005, m_strDataFolder);
    DDX_Text(pDX, 1006, m_strResultsFolder);
}

bool CFoldersDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_strDataFolder = platform::DataFolder();
    m_strProgramFolder = platform::ProgramFolder();
    m_strResultsFolder = platform::ResultsFolder();
    // Needed after the three assignments, as the paths were not yet in the members when the base
    // method ran.
    UpdateData(false);
    return true;
}

void CFoldersDialog::OpenFolder(const std::string& folder)
{
    // The opener's own window reports a folder it cannot show, as the
    // shell's "open" verb does.
    platform::OpenWithDesktop(folder, folder);
}
