#pragma once
// "Папки": shows the program's three folders and opens each with the
// desktop's opener (command 32940).
#include "platform/ui/Dialog.h"

#include <string>

class CFoldersDialog : public platform::ui::CDialog {
    Q_OBJECT
public:
    explicit CFoldersDialog(QWidget* parent = nullptr);

    std::string m_strProgramFolder;  // edit 1004, the ProgramFolder
    std::string m_strDataFolder;     // edit 1005, the DataFolder
    std::string m_strResultsFolder;  // edit 1006, the ResultsFolder

protected:
    void BuildControls() override;
    void DoDataExchange(platform::ui::CDataExchange* pDX) override;
    bool OnInitDialog() override;

private:
    // Opens folder with the desktop's opener, in folder as working folder.
    static void OpenFolder(const std::string& folder);
};
