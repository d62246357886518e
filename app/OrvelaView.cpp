#include "app/OrvelaView.h"

#include "app/OrvelaDoc.h"
#include "catalog/CatalogPrompts.h"
#include "frame/ImageFrame.h"
#include "ops/SyntheticImages.h"
#include "reduction/EarlierResults.h"
#include "settings/SettingRanges.h"
#include "platform/File.h"
#include "platform/FileError.h"
#include "platform/FileFinder.h"
#include "platform/Folders.h"
#include "platform/Prompter.h"
#include "platform/ui/MainWindow.h"
#include "platform/ui/MessageDialog.h"
#include "platform/ui/Timers.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

std::array<std::uint8_t, kDisplayHeaderSize> BuildDisplayHeader(const std::vector<std::uint8_t>& headBm)
{
    std::array<std::uint8_t, kDisplayHeaderSize> header{};
    header[0] = 'B';
    header[1] = 'M';
    auto put32 = [&header](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            header[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    auto put16 = [&header](std::size_t at, std::uint16_t v) {
        header[at] = static_cast<std::uint8_t>(v);
        header[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    put32(10, static_cast<std::uint32_t>(kPaletteOffset + 256 * 4)); // offset of the pixels
    put32(14, 40);   // size of the info header
    put16(26, 1);    // planes
    put16(28, 8);    // bits per pixel
    put32(46, 256);  // colours used
    // Only the colour table is taken from the file: a header of its own
    // could describe any bitmap, and the paint code draws 8-bit pixels.
    if (headBm.size() >= kPaletteOffset + 256 * 4) {
        std::copy_n(headBm.begin() + static_cast<std::ptrdiff_t>(kPaletteOffset), 256 * 4,
                    header.begin() + static_cast<std::ptrdiff_t>(kPaletteOffset));
    } else {
        for (std::size_t i = 0; i < 256; ++i) {
            const auto grey = static_cast<std::uint8_t>(i);
            header[kPaletteOffset + 4 * i] = grey;
            header[kPaletteOffset + 4 * i + 1] = grey;
            header[kPaletteOffset + 4 * i + 2] = grey;
            header[kPaletteOffset + 4 * i + 3] = 0;
        }
    }
    return header;
}

QVector<QRgb> DisplayPalette(const std::array<std::uint8_t, kDisplayHeaderSize>& header)
{
    QVector<QRgb> colours(256);
    for (int i = 0; i < 256; ++i) {
        const std::size_t at = kPaletteOffset + 4 * static_cast<std::size_t>(i);
        colours[i] = qRgb(header[at + 2], header[at + 1], header[at]);
    }
    return colours;
}

void FitZoomToScreen(int columns, int rows, int screenWidth, int screenHeight, double& zoomX, double& zoomY)
{
    for (int i = 0; i < 500; ++i) {
        if (zoomX < 0.02 || zoomY < 0.02)
            break;
        if (screenWidth >= columns * zoomX || screenHeight >= rows * zoomY)
            break;
        zoomX /= std::sqrt(2.0);
        zoomY /= std::sqrt(2.0);
    }
}

namespace {

std::string WithoutTrailingSeparator(std::string folder)
{
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\'))
        folder.pop_back();
    return folder;
}

bool OpensForReading(const std::string& path)
{
    platform::File file;
    return file.TryOpen(path, platform::File::Mode::Read);
}

} // namespace

CorvelaView::CorvelaView(CorvelaDoc& document, QWidget* parent)
    : platform::ui::ScrollView(parent), m_document(document)
{
    m_strLastFolder = WithoutTrailingSeparator(platform::DataFolder());
    m_pBlinkDialog = std::make_unique<CDlgBlink>(this, this);
    LoadSettings();

    std::vector<std::uint8_t> headBm(kDisplayHeaderSize);
    {
        platform::File file(m_strLastFolder + "/head.bm", platform::File::Mode::Read);
        headBm.resize(file.Read(headBm.data(), headBm.size()));
    }
    m_displayHeader = BuildDisplayHeader(headBm);

    m_properties.m_bRefraction = 0;
    m_overlayPens = {QColor(255, 64, 64), QColor(64, 255, 64), QColor(64, 255, 64),
                     QColor(64, 64, 255), QColor(255, 255, 64), QColor(64, 255, 64),
                     QColor(0, 100, 0),   QColor(0, 0, 140),    QColor(127, 0, 0)};
    m_pResidualsDialog = std::make_unique<CResidualsDialog>(this);
    // A solution that replaces the residual table would leave the window's
    // row order and scroll range indexing the new arrays: close it first.
    m_plateSolver.OnResidualTableReplaced = [this] { CloseResidualsWindow(); };
    // The relay window is made by InstallRemoteControl.

    m_bScannerMode = OpensForReading(m_strLastFolder + "/flscaner.fl") ? 1 : 0;

    m_showMessage = [this](const std::string& text) {
        platform::ui::CMessageDialog dialog(this);
        dialog.SetText(text);
        dialog.DoModal();
    };
    platform::ui::SetTimerHandler(this, [this](unsigned id) { OnTimer(id); });
    InstallMessages();
    InstallCommands();
    InstallOverlayMessages();
    InstallRemoteControl();
}

CorvelaView::~CorvelaView()
{
    OnDestroy();
}

void CorvelaView::InstallMessages()
{
    auto& messages = platform::ui::MessagesOf(this);
    messages.On(WM_REFRESH_RESIDUALS, [this](platform::ui::WParam, platform::ui::LParam) -> platform::ui::LResult {
        // The window object stays for the next residuals command.
        CloseResidualsWindow();
        return 0;
    });
    messages.On(WM_RESIDUALS_CLOSED, [this](platform::ui::WParam, platform::ui::LParam) -> platform::ui::LResult {
        CloseResidualsWindow();
        RerunCoordinates();
        return 0;
    });
    messages.On(WM_PROFILE_GRAPH_CLOSED, [this](platform::ui::WParam, platform::ui::LParam) -> platform::ui::LResult {
        OnProfileGraphClosed();
        return 0;
    });
    messages.On(WM_SET_BLINK_PERIOD, [this](platform::ui::WParam w, platform::ui::LParam) -> platform::ui::LResult {
        if (!m_bBlinking)
            return 0;
        platform::ui::KillTimer(this, ID_TIMER_BLINK);
        // Stored only within the period's range, so that the next start loads it.
        constexpr auto range = settings::kBlinkFrequencyRange;
        const auto period = std::clamp(w, static_cast<platform::ui::WParam>(range.min),
                                       static_cast<platform::ui::WParam>(range.max));
        m_properties.m_nBlinkFrequency = static_cast<std::int32_t>(period);
        platform::ui::SetTimer(this, ID_TIMER_BLINK, m_properties.m_nBlinkFrequency * 10);
        m_properties.Save();
        return 0;
    });
    messages.On(WM_CONSTELLATIONS_CHANGED, [this](platform::ui::WParam, platform::ui::LParam) -> platform::ui::LResult {
        viewport()->update();
        return 0;
    });
    messages.On(WM_PHOTOMETRY_CMD, [this](platform::ui::WParam code, platform::ui::LParam) -> platform::ui::LResult {
        OnPhotometryMessage(static_cast<unsigned>(code));
        return 0;
    });
    messages.On(WM_MOVING_OBJECTS_CMD, [this](platform::ui::WParam code, platform::ui::LParam arg) {
        return OnObjectSearchMessage(code, arg);
    });
    InstallDisplayWindowMessages();
    // The remote messages are answered by InstallRemoteControl.
}

int CorvelaView::OnCreate()
{
    // The synthetic frames come first: they must be drawn from a generator
    // nothing has used yet, or they would differ from run to run.
    const std::string track = platform::DataFolder() + ops::kTestTrackName;
    if (OpensForReading(track)) {
        GenerateTestImages();
        platform::RemoveFile(track);
    }
    bool any = false;
    for (const char* name : reduction::kOutputFiles)
        any = any || OpensForReading(platform::ResultsFolder() + name);
    // No is the default: Enter must not erase the results.
    if (any && platform::ShowMessage("Выходные файлы уже существуют.\r\nПерезаписать?",
                                     platform::MessageButtons::YesNoDefaultNo,
                                     platform::MessageIcon::Question) == platform::MessageAnswer::Yes)
        ResetOutputFiles();
    return 0;
}

void CorvelaView::OnDestroy()
{
    if (m_destroyed)
        return;
    m_destroyed = true;
    if (m_nJobState > 0)
        platform::ui::KillTimer(this, ID_TIMER_JOB);
    if (m_nJobState >= ops::kJobMacro && m_nJobState <= ops::kJobMacroLast)
        CloseMacroFile();
    if (m_bWaitKortu)
        platform::ui::KillTimer(this, ID_TIMER_EXTERNAL_WAIT);
    if (m_bBlinking)
        platform::ui::KillTimer(this, ID_TIMER_BLINK);
    if (m_pBlinkDialog)
        m_pBlinkDialog->DestroyWindow();
}

namespace {

// The synthetic-image commands tell the user and ask the catalogue field
// through the view's message boxes and dialogs.
class ViewTestImagesHost : public ops::TestImagesHost {
public:
    void Tell(const std::string& text, platform::MessageIcon icon) override
    {
        platform::ShowMessage(text, platform::MessageButtons::Ok, icon);
    }
    void TellFileError(const platform::FileError& error) override { platform::ShowFileError(error); }
    bool AskCatalogQuery(catalog::CatalogQueryPrompt& prompt) override
    {
        return platform::CurrentPrompter().RunDialog(catalog::CatalogQueryPrompt::kDialogName, prompt);
    }
};

} // namespace

void CorvelaView::PrepareTestImages()
{
    ViewTestImagesHost host;
    ops::PrepareTestImages(m_properties, host);
}

void CorvelaView::GenerateTestImages()
{
    ViewTestImagesHost host;
    ops::GenerateTestImages(host);
}

void CorvelaView::ResetOutputFiles()
{
    // Earlier results are set aside, never deleted, and the user is told
    // where they went and which could not be moved.
    const reduction::SetAsideOutcome outcome = reduction::SetAsideOutputFiles(reduction::EarlierStamp());
    const std::string notice = reduction::SetAsideNotice(outcome);
    if (!notice.empty())
        platform::ShowMessage(notice, platform::MessageButtons::Ok,
                              outcome.kept.empty() ? platform::MessageIcon::Information
                                                   : platform::MessageIcon::Exclamation);
}

void CorvelaView::LoadSettings()
{
    m_properties.Load();
    m_nReloadSeconds = 0;
    m_bLoadLatest = 0;
}

void CorvelaView::SaveSettings()
{
    m_properties.m_nReloadSeconds = m_nReloadSeconds;
    m_properties.m_bLoadLatest = m_bLoadLatest;
    m_properties.m_strWatchFolder = m_strWatchFolder;
    m_properties.Save();
}

void CorvelaView::OnProperties()
{
    m_properties.SetLoadLatest(m_bLoadLatest, m_nReloadSeconds, m_strWatchFolder);
    if (m_properties.DoModal() != CProperties::IDOK)
        return;
    m_properties.GetLoadLatest(&m_bLoadLatest, &m_nReloadSeconds, &m_strWatchFolder);
    SaveSettings();
    // The timer layer never runs faster than every 10 ms, so a period of 0
    // seconds cannot make the load-latest timer spin.
    platform::ui::SetTimer(this, ID_TIMER_LOAD_LATEST, m_nReloadSeconds * 1000);
}

void CorvelaView::OnToggleLoadLatest()
{
    m_bLoadLatest = m_bLoadLatest ? 0 : 1;
    SaveSettings();
}

void CorvelaView::ResetClickTools()
{
    m_clickTools.fill(0);
}

void CorvelaView::ShowMessageDialog(const std::string& text)
{
    if (m_showMessage)
        m_showMessage(text);
}

int CorvelaView::OpenImageFile(const std::string& path)
{
    if (m_bWaitKortu)
        EndKortuWait();
    CorvelaDoc& doc = m_document;
    int result = 0;
    try {
        const auto asc = path.find(".asc");
        if (asc != std::string::npos && asc > 0)
            result = doc.LoadAscFile(path, &m_properties);
        else {
            // The frame remembers what it showed before; a failed open leaves
            // that as it was too.
            CImageFrame& target = *doc.m_pCurrentFrame;
            std::string previous = target.m_strPath;
            std::swap(previous, target.m_strPreviousPath);
            result = target.Open(path, &m_properties);
            if (result != 0)
                target.m_strPreviousPath = std::move(previous);
        }
    } catch (platform::FileError& error) {
        // Told, where it ends the command, as the image not opened.
        error.SetUndone("Снимок " + path + " не открыт");
        throw;
    }

    if (result == 0) {
        doc.SetTitle(path);
        CImageFrame& frame = *doc.m_pCurrentFrame;
        if (frame.m_bFromJpeg) {
            QSize screen(1920, 1080);
            if (const QScreen* primary = QGuiApplication::primaryScreen())
                screen = primary->size();
            FitZoomToScreen(frame.m_nCols, frame.m_nRows, screen.width(), screen.height(), m_dZoomX, m_dZoomY);
        }
        SetScrollSizes(QSize(static_cast<int>(frame.m_nCols * m_dZoomX), static_cast<int>(frame.m_nRows * m_dZoomY)));
        m_strLastOpenedPath = path;
        if (!m_bTimerBusy)
            Invalidate();
    } else {
        // The frame kept its image, marks and title: show them again over
        // whatever the failed attempt drew.
        if (!m_bTimerBusy)
            Invalidate();
        if (m_nJobState == 0 && result != 21)
            ShowMessageDialog("Unknown format - " + path);
    }
    doc.CountLoadedFrames();
    return result;
}

void CorvelaView::OpenNewestFile()
{
    // An empty watch folder would list the current folder (or, with the
    // separator appended, the file-system root): it is no folder to watch.
    const std::vector<platform::FoundFile> entries =
        m_strWatchFolder.empty() ? std::vector<platform::FoundFile>{}
                                 : platform::ListFiles(WithoutTrailingSeparator(m_strWatchFolder) + "/*.*");
    if (entries.empty()) {
        ShowMessageDialog("Invalid directory.");
        return;
    }
    const platform::FoundFile* folder = nullptr;
    for (const auto& entry : entries)
        if ((entry.attributes & platform::kAttributeDirectory) && (!folder || entry.lastWrite > folder->lastWrite))
            folder = &entry;
    if (!folder)
        return;
    const platform::FoundFile* newest = nullptr;
    const std::vector<platform::FoundFile> files = platform::ListFiles(folder->path + "/*.cmp");
    for (const auto& entry : files) {
        if (!(entry.attributes & (platform::kAttributeArchive | platform::kAttributeNormal)))
            continue;
        if (!newest || entry.lastWrite > newest->lastWrite)
            newest = &entry;
    }
    if (newest && newest->path != m_strLastOpenedPath) {
        const std::string path = newest->path;
        OpenImageFile(path);
        m_strLastOpenedPath = path;
    }
}

void CorvelaView::focusInEvent(QFocusEvent* event)
{
    platform::ui::ScrollView::focusInEvent(event);
    if (m_bFirstActivation) {
        m_bFirstActivation = 0;
        m_document.SetTitle("");
    }
}
