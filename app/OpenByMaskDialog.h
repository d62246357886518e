#pragma once
// "Открытие файлов по маске": a folder and a file mask for the open-by-mask
// command, with the list of the matching files.
#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"

#include <string>

// Empties list, then inserts at its top the name of every entry of
// folder + "/" + mask that is not a folder (the last found shows first);
// returns their number. The file list of the group-of-frames dialogs.
int FillMaskFileList(platform::ui::CListCtrl& list, const std::string& folder, const std::string& mask);

class COpenByMaskDialog : public platform::ui::CDialog {
    Q_OBJECT
public:
    explicit COpenByMaskDialog(QWidget* parent = nullptr);

    std::string m_strFolder;     // edit 1004 "Папка", preset by the caller, without a trailing '/'
    std::string m_strMask;       // edit 1005 "Маска", "*.*" when the dialog opens
    std::string m_strFileCount;  // read-only edit 1006, "%d files"
    platform::ui::CListCtrl m_fileList;  // list 1045

protected:
    void BuildControls() override;
    void DoDataExchange(platform::ui::CDataExchange* pDX) override;
    bool OnInitDialog() override;

private:
    // Lists the files (not folders) of folder + "/" + mask, each inserted at
    // the top, and counts them.
    void FillFileList();
    void OnChangeFolderOrMask();
    void OnBrowse();
};
