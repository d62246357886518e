// The view's file and navigation commands: opening one or several files,
// stepping through the frames, closing, saving, the scanner-mode marker, the
// folders dialog and help.
#include "app/OpenByMaskDialog.h"
#include "app/DesktopOpener.h"
#include "app/FoldersDialog.h"
#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"
#include "app/ViewFolders.h"
#include "frame/ImageFrame.h"
#include "frame/io/FitsShape.h"
#include "platform/CRuntime.h"
#include "platform/File.h"
#include "platform/FileChooser.h"
#include "platform/FileError.h"
#include "platform/SystemErrors.h"
#include "platform/FileFinder.h"
#include "platform/Folders.h"
#include "platform/Prompter.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr const char* kAllFilesFilter = "All Files (*.*)|*.*||";
// The open dialog shows every file first, as ever, and offers each kind of
// file the program reads as a filter of its own.
constexpr const char* kOpenFilter = "All Files (*.*)|*.*|"
                                    "FITS (*.fit *.fits *.fts)|*.fit;*.fits;*.fts|"
                                    "JPEG (*.jpg)|*.jpg|"
                                    "BMP (*.bmp)|*.bmp|"
                                    "TIFF (*.tif *.tiff)|*.tif;*.tiff|"
                                    "SBIG (*.st4 *.st5 *.st6 *.st7 *.st8 *.sbig)|*.st4;*.st5;*.st6;*.st7;*.st8;*.sbig|"
                                    "IMG (*.img)|*.img|"
                                    "Частичные кадры (*.mfk)|*.mfk|"
                                    "Позиции (*.asc)|*.asc|"
                                    "Журнал измерений (*.log)|*.log||";
constexpr const char* kScannerMarker = "flscaner.fl";
constexpr const char* kHelpPage = "readme.html";

// The slots that a group of opened files took, sorted by observation time
// when there is more than one.
struct SlotRange {
    int smallest;
    int largest;
    void Take(int slot)
    {
        smallest = std::min(smallest, slot);
        largest = std::max(largest, slot);
    }
    void SortIn(CorvelaDoc& doc) const
    {
        if (largest > 0 && largest > smallest)
            doc.SortFramesByTime(smallest, largest);
    }
};
constexpr SlotRange kEmptyRange{1000000, -1000000};

// Whether frame may be written as FITS over the file at its path. The file is
// the one the frame was read from: when it is no FITS file (a JPEG, BMP,
// SBIG, TIFF, ".img" or partial-frame original) or a FITS file of which only
// a part was loaded (a window of the image, or the first plane of a cube),
// the write would lose the original, so the user decides.
bool MayWriteFitsOver(const CImageFrame& frame)
{
    const ::frame::FitsFileShape shape = ::frame::ReadFitsShape(frame.m_strPath);
    if (!shape.opened)
        return true; // nothing there to lose
    std::string question;
    if (!shape.fits) {
        question = "Файл " + frame.m_strPath +
                   " не является файлом FITS.\r\nЗаменить его изображением в формате FITS?";
    } else if (shape.planes > 1) {
        // Only the first plane of a cube is ever read.
        question = platform::Format("Файл %s содержит %d плоскостей изображения, загружена только первая.\r\n"
                                    "Заменить весь файл ею?",
                                    frame.m_strPath.c_str(), shape.planes);
    } else if (shape.columns != frame.m_nCols || shape.rows != frame.m_nRows || frame.m_nPartLeft != 0 ||
               frame.m_nPartTop != 0) {
        question = platform::Format("Файл %s содержит изображение %dx%d, загружена его часть %dx%d.\r\n"
                                    "Заменить весь файл этой частью?",
                                    frame.m_strPath.c_str(), shape.columns, shape.rows, frame.m_nCols,
                                    frame.m_nRows);
    } else {
        return true;
    }
    return platform::ShowMessage(question, platform::MessageButtons::YesNo, platform::MessageIcon::Question) ==
           platform::MessageAnswer::Yes;
}

} // namespace

bool CorvelaView::CurrentFrameLoaded() const
{
    return m_document.m_pCurrentFrame && m_document.m_pCurrentFrame->IsLoaded();
}

// ---- Opening ---------------------------------------------------------------

void CorvelaView::OnFileOpen()
{
    OpenChosenFiles(false);
}

void CorvelaView::OnOpenPlus()
{
    OpenChosenFiles(true);
}

void CorvelaView::OnUpdateOpenPlus(platform::ui::CmdUI& ui)
{
    ui.Enable(CurrentFrameLoaded());
}

