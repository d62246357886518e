#pragma once
// The group-of-frames page that the folder dialogs share: folder (edit 1004),
// "Обзор" (1039), mask (1005), the list of the matching files (1045) and
// their count (1006, "%d files"), kept current as folder and mask change.
#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"

#include <string>

class QGridLayout;
class QListWidget;

class CFrameGroupDialog : public platform::ui::CDialog {
    Q_OBJECT
public:
    explicit CFrameGroupDialog(QWidget* parent = nullptr);

    std::string m_strFolder;     // edit 1004 "Папка", preset by the caller, without a trailing '/'
    std::string m_strMask;       // edit 1005 "Маска", "*.*" when the dialog opens
    std::string m_strFileCount;  // read-only edit 1006, "%d files"
    platform::ui::CListCtrl m_fileList;  // list 1045

protected:
    // The list control and the grid of folder, browse button, mask and count.
    QListWidget* AddFileList();
    QGridLayout* AddFolderAndMask();
    // The page's part of the data exchange.
    void ExchangeFolderAndMask(platform::ui::CDataExchange* pDX);
    // Lists the files (not folders) of folder + "/" + mask, each inserted at
    // the top, and counts them.
    void FillFileList();

private:
    void OnChangeFolderOrMask();
    void OnBrowse();
};
