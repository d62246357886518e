#pragma once
// The group-of-images page: folder 1004 "Папка", mask 1005 "Маска", "Обзор"
// 1039, file list 1045 and the count 1006 ("%d files"), shared by the
// dialogs that work on the files of a folder matching a mask. The list is
// made again on every edit of the folder or the mask and after "Обзор".
#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"

#include <string>

class QLayout;

class CGroupOfImagesDialog : public platform::ui::CDialog {
    Q_OBJECT
public:
    // sortedList: the list view sorts its names ascending; otherwise each
    // name is inserted at the top (the reverse of the enumeration).
    explicit CGroupOfImagesDialog(QWidget* parent = nullptr, bool sortedList = false);

    std::string m_strFolder;     // edit 1004, preset by the caller, without a trailing '/'
    std::string m_strMask;       // edit 1005, "*.*" when the dialog opens
    std::string m_strFileCount;  // read-only edit 1006, "%d files"
    platform::ui::CListCtrl m_fileList;  // list 1045

protected:
    // The page's controls: the list above, then folder with "Обзор" and the
    // mask with the count.
    QLayout* BuildGroupPage();
    // The group "Применить к" with the radio buttons 1011 "уже открытым
    // изображениям" and 1012 "файлам".
    QWidget* BuildApplyToGroup();
    // The OK and Cancel buttons at the right.
    QLayout* BuildOkCancel();
    // The page's part of the data exchange.
    void ExchangeGroupPage(platform::ui::CDataExchange* pDX);
    // Lists the group into the list and the count text. The list control
    // must be attached (a first UpdateData(false) does it).
    void FillFileList();
    // Called after every listing with the number of files listed.
    virtual void OnGroupListed(int /*count*/) {}

private:
    void OnChangeFolderOrMask();
    void OnBrowse();
    bool m_bSortedList;
};