void CorvelaView::OpenChosenFiles(bool everyFileInNewSlot)
{
    EnterFolder(m_strLastFolder);
    platform::FileChoiceRequest request;
    request.kind = platform::FileChoiceKind::OpenMultiple;
    request.folder = m_strLastFolder;
    request.fileName = "*.*";
    request.filter = kOpenFilter;
    CorvelaDoc& doc = m_document;
    const int noted = doc.m_nCurrent;
    std::vector<std::string> paths;
    if (!platform::ChooseFiles(request, paths))
        return;

    SlotRange range = everyFileInNewSlot ? kEmptyRange : SlotRange{noted, -1000000};
    bool anyOpened = false;
    for (const std::string& path : paths) {
        m_strLastFolder = FolderOf(path);
        const bool newSlot = everyFileInNewSlot || anyOpened;
        if (newSlot)
            doc.AddFrameSlot();
        if (OpenImageFile(path) == 0) {
            if (newSlot)
                range.Take(doc.m_nCurrent);
            anyOpened = true;
        } else if (newSlot) {
            doc.CloseCurrentFrame();
            doc.CountLoadedFrames();
            Invalidate();
        }
    }
    range.SortIn(doc);
    if (everyFileInNewSlot)
        Invalidate();
}

void CorvelaView::OnOpenByMask()
{
    EnterFolder(m_strLastFolder);
    COpenByMaskDialog dialog(this);
    dialog.m_strFolder = m_strLastFolder;
    if (dialog.DoModal() != platform::ui::IDOK)
        return;
    CorvelaDoc& doc = m_document;
    SlotRange range = kEmptyRange;
    bool first = true;
    for (const platform::FoundFile& entry : platform::ListFiles(dialog.m_strFolder + "/" + dialog.m_strMask)) {
        if (entry.attributes & platform::kAttributeDirectory)
            continue;
        if (!first || doc.m_pCurrentFrame->IsLoaded())
            doc.AddFrameSlot();
        first = false;
        if (OpenImageFile(entry.path) == 0) {
            range.Take(doc.m_nCurrent);
        } else {
            doc.CloseCurrentFrame();
            doc.CountLoadedFrames();
            Invalidate();
        }
    }
    range.SortIn(doc);
}

// ---- Stepping ----------------------------------------------------------------

void CorvelaView::StepToFrame(bool next)
{
    CorvelaDoc& doc = m_document;
    CImageFrame* old = doc.m_pCurrentFrame;
    // Levels and background in physical units; the background estimate gives
    // a physical value already.
    const double low = old->m_dBZero + old->m_dBScale * old->m_dDisplayBackground;
    const double range = old->m_dBScale * old->m_dDisplayRange;
    double oldBackground = 0;
    if (old->IsLoaded()) {
        old->EstimateBackgroundAndNoise(1, 1);
        oldBackground = old->m_dBackground;
    }

    CImageFrame* frame = next ? doc.SelectNextFrame() : doc.SelectPreviousFrame();

    // A frame without an image has no background to compare, and a zero or
    // negative background gives no usable ratio: the new frame then keeps
    // the levels it has.
    if (old->IsLoaded() && frame->IsLoaded() && frame != old) {
        frame->EstimateBackgroundAndNoise(1, 1);
        const double ratio = frame->m_dBackground / oldBackground;
        // Two negative levels (dark-subtracted frames) give a positive ratio
        // that means nothing.
        const bool usable = std::isfinite(ratio) && ratio > 0 && oldBackground > 0 && frame->m_dBScale != 0;
        if (usable && ApplyLevelsToAllImages()) {
            frame->m_dDisplayBackground = (low * ratio - frame->m_dBZero) / frame->m_dBScale;
            frame->m_dDisplayRange = range * ratio / frame->m_dBScale;
        }
    }

    doc.SetTitle(frame->m_strPath);
    SetScrollSizes(QSize(static_cast<int>(frame->m_nCols * m_dZoomX), static_cast<int>(frame->m_nRows * m_dZoomY)));
    Invalidate();
}

void CorvelaView::OnPreviousImage()
{
    StepToFrame(false);
}

void CorvelaView::OnNextImage()
{
    StepToFrame(true);
}

void CorvelaView::OnUpdatePreviousImage(platform::ui::CmdUI& ui)
{
    ui.Enable(m_document.m_nLoadedFrames > 1);
}

void CorvelaView::OnUpdateNextImage(platform::ui::CmdUI& ui)
{
    ui.Enable(m_document.m_nLoadedFrames > 1);
}

// ---- Closing and clearing ----------------------------------------------------

void CorvelaView::OnCloseImage()
{
    m_dBlinkReference = -1.0;
    m_bBlinkShift = 0;
    m_document.CloseCurrentFrame();
    m_document.CountLoadedFrames();
    Invalidate();
}

void CorvelaView::OnUpdateCloseImage(platform::ui::CmdUI& ui)
{
    ui.Enable(CurrentFrameLoaded());
}

void CorvelaView::OnCloseAll()
{
    m_dBlinkReference = -1.0;
    m_bBlinkShift = 0;
    // Every occupied slot, loaded or not (Open+ leaves an empty frame in slot
    // 0 that must not stop the closing); closing the last one leaves a fresh
    // empty frame in slot 0.
    CorvelaDoc& doc = m_document;
    const auto occupied = std::count_if(doc.m_ppFrames.begin(), doc.m_ppFrames.end(),
                                        [](const CImageFrame* f) { return f != nullptr; });
    for (long i = 0; i < occupied && i < 10000; ++i)
        doc.CloseCurrentFrame();
    doc.CountLoadedFrames();
    Invalidate();
}

