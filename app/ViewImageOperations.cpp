// The view's image operations over the loaded frames: median and mean, dark
// and flat, centroid snapping of clicks and the flat field from a group of
// frames.
#include "app/DlgSntz.h"
#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"
#include "app/ViewFolders.h"
#include "frame/ImageFrame.h"
#include "platform/FileChooser.h"
#include "platform/FileError.h"
#include "platform/ProgressTracker.h"

#include <string>
#include <vector>

// Runs the commands that combine or calibrate the loaded frames, and shows the outcome. Median,
// mean, dark and flat work is done by the document over its frames, followed by a redraw here.
// Dark and flat share one path that differs only in the last call, and their menu entries depend
// on the current frame being loaded. The flat from a group is built by a dialog, after which the
// current frame is shown as if newly opened.
void CorvelaView::OnMedianFilter()
{
    m_document.MedianOfFrames();
    Invalidate();
}

void CorvelaView::OnFrameAddition()
{
    m_document.MeanOfFrames();
    Invalidate();
}

void CorvelaView::ApplyCalibrationFrame(bool flat)
{
    EnterFolder(m_strLastFolder);
    platform::FileChoiceRequest request;
    request.kind = platform::FileChoiceKind::Open;
    request.folder = m_strLastFolder;
    request.fileName = "*.*";
    request.filter = "All Files (*.*)|*.*||";
    std::vector<std::string> paths;
    if (!platform::ChooseFiles(request, paths) || paths.empty())
        return;
    const std::string& path = paths.front();
    CImageFrame calibration;
    // Stays -1 when Open raises a FileError, which leads to the unknown format message below.
    int result = -1;
    try {
        result = calibration.Open(path, &m_properties);
    } catch (const platform::FileError&) {
        // A file that cannot be read is told as one that no reader takes.
    }
    // Kept before the result is looked at, so the next dialog starts in this folder even if the
    // file was refused.
    m_strLastFolder = FolderOf(path);
    if (result == 0) {
        if (flat)
            m_document.DivideAllByFlat(calibration);
        else
            m_document.SubtractDarkFromAll(calibration);
        // A stop by the user falls through both branches: no frame is changed and no message
        // appears.
        Invalidate();
    } else if (result != platform::kStoppedByUser) {
        ShowMessageDialog("Unknown format - " + path);
    }
}

void CorvelaView::OnDarkCurrent()
{
    ApplyCalibrationFrame(false);
}

void CorvelaView::OnFlatField()
{
    ApplyCalibrationFrame(true);
}

void CorvelaView::OnUpdateDarkCurrent(platform::ui::CmdUI& ui)
{
    ui.Enable(CurrentFrameLoaded());
}

void CorvelaView::OnUpdateFlatField(platform::ui::CmdUI& ui)
{
    ui.Enable(CurrentFrameLoaded());
}

void CorvelaView::OnCentroidClicks()
{
    m_bSnapToCentroid = 1;
}

void CorvelaView::ShowCurrentFrameAsOpened()
{
    CImageFrame& frame = *m_document.m_pCurrentFrame;
    m_document.SetTitle(frame.m_strPath);
    const FrameSize size = frame.GetSize();
    // The scroll area is the zoomed image size with fractions cut off: 1529 columns at zoom 0.5
    // give 764.
    SetScrollSizes(QSize(static_cast<int>(size.cx * m_dZoomX), static_cast<int>(size.cy * m_dZoomY)));
    m_strLastOpenedPath = frame.m_strPath;
    Invalidate();
}

void CorvelaView::OnFlatFromGroup()
{
    EnterFolder(m_strLastFolder);
    CDlgSntz dialog;
    dialog.m_strFolder = m_strLastFolder;
    dialog.DoModalWithFrame(m_document.m_pCurrentFrame, this, &m_properties);
    m_document.CountLoadedFrames();
    CImageFrame& frame = *m_document.m_pCurrentFrame;
    // The dialog's result is not consulted; whether the current frame holds an image decides if
    // there is anything to show.
    if (frame.IsLoaded()) {
        // New pixels: new display levels.
        frame.ComputeDisplayLevels(m_properties.m_nAutoContrastStyle);
        ShowCurrentFrameAsOpened();
    }
}
