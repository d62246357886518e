// The commands over numbered frame series: the stack along a motion measured
// on two frames, the tracking of the object through the series, and the sum
// of the fixed numbered files. The pixels and paths are the ops engine's
// (ops/NumberedSeries.h); here the files are opened, measured and closed.
#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"
#include "app/TimesTenDialog.h"
#include "frame/ImageFrame.h"
#include "ops/NumberedSeries.h"
#include "platform/File.h"
#include "platform/FileError.h"
#include "platform/ProgressTracker.h"
#include "platform/Prompter.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <new>

namespace {

constexpr const char* kShortRowsOnly = "Only 8- and 16-bit images can be followed along a series.";

// Whether the series file can be opened for reading: a missing file is
// skipped without a word.
bool SeriesFileReadable(const std::string& path)
{
    platform::File probe;
    return probe.TryOpen(path, platform::File::Mode::Read);
}

} // namespace

void CorvelaView::FirstTwoLoadedFrames(CImageFrame*& first, CImageFrame*& second) const
{
    first = second = nullptr;
    const int slotCount = std::min<int>(m_document.SlotCount(), static_cast<int>(m_document.m_ppFrames.size()));
    for (int i = 0; i < slotCount; ++i) {
        CImageFrame* f = m_document.m_ppFrames[static_cast<std::size_t>(i)];
        if (!f || !f->IsLoaded())
            continue;
        if (!first) {
            first = f;
        } else {
            second = f;
            return;
        }
    }
}

bool CorvelaView::StepToSlotFrame(const CImageFrame* frame)
{
    for (int k = 0; k < 100 && m_document.m_pCurrentFrame != frame; ++k)
        OnNextImage();
    return m_document.m_pCurrentFrame == frame;
}

bool CorvelaView::PrepareSeriesPair(ops::SeriesMotion& motion, CImageFrame*& a, CImageFrame*& b)
{
    CImageFrame *first = nullptr, *second = nullptr;
    FirstTwoLoadedFrames(first, second);
    if (!first || !second || ops::MeasureSeriesMotion(*first, *second, motion) != ops::SeriesPairCheck::Ok)
        return false;
    a = motion.swapped ? second : first;
    b = motion.swapped ? first : second;
    // The stack is read from and written into signed 16-bit rows only.
    if (!ops::HasShortRows(*a) || !ops::HasShortRows(*b)) {
        ShowMessageDialog(kShortRowsOnly);
        return false;
    }
    return StepToSlotFrame(b);
}

CImageFrame* CorvelaView::OpenSeriesFile(const ops::SeriesMotion& motion, int n, double& px, double& py)
{
    const std::string path = ops::SeriesFilePath(motion.stem, n, motion.extension);
    if (!SeriesFileReadable(path) || OpenImageFile(path) != 0)
        return nullptr;
    CImageFrame& f = *m_document.m_pCurrentFrame;
    motion.Predict(f.m_dExposureMjd, px, py);
    f.AddMarkedObject(px, py, m_properties.m_nAperture);
    return &f;
}

void CorvelaView::OnAddWithParallelShift()
{
    // Whatever closes the dialog, the command goes on with the box as left.
    TimesTenPrompt x10;
    platform::CurrentPrompter().RunDialog(TimesTenPrompt::kDialogName, x10);
    ops::SeriesMotion motion;
    CImageFrame *a = nullptr, *b = nullptr;
    if (!PrepareSeriesPair(motion, a, b))
        return;
    std::unique_ptr<ops::ParallelShiftStack> stack;
    try {
        stack = std::make_unique<ops::ParallelShiftStack>(a->m_nRows, a->m_nCols,
                                                          motion.numberB - motion.numberA + 1);
    } catch (const std::bad_alloc&) {
        ShowMessageDialog("Not enough memory.");
        return;
    }

    platform::CProgressTracker progress;
    double timeSum = 0;
    int counted = 0;
    for (int n = motion.numberA; n <= motion.numberB; ++n) {
        double px = 0, py = 0;
        CImageFrame* f = OpenSeriesFile(motion, n, px, py);
        // A file of another pixel type has nothing to stack: it neither adds
        // nor counts for the date.
        if (!f || !ops::HasShortRows(*f))
            continue;
        MeasureMarked();
        if (f->m_nMeasuredObjects < 1 || !(f->m_MeasuredObjects.x[0] > 0))
            continue;
        const double dx = f->m_MeasuredObjects.x[0] - motion.xA;
        const double dy = f->m_MeasuredObjects.y[0] - motion.yA;
        if (stack->Add(*f, dx, dy, progress) != 0)
            return; // Abort: A unchanged, the working slot keeps this file
        timeSum += f->m_dExposureMjd;
        ++counted;
    }

    a->EstimateBackgroundAndNoise(1, 1);
    stack->WriteInto(*a, x10.timesTen != 0, a->m_dBackground);
    stack.reset();
    // Without a contributing file the mean time is undefined: A keeps its own.
    if (counted > 0)
        ops::SetStackDate(*a, timeSum / counted);
    a->m_strPath = ops::StackPath(motion);
    // A save that fails is told after the working frame is closed.
    std::exception_ptr saveError;
    try {
        a->SaveFits();
    } catch (const platform::FileError&) {
        saveError = std::current_exception();
    }
    if (StepToSlotFrame(b))
        OnCloseImage();
    a->ComputeDisplayLevels(m_properties.m_nAutoContrastStyle);
    Invalidate();
    if (saveError)
        std::rethrow_exception(saveError);
}

void CorvelaView::OnTrackMovingObject()
{
    ops::SeriesMotion motion;
    CImageFrame *a = nullptr, *b = nullptr;
    if (!PrepareSeriesPair(motion, a, b))
        return;
    // The pattern measured with the object on A, as offsets from it.
    std::vector<double> offsetX, offsetY;
    for (int k = 1; k < a->m_nMeasuredObjects; ++k) {
        offsetX.push_back(a->m_MeasuredObjects.x[k] - motion.xA);
        offsetY.push_back(a->m_MeasuredObjects.y[k] - motion.yA);
    }
    for (int n = motion.numberA; n <= motion.numberB; ++n) {
        double px = 0, py = 0;
        CImageFrame* f = OpenSeriesFile(motion, n, px, py);
        if (!f)
            continue;
        for (std::size_t k = 0; k < offsetX.size(); ++k)
            f->AddMarkedObject(px + offsetX[k], py + offsetY[k], m_properties.m_nAperture);
        MeasureMarked();
    }
    Invalidate();
}

void CorvelaView::OnSumNumberedFrames()
{
    ops::SumNumberedFrames("");
}