void CorvelaView::OnUpdateCloseAll(platform::ui::CmdUI& ui)
{
    ui.Enable(CurrentFrameLoaded());
}

void CorvelaView::OnClear()
{
    // The plate solver keeps no valid-solution flag that anything reads:
    // clearing empties the frame's lists only.
    if (!CurrentFrameLoaded())
        return;
    m_document.m_pCurrentFrame->ClearLists();
    Invalidate();
}

void CorvelaView::OnUpdateClear(platform::ui::CmdUI& ui)
{
    ui.Enable(CurrentFrameLoaded() && !ResidualsWindowShown());
}

void CorvelaView::OnSetDate()
{
    m_document.m_pCurrentFrame->AskDateTime();
}

void CorvelaView::OnUpdateSetDate(platform::ui::CmdUI& ui)
{
    ui.Enable(CurrentFrameLoaded());
}

// ---- Saving --------------------------------------------------------------------

void CorvelaView::OnSave()
{
    CImageFrame& frame = *m_document.m_pCurrentFrame;
    if (MayWriteFitsOver(frame))
        frame.SaveFits();
}

void CorvelaView::OnUpdateSave(platform::ui::CmdUI& ui)
{
    ui.Enable(CurrentFrameLoaded());
}

void CorvelaView::OnSaveAs()
{
    platform::FileChoiceRequest request;
    request.kind = platform::FileChoiceKind::Save;
    request.folder = m_strLastFolder;
    request.fileName = "*.*";
    request.filter = kAllFilesFilter;
    std::vector<std::string> paths;
    if (!platform::ChooseFiles(request, paths) || paths.empty())
        return;
    CImageFrame& frame = *m_document.m_pCurrentFrame;
    frame.m_strPath = paths.front();
    frame.SaveFits();
}

void CorvelaView::OnUpdateSaveAs(platform::ui::CmdUI& ui)
{
    ui.Enable(CurrentFrameLoaded());
}

void CorvelaView::OnSaveAll()
{
    m_document.SaveAllFrames(MayWriteFitsOver);
}

void CorvelaView::OnUpdateSaveAll(platform::ui::CmdUI& ui)
{
    ui.Enable(CurrentFrameLoaded());
}

void CorvelaView::OnPartialSave()
{
    m_document.m_pCurrentFrame->SavePartialFrame();
}

void CorvelaView::OnUpdatePartialSave(platform::ui::CmdUI& ui)
{
    ui.Enable(CurrentFrameLoaded() && m_document.m_pCurrentFrame->m_nMarkedObjects > 0);
}

void CorvelaView::OnSavePartialFrame()
{
    m_document.m_pCurrentFrame->SavePartialFrame();
}

void CorvelaView::OnUpdateSavePartialFrame(platform::ui::CmdUI& ui)
{
    ui.Enable(CurrentFrameLoaded());
}

// ---- Scanner mode, folders and help ------------------------------------------------

void CorvelaView::OnToggleScannerMode()
{
    m_bScannerMode = m_bScannerMode ? 0 : 1;
    const std::string marker = platform::DataFolder() + kScannerMarker;
    if (m_bScannerMode) {
        platform::File file(marker, platform::File::Mode::Create);
        file.Close();
    } else if (!platform::RemoveFile(marker)) {
        throw platform::FileError(marker, errno);
    }
}

void CorvelaView::OnUpdateScannerMode(platform::ui::CmdUI& ui)
{
    ui.SetCheck(m_bScannerMode);
}

void CorvelaView::OnFolders()
{
    CFoldersDialog dialog(this);
    dialog.DoModal();
}

void CorvelaView::OnHelpCommand()
{
    OnHelpInfo();
}

void CorvelaView::OnHelpInfo()
{
    const std::string& folder = platform::DataFolder();
    const std::string page = folder + kHelpPage;
    auto cannotOpen = [page](const std::string& why) {
        platform::ShowMessage("Не удалось открыть справку " + page + ": " + why, platform::MessageButtons::Ok,
                              platform::MessageIcon::Exclamation);
    };
    std::error_code error;
    if (!std::filesystem::is_regular_file(page, error)) {
        cannotOpen("файла нет.");
        return;
    }
    OpenWithDesktopWatched(this, page, folder, [cannotOpen](int code) {
        cannotOpen(code < 0 ? std::string("нет программы, открывающей страницы (xdg-open).")
                            : platform::Format("программа открытия страниц завершилась с кодом %d "
                                               "(нет браузера?).",
                                               code));
    });
}

void EnterFolder(const std::string& folder)
{
    std::error_code error;
    if (!folder.empty())
        std::filesystem::current_path(folder, error);
}

std::string FolderOf(const std::string& path)
{
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}
