// The view's file and navigation commands run through the command router as
// the menus and toolbars run them: opening several files (slots and the sort
// by time), open plus, open by mask, stepping with the levels carried over,
// closing all, saving and saving as, the questions before a save would
// replace an original, the partial save, the scanner marker and help.
#include "platform_ui/DialogTestSupport.h"
#include "app/AppTestSupport.h"

#include "app/MainFrame.h"
#include "app/OpenByMaskDialog.h"
#include "app/OrvelaApp.h"
#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"
#include "frame/ImageFrame.h"
#include "platform/FileChooser.h"
#include "platform/Processes.h"
#include "platform/ScriptedFileChooser.h"
#include "platform/IoSeam.h"

#include "StepFiles.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace apptest;

namespace {

// The time of day in DATE-OBS decides the sort.
std::string Night(const char* time)
{
    // The date is fixed, so two images made with this helper differ in DATE-OBS only by the time
    // of day, and "22:00:00" sorts before "23:10:00".
    return std::string("2024-03-05T") + time;
}

// Makes a square image in which every pixel stores the same value. The value is the stored number:
// with bzero 32768 a stored -31768 stands for a physical 1000.
std::string Flat(int value, const std::string& time = Night("20:00:00"), int bzero = 0, int size = 16)
{
    return FitsImage(size, size, time, [value](int, int) { return value; }, bzero);
}

// The FITS image given, its header declaring a third axis of 3 planes (the
// save's question reads only the header).
std::string Cube(std::string image)
{
    // The image must contain exactly this NAXIS card, since find would otherwise return npos and
    // replace would throw. Old and new card are both 80 bytes, so nothing moves yet.
    const std::string two = Card("NAXIS   =                    2");
    image.replace(image.find(two), 80, Card("NAXIS   =                    3"));
    // The search hits the start of the NAXIS2 card and 80 bytes further the next card begins,
    // which puts NAXIS3 directly behind NAXIS2, the order FITS requires of the axis cards.
    const std::size_t afterNaxis2 = image.find("NAXIS2  =") + 80;
    image.insert(afterNaxis2, Card("NAXIS3  =                    3"));
    // 2800 is the last card position in the 2880-byte header block. The inserted card pushed the
    // pixels from 2880 to 2960, and taking 80 bytes out before them brings them back to 2880.
    image.erase(2800, 80); // a blank card, so that the header stays one block
    return image;
}

// Adds to the command fixture a recording prompter and two readers of the document's state. Tests
// compare file names in slot order, so a single comparison checks both which files are open and
// how they were sorted.
class FileCommandsTest : public CommandFixture {
protected:
    FileCommandsTest() : CommandFixture("files") {}

    // The file name of every slot's frame ("-" for a free slot, "()" for an
    // empty frame), up to the last occupied slot.
    std::vector<std::string> Slots() const
    {
        // The index in the result is the slot index. Slots holding A.fit, nothing, B.fit, nothing
        // give {"A.fit", "-", "B.fit"}.
        std::vector<std::string> names;
        for (int i = 0; i < doc.SlotCount(); ++i) {
            const CImageFrame* f = doc.Slot(i);
            // The folder is dropped so that expectations do not depend on where the temporary
            // folder lies.
            names.push_back(!f ? "-" : f->m_strPath.empty() ? "()"
                                                             : std::filesystem::path(f->m_strPath).filename().string());
        }
        // Only free slots at the end are cut off, which keeps expectations independent of
        // SlotCount; a gap between occupied slots stays visible as "-".
        while (!names.empty() && names.back() == "-")
            names.pop_back();
        return names;
    }
    // Needs a current frame, as the pointer is not checked; a frame without a path gives an empty
    // string.
    std::string Current() const { return std::filesystem::path(doc.m_pCurrentFrame->m_strPath).filename().string(); }

    // Keeps the messages and the names of dialogs the commands raise, and replies to questions
    // with its answer field, which a test sets before running the command.
    dialogtest::RecordingPrompter prompter;
};

} // namespace

// Each case opens a list of files into one empty frame. Files A, B and C end in the order B, C, A,
// yet A stays current: the current frame is followed to its new slot and not left at slot 0.
TEST_F(FileCommandsTest, OpenPutsTheFirstSuccessInTheCurrentFrameAndSortsTheGroupByTime)
{
    // The times run B 22:00, C 22:30, A 23:10, so the order by time differs from both the order of
    // choosing and the order by name.
    folder.Write("A.fit", Flat(100, Night("23:10:00")));
    folder.Write("B.fit", Flat(100, Night("22:00:00")));
    folder.Write("C.fit", Flat(100, Night("22:30:00")));
    folder.Write("bad.fit", "not an image at all");
    struct Case {
        const char* what;
        std::vector<std::string> chosen;
        std::vector<std::string> slotNames;
        std::string current;
        // A failed file costs one message and no slot: bad, A, B gives one message, A in the
        // current frame and B in a new slot, sorted to B, A.
        int unknown; // "Unknown format" messages
    };
    const std::vector<Case> cases = {
        {"three files of one night", {"A.fit", "B.fit", "C.fit"}, {"B.fit", "C.fit", "A.fit"}, "A.fit", 0},
        {"a failure first leaves the next file in the current frame", {"bad.fit", "A.fit", "B.fit"},
         {"B.fit", "A.fit"}, "A.fit", 1},
        {"a failure in a new slot closes that slot", {"A.fit", "bad.fit", "C.fit"}, {"C.fit", "A.fit"}, "A.fit", 1},
        {"one file", {"B.fit"}, {"B.fit"}, "B.fit", 0},
    };
    for (const Case& c : cases) {
        // Brings every case back to a single empty frame. The result is not checked, because the
        // command is disabled when there is nothing to close.
        Run(32941); // close all
        shown.clear();
        // A new chooser for each case keeps its request list to this case's request, so exactly
        // one is expected below.
        platform::ScriptedFileChooser chooser;
        std::vector<std::string> paths;
        for (const auto& name : c.chosen)
            paths.push_back(Path(name));
        chooser.Answer(paths);
        // The command counts as run even when one of the chosen files could not be opened.
        EXPECT_TRUE(Run(57601)) << c.what;
        EXPECT_EQ(Slots(), c.slotNames) << c.what;
        EXPECT_EQ(Current(), c.current) << c.what;
        EXPECT_EQ(doc.GetTitle(), Path(c.current)) << c.what;
        EXPECT_EQ(static_cast<int>(shown.size()), c.unknown) << c.what;
        ASSERT_EQ(chooser.Requests().size(), 1u);
        const platform::FileChoiceRequest& request = chooser.Requests()[0];
        EXPECT_EQ(request.kind, platform::FileChoiceKind::OpenMultiple);
        EXPECT_EQ(request.fileName, "*.*");
        // Every file first; then each kind of file the program reads.
        const auto filters = platform::ParseFileFilter(request.filter);
        // Stops the test here if the list is too short, as the next lines index into it.
        ASSERT_GE(filters.size(), 5u);
        EXPECT_EQ(filters[0].first, "All Files (*.*)");
        EXPECT_EQ(filters[1].first, "FITS (*.fit *.fits *.fts)");
        EXPECT_EQ(filters[1].second, (std::vector<std::string>{"*.fit", "*.fits", "*.fts"}));
    }
    // Opening moves both the view's remembered folder and the working directory of the process to
    // the folder of the chosen files.
    EXPECT_EQ(view->m_strLastFolder, folder.path.string());
    EXPECT_EQ(std::filesystem::current_path(), folder.path);

    // Cancel changes nothing.
    const std::vector<std::string> before = Slots();
    platform::ScriptedFileChooser chooser;
    chooser.Cancel();
    Run(57601);
    EXPECT_EQ(Slots(), before);
}

// An image the user may not read: the open ends with one message that says
// the image was not opened, that it could not be read and why, and what to
// allow; the frame shown stays.
TEST_F(FileCommandsTest, AnImageThatMayNotBeReadIsToldAsNotOpenedWithWhatToAllow)
{
    // A.fit is loaded first so that there is a shown frame which the refused open must leave
    // alone.
    folder.Write("A.fit", Flat(100));
    folder.Write("noread.fits", Flat(100));
    Load("A.fit");
    const std::string refused = Path("noread.fits");
    platform::ScriptedFileChooser chooser;
    chooser.Answer({refused});
    {
        // Root reads any file: the refusal is the system's, through the seam.
        testing_support::ScopedIoHook refusal([&](const platform::io::Event& event) {
            using platform::io::Verdict;
            // Fails only the opening of this one path, with EACCES; the default verdict is
            // returned for every other call. The path is tested for null before the comparison.
            // The hook ends with its block, before the results are checked.
            return event.call == platform::io::Call::Open && event.path && refused == event.path
                       ? Verdict{Verdict::Kind::Fail, EACCES, 0}
                       : Verdict{};
        });
        Run(57601);
    }
    // This refusal goes to the prompter, while an unknown format is counted in shown, which must
    // therefore stay empty here.
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text, "Снимок " + refused + " не открыт: не удаётся прочитать " + refused +
                                             ": доступ запрещён.\r\nРазрешите себе чтение файла " + refused +
                                             " и доступ к папке " + folder.Folder() + " (права доступа).");
    EXPECT_EQ(prompter.messages[0].icon, platform::MessageIcon::Stop);
    EXPECT_EQ(Current(), "A.fit");
    // The streamed shown[0] is evaluated only when the check fails, and then the list has at least
    // one element.
    EXPECT_TRUE(shown.empty()) << shown[0];
}

// Unlike the plain open, this command leaves the current frame's image in place and gives each
// file a slot of its own, even a file that is already open.
TEST_F(FileCommandsTest, OpenPlusPutsEveryFileInANewSlot)
{
    folder.Write("A.fit", Flat(100, Night("23:10:00")));
    folder.Write("B.fit", Flat(100, Night("22:00:00")));
    folder.Write("C.fit", Flat(100, Night("22:30:00")));
    // With no image loaded the command is refused, so Run gives false and no chooser has to be
    // prepared.
    EXPECT_FALSE(Run(32816)); // nothing loaded yet
    Load("A.fit");
    {
        platform::ScriptedFileChooser chooser;
        chooser.Answer(Path("B.fit"));
        EXPECT_TRUE(Run(32816));
    }
    // A single new slot is not sorted, even though B is earlier than A.
    EXPECT_EQ(Slots(), (std::vector<std::string>{"A.fit", "B.fit"}));
    EXPECT_EQ(Current(), "B.fit");
    {
        // Two new slots are sorted between themselves only.
        platform::ScriptedFileChooser chooser;
        // C is chosen before B but is later by time, so the new pair becomes B, C. A at 23:10
        // stays in front of them, which shows that the older slots take no part in the sort.
        chooser.Answer({Path("C.fit"), Path("B.fit")});
        EXPECT_TRUE(Run(32816));
    }
    EXPECT_EQ(Slots(), (std::vector<std::string>{"A.fit", "B.fit", "B.fit", "C.fit"}));
    EXPECT_EQ(Current(), "C.fit");
    // The count is of frames and not of different files: B.fit is loaded twice and counts twice.
    EXPECT_EQ(doc.m_nLoadedFrames, 4);
}

// The dialog is the real one, filled in by a queued call. The files cover a match, a name outside
// the mask and a folder whose name matches it.
TEST_F(FileCommandsTest, OpenByMaskFillsAnEmptyCurrentFrameFirst)
{
    // A folder other than the fixture's, so that the check of the last folder can tell the two
    // apart.
    TempFolder images("mask-images");
    images.Write("n2.fit", Flat(100, Night("21:00:00")));
    images.Write("n1.fit", Flat(100, Night("22:00:00")));
    images.Write("notes.txt", "x");
    std::filesystem::create_directory(images.path / "sub.fit");
    // Run blocks while the modal dialog is open, so the typing has to be queued beforehand; the
    // zero timer fires inside the dialog's own event loop. The mask is captured by value, while
    // images outlives the call and is captured by reference.
    auto runWithMask = [&](const std::string& mask) {
        QTimer::singleShot(0, [&images, mask] {
            auto* dialog = qobject_cast<COpenByMaskDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            // Field 1004 takes the folder and 1005 the mask.
            dialogtest::Type(*dialog, 1004, images.path.string());
            dialogtest::Type(*dialog, 1005, mask);
            dialogtest::Click(*dialog, platform::ui::IDOK);
        });
        return Run(32898);
    };
    ASSERT_TRUE(runWithMask("*.fit"));
    // The empty current frame took the first file; the folder was skipped;
    // the two were sorted by time.
    EXPECT_EQ(Slots(), (std::vector<std::string>{"n2.fit", "n1.fit"}));
    // n1 is the later image and sits in the second slot, so the current frame is again not simply
    // the first one after the sort.
    EXPECT_EQ(Current(), "n1.fit");
    EXPECT_TRUE(shown.empty());
    // The last folder is the user's, not the dialog's.
    EXPECT_EQ(view->m_strLastFolder, folder.path.string());

    // With an image in the current frame every file gets a new slot.
    ASSERT_TRUE(runWithMask("n1.*"));
    // The mask matches n1.fit alone. It is opened a second time at the end, and a single new slot
    // is not sorted in among the others.
    EXPECT_EQ(Slots(), (std::vector<std::string>{"n2.fit", "n1.fit", "n1.fit"}));
}

// The levels of the frame being left are scaled by new background / old background. From 1000 to
// 2000 the ratio is 2, so low 800 and range 400 become 1600 and 800. When no usable ratio exists
// the new frame's levels stay.
TEST_F(FileCommandsTest, SteppingWrapsAndCarriesTheLevelsByTheBackgroundRatio)
{
    folder.Write("single.fit", Flat(1000));
    Load("single.fit");
    // With one image there is nowhere to step to, so both directions are disabled.
    EXPECT_FALSE(router.Query(32818).enabled);
    EXPECT_FALSE(router.Query(32819).enabled);

    // Old frame, new frame, the switch, the new frame's levels expected
    // (stored units) from old levels 800 / 400 in physical units.
    struct Case {
        const char* what;
        std::string oldFile, newFile;
        bool newHasImage;
        bool toAll;
        double low, range;
    };
    folder.Write("b1000.fit", Flat(1000));
    folder.Write("b2000.fit", Flat(2000));
    // Stored -31768 plus BZERO 32768 is physical 1000. The scaling has to work on physical values,
    // since the ratio of the stored numbers is far from 2.
    folder.Write("z1000.fit", Flat(1000 - 32768, Night("20:00:00"), 32768)); // physical 1000 through BZERO
    folder.Write("z2000.fit", Flat(2000 - 32768, Night("20:00:00"), 32768));
    folder.Write("zero.fit", Flat(0));
    // A marker and not a level: none of the expected low values in the table is -1, so the exact
    // comparison below is enough to recognise it.
    const double kept = -1; // the new frame keeps its own levels
    const std::vector<Case> cases = {
        {"ratio 2", "b1000.fit", "b2000.fit", true, true, 1600, 800},
        {"ratio 2 through BZERO 32768", "z1000.fit", "z2000.fit", true, true, 1600 - 32768, 800},
        {"switch off", "b1000.fit", "b2000.fit", true, false, kept, kept},
        {"old background 0", "zero.fit", "b2000.fit", true, true, kept, kept},
        {"new background 0", "b1000.fit", "zero.fit", true, true, kept, kept},
        {"new frame without an image", "b1000.fit", "", false, true, kept, kept},
    };
    for (const Case& c : cases) {
        Run(32941);
        Load(c.oldFile);
        CImageFrame* old = doc.m_pCurrentFrame;
        if (c.newHasImage)
            Load(c.newFile);
        else
            doc.AddFrameSlot();
        CImageFrame* fresh = doc.m_pCurrentFrame;
        // 7 and 9 match no expected result, so it shows whether the step overwrote the levels or
        // left them.
        fresh->m_dDisplayBackground = 7;
        fresh->m_dDisplayRange = 9;
        // There are two frames and the second is current, so one step forward wraps to the first.
        doc.SelectNextFrame(); // back to the old frame
        doc.CountLoadedFrames();
        ASSERT_EQ(doc.m_pCurrentFrame, old) << c.what;
        // Inverts physical = stored * BSCALE + BZERO. With scale 1 and BZERO 32768 the low level
        // 800 is stored as -31968. The range is a difference of two levels, so the offset drops
        // out and only the scale is applied.
        old->m_dDisplayBackground = (800 - old->m_dBZero) / old->m_dBScale;
        old->m_dDisplayRange = 400 / old->m_dBScale;
        view->m_pDisplayLevelsDialog->SetApplyToAll(c.toAll);
        view->OnNextImage(); // directly: the new frame may hold no image
        ASSERT_EQ(doc.m_pCurrentFrame, fresh) << c.what;
        if (c.low == kept) {
            EXPECT_EQ(fresh->m_dDisplayBackground, 7) << c.what;
            EXPECT_EQ(fresh->m_dDisplayRange, 9) << c.what;
        } else {
            EXPECT_DOUBLE_EQ(fresh->m_dDisplayBackground, c.low) << c.what;
            EXPECT_DOUBLE_EQ(fresh->m_dDisplayRange, c.range) << c.what;
        }
        // A background of 0 would make the ratio infinite or not a number; neither may reach the
        // levels.
        EXPECT_TRUE(std::isfinite(fresh->m_dDisplayBackground) && std::isfinite(fresh->m_dDisplayRange)) << c.what;
        if (!c.newHasImage) {
            EXPECT_EQ(fresh->m_dSampleSigma, -1) << c.what << ": no estimate on a frame without an image";
        }
        EXPECT_EQ(doc.GetTitle(), fresh->m_strPath) << c.what;
    }

    // Through the commands: both directions wrap around.
    Run(32941);
    Load("b1000.fit");
    Load("b2000.fit");
    Load("zero.fit");
    // The third image is current. 32819 steps forward and wraps to the first; 32818 then steps
    // back and wraps to the third, and once more reaches the second.
    EXPECT_TRUE(Run(32819));
    EXPECT_EQ(Current(), "b1000.fit");
    EXPECT_TRUE(Run(32818));
    EXPECT_EQ(Current(), "zero.fit");
    EXPECT_TRUE(Run(32818));
    EXPECT_EQ(Current(), "b2000.fit");
    EXPECT_EQ(view->TotalSize(), QSize(16, 16));
}

// The second layout has an empty frame in slot 1 with images behind it, so a loop that stopped at
// the first frame without an image would leave slots 2 and 3 occupied.
TEST_F(FileCommandsTest, CloseAllClosesEveryOccupiedSlotEvenBehindAnEmptyFrame)
{
    folder.Write("a.fit", Flat(100));
    struct Case {
        const char* what;
        std::vector<std::string> layout; // "" = an empty frame in a new slot
    };
    const std::vector<Case> cases = {
        {"five images", {"a.fit", "a.fit", "a.fit", "a.fit", "a.fit"}},
        {"an empty frame between images", {"a.fit", "", "a.fit", "a.fit"}},
    };
    for (const Case& c : cases) {
        for (std::size_t i = 0; i < c.layout.size(); ++i) {
            // The first entry uses the frame that is already there, which is also what the
            // previous case leaves behind; later entries get a slot each.
            if (i > 0)
                doc.AddFrameSlot();
            if (!c.layout[i].empty()) {
                ASSERT_EQ(view->OpenImageFile(Path(c.layout[i])), 0);
            }
        }
        // Any value other than -1 will do: closing all must set the reference back to -1.
        view->m_dBlinkReference = 3;
        EXPECT_TRUE(Run(32941)) << c.what;
        EXPECT_EQ(Slots()[0], "()") << c.what;
        int occupied = 0;
        // One slot stays occupied, because the document keeps an empty frame as its current one;
        // the slots behind it must be free.
        for (int i = 0; i < doc.SlotCount(); ++i)
            occupied += doc.Slot(i) != nullptr;
        EXPECT_EQ(occupied, 1) << c.what;
        EXPECT_EQ(doc.m_nCurrent, 0) << c.what;
        EXPECT_EQ(doc.m_nLoadedFrames, 0) << c.what;
        EXPECT_EQ(doc.GetTitle(), "") << c.what;
        EXPECT_EQ(view->m_dBlinkReference, -1.0) << c.what;
        EXPECT_FALSE(router.Query(32941).enabled) << c.what;
    }
}

// Edits are checked by reading the files again, first after a plain save and then after a save
// under a new name, which must leave the first file byte for byte as it was.
TEST_F(FileCommandsTest, SaveAndSaveAsRoundTrips)
{
    // The image is 8 columns by 6 rows with value 10 * row + column, so swapped coordinates or a
    // shifted row would show: pixel (5, 7) is 57 and pixel (2, 3) starts as 23.
    folder.Write("a.fit", FitsImage(8, 6, Night("20:00:00"), [](int r, int c) { return 10 * r + c; }));
    Load("a.fit");
    doc.m_pCurrentFrame->SetPixel(2, 3, 50);
    EXPECT_TRUE(Run(32865));
    EXPECT_TRUE(prompter.messages.empty()); // its own FITS file of the same size: no question

    // Reads through a separate frame, so the value comes from the disk and not from the edited
    // image in memory. The check inside is not a fatal one, because those cannot be used in a
    // lambda that returns a value.
    auto reread = [](const std::string& path, int row, int col) {
        CImageFrame frame;
        EXPECT_EQ(frame.Open(path, nullptr), 0) << path;
        return frame.GetPixel(row, col);
    };
    EXPECT_EQ(reread(Path("a.fit"), 2, 3), 50);
    EXPECT_EQ(reread(Path("a.fit"), 5, 7), 57);

    // Save as: the frame follows the new file, the old one stays as it was.
    const std::string savedA = Slurp(folder.path / "a.fit");
    {
        platform::ScriptedFileChooser chooser;
        chooser.Cancel();
        // A cancelled choice still counts as a command that ran; what must not change is the
        // frame's path.
        EXPECT_TRUE(Run(32867));
        EXPECT_EQ(doc.m_pCurrentFrame->m_strPath, Path("a.fit"));
        chooser.Answer(Path("b.fits"));
        EXPECT_TRUE(Run(32867));
        // The same chooser served the cancelled and the answered round, so the second request is
        // at index 1.
        ASSERT_EQ(chooser.Requests().size(), 2u);
        EXPECT_EQ(chooser.Requests()[1].kind, platform::FileChoiceKind::Save);
        EXPECT_EQ(chooser.Requests()[1].fileName, "*.*");
        EXPECT_EQ(chooser.Requests()[1].filter, "All Files (*.*)|*.*||");
    }
    EXPECT_EQ(doc.m_pCurrentFrame->m_strPath, Path("b.fits"));
    // This edit is made after the switch to b.fits, so the next plain save must go there and a.fit
    // must keep the bytes read earlier.
    doc.m_pCurrentFrame->SetPixel(0, 0, 44);
    EXPECT_TRUE(Run(32865));
    EXPECT_EQ(reread(Path("b.fits"), 0, 0), 44);
    EXPECT_EQ(reread(Path("b.fits"), 2, 3), 50);
    EXPECT_EQ(Slurp(folder.path / "a.fit"), savedA);
}

// Each case puts other bytes at the frame's path and saves, once answering No and once Yes. No
// must leave the bytes untouched; Yes, or no question at all, must leave a FITS file.
TEST_F(FileCommandsTest, SaveAsksBeforeReplacingAnOriginalThatIsNoWholeFitsImage)
{
    folder.Write("src.fit", Flat(300, Night("20:00:00"), 0, 16));
    struct Case {
        const char* what;
        std::string bytes; // the file at the frame's path ("" = no file there)
        // A value other than 0 marks the frame as a part of a larger image. In that case the file
        // has the same size as the frame, so this field alone is what calls for the question.
        int partLeft;
        bool asks;
    };
    const std::string jpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "JFIF jpeg bytes";
    const std::vector<Case> cases = {
        {"JPEG", jpeg, 0, true},
        {"BMP", "BM6\x01\x00\x00 bitmap", 0, true},
        {"SBIG", "ST-7 Image\n\rFile_version = 3", 0, true},
        {"raw .img", std::string(64, '\x01'), 0, true},
        {"partial-frame file", "ORV\x01", 0, true},
        {"FITS of another size", Flat(300, Night("20:00:00"), 0, 32), 0, true},
        {"FITS of which a part at a corner was loaded", Flat(300, Night("20:00:00"), 0, 16), 4, true},
        {"the first plane of a cube", Cube(Flat(300, Night("20:00:00"), 0, 16)), 0, true},
        {"the same FITS image", Flat(300, Night("20:00:00"), 0, 16), 0, false},
        {"no file there", "", 0, false},
    };
    // Every run gets its own name, orig0 to orig19, so no file from an earlier run is in the way.
    // That matters most for the case that needs the path to be free.
    int n = 0;
    for (const Case& c : cases) {
        for (auto answer : {platform::MessageAnswer::No, platform::MessageAnswer::Yes}) {
            Run(32941);
            Load("src.fit");
            const std::string name = "orig" + std::to_string(n++);
            if (!c.bytes.empty())
                folder.Write(name, c.bytes);
            // The frame keeps the good 16 by 16 image from src.fit and only its path is turned to
            // the other file. The name has no extension, so the file's kind has to come from its
            // contents.
            doc.m_pCurrentFrame->m_strPath = Path(name);
            doc.m_pCurrentFrame->m_nPartLeft = c.partLeft;
            prompter.messages.clear();
            prompter.answer = answer;
            EXPECT_TRUE(Run(32865)) << c.what;
            ASSERT_EQ(prompter.messages.size(), c.asks ? 1u : 0u) << c.what;
            // Where no question is asked the answer plays no part, so the file must be written in
            // both rounds.
            const bool written = !c.asks || answer == platform::MessageAnswer::Yes;
            if (c.asks) {
                EXPECT_EQ(prompter.messages[0].buttons, platform::MessageButtons::YesNo) << c.what;
                EXPECT_NE(prompter.messages[0].text.find(Path(name)), std::string::npos) << c.what;
            }
            const std::string now = Slurp(folder.path / name);
            if (written) {
                // A FITS file begins with the SIMPLE keyword, padded to eight characters and
                // followed by the equals sign.
                EXPECT_EQ(now.compare(0, 9, "SIMPLE  ="), 0) << c.what;
            } else {
                EXPECT_EQ(now, c.bytes) << c.what << ": No saves nothing";
            }
        }
    }

    // Save all asks the same for each frame and writes the others.
    Run(32941);
    Load("src.fit");
    folder.Write("photo.jpg", jpeg);
    doc.m_pCurrentFrame->m_strPath = Path("photo.jpg");
    folder.Write("other.fit", FitsImage(4, 4, Night("20:00:00"), [](int r, int c) { return 10 * r + c; }));
    Load("other.fit");
    // The pixel was 11, so reading 30 back proves that this frame was saved although the one
    // before it was declined.
    doc.m_pCurrentFrame->SetPixel(1, 1, 30);
    prompter.messages.clear();
    prompter.answer = platform::MessageAnswer::No;
    EXPECT_TRUE(Run(32868));
    EXPECT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(Slurp(folder.path / "photo.jpg"), jpeg);
    CImageFrame reread;
    ASSERT_EQ(reread.Open(Path("other.fit"), nullptr), 0);
    EXPECT_EQ(reread.GetPixel(1, 1), 30);
}

// Walks through commands whose availability depends on the frame's marked objects, then through
// the scanner switch and the marker file that goes with it.
TEST_F(FileCommandsTest, ClearPartialSaveSetDateAndTheScannerMarker)
{
    folder.Write("a.fit", Flat(100));
    Load("a.fit");
    EXPECT_FALSE(router.Query(32893).enabled); // no marked object yet
    doc.m_pCurrentFrame->AddMarkedObject(8, 8, 3);
    EXPECT_TRUE(Run(32893));
    EXPECT_TRUE(std::filesystem::exists(folder.path / "a.mfk"));
    // Both commands write the same a.mfk, so it is removed in between; otherwise the second check
    // would pass on the first one's file.
    std::filesystem::remove(folder.path / "a.mfk");
    EXPECT_TRUE(Run(32870));
    EXPECT_TRUE(std::filesystem::exists(folder.path / "a.mfk"));

    // Clearing the marks also disables the partial save again, which closes the circle from the
    // first check.
    EXPECT_TRUE(Run(32854));
    EXPECT_EQ(doc.m_pCurrentFrame->m_nMarkedObjects, 0);
    EXPECT_FALSE(router.Query(32893).enabled);

    EXPECT_TRUE(Run(32860));
    EXPECT_EQ(prompter.dialogs, std::vector<std::string>{"CImageTimeDialog"});

    // The scanner marker follows the switch; a marker that vanished in the
    // meantime is reported, and the switch has changed all the same.
    const auto marker = folder.path / "flscaner.fl";
    EXPECT_TRUE(Run(32927));
    EXPECT_EQ(view->m_bScannerMode, 1);
    EXPECT_TRUE(std::filesystem::exists(marker));
    EXPECT_TRUE(router.Query(32927).checked);
    EXPECT_TRUE(Run(32927));
    EXPECT_EQ(view->m_bScannerMode, 0);
    EXPECT_FALSE(std::filesystem::exists(marker));
    // Switches the mode on again and takes the marker away behind the program's back, so that the
    // next switch-off finds nothing to delete.
    EXPECT_TRUE(Run(32927));
    std::filesystem::remove(marker);
    prompter.messages.clear();
    EXPECT_TRUE(Run(32927));
    EXPECT_EQ(view->m_bScannerMode, 0);
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_NE(prompter.messages[0].text.find("flscaner.fl"), std::string::npos);
}

// A small shell script stands in for the desktop opener and logs how it was called, once through
// the menu command and once through the F1 handler.
TEST_F(FileCommandsTest, HelpOpensTheShippedPageThroughTheDesktopOpener)
{
    const std::string log = Path("opened.txt");
    // The first line logged is the working directory, the second the number of arguments, a bar
    // and the first argument. The page must be passed as one argument, even if its path held
    // spaces.
    folder.Write("opener", "#!/bin/sh\npwd > '" + log + "'\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" + log + "'\n");
    std::filesystem::permissions(folder.path / "opener", std::filesystem::perms::owner_all);
    platform::SetDesktopOpener(Path("opener"));
    folder.Write("readme.html", "<html></html>");
    for (int round = 0; round < 2; ++round) {
        // Without this the second round would find the first round's log and not wait for its own.
        std::filesystem::remove(log);
        if (round == 0)
            EXPECT_TRUE(Run(57668));
        else
            view->OnHelpInfo(); // F1
        // The opener runs on its own, so the log is polled for up to 10 seconds. The bar is
        // awaited rather than the file, because the working directory is written before it in a
        // separate step.
        for (int i = 0; i < 1000 && Slurp(log).find('|') == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(Slurp(log), folder.path.string() + "\n1|" + Path("readme.html") + "\n") << round;
    }
    platform::SetDesktopOpener("");
    // Waits, up to the same limit, until no child is left, so that none carries over into a test
    // that expects a count of 0.
    for (int i = 0; i < 1000 && platform::ReapChildren() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    // The page ships with the program.
    const std::string page = Slurp(std::filesystem::path(std::getenv("ORVELA_RUNTIME_DIR")) / "readme.html");
    EXPECT_NE(page.find("<html"), std::string::npos);
}

// Goes through four outcomes: an opener that ends with an error, a missing opener, a missing page
// and a success. Only the first has to be waited for, as its exit code arrives after OnHelpInfo
// has returned.
TEST_F(FileCommandsTest, HelpThatCannotBeShownIsToldAndItsOpenerReaped)
{
    // Hides the fixture's member of the same name; the checks and the waiting below read this one.
    dialogtest::RecordingPrompter prompter;
    // Gives up after about 5 seconds. Events have to be processed while waiting, or the report
    // about the ended opener would not get through.
    auto waitForMessage = [&] {
        for (int i = 0; i < 500 && prompter.messages.empty(); ++i) {
            QApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    const std::string page = Path("readme.html");
    folder.Write("readme.html", "<html></html>");

    // xdg-open ends with code 3 when it finds nothing to show the page with.
    folder.Write("no-browser", "#!/bin/sh\nexit 3\n");
    std::filesystem::permissions(folder.path / "no-browser", std::filesystem::perms::owner_all);
    platform::SetDesktopOpener(Path("no-browser"));
    view->OnHelpInfo();
    waitForMessage();
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text, "Не удалось открыть справку " + page +
                                             ": программа открытия страниц завершилась с кодом 3 (нет браузера?).");
    EXPECT_EQ(platform::ReapChildren(), 0u) << "the opener was reaped";

    // No opener at all: told at once.
    prompter.messages.clear();
    platform::SetDesktopOpener(Path("missing-opener"));
    view->OnHelpInfo();
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text,
              "Не удалось открыть справку " + page + ": нет программы, открывающей страницы (xdg-open).");

    // No page: told without starting anything.
    prompter.messages.clear();
    std::filesystem::remove(folder.path / "readme.html");
    // This opener would end with code 3 if it were started, so the different message and the child
    // count of 0 show that the page is checked first.
    platform::SetDesktopOpener(Path("no-browser"));
    view->OnHelpInfo();
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text, "Не удалось открыть справку " + page + ": файла нет.");
    EXPECT_EQ(platform::ReapChildren(), 0u);

    // An opener that succeeds says nothing.
    prompter.messages.clear();
    folder.Write("readme.html", "<html></html>");
    folder.Write("fine", "#!/bin/sh\nexit 0\n");
    std::filesystem::permissions(folder.path / "fine", std::filesystem::perms::owner_all);
    platform::SetDesktopOpener(Path("fine"));
    view->OnHelpInfo();
    // Silence cannot be waited for, so the loop always runs its full length, at least 600 ms, to
    // give a late message time to appear.
    for (int i = 0; i < 300; ++i) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(prompter.messages.empty());
    platform::SetDesktopOpener("");
}

// Starts the whole application instead of the fixture and sends keys to its view. The Ctrl+O half
// proves that key presses do arrive, without which the silence after Ctrl+S would mean nothing.
TEST(MainFrameKeys, CtrlSWritesNothingWhileCtrlOOpens)
{
    // The Qt application object has to exist before any widget is made.
    dialogtest::App();
    ::setenv("ORVELA_REGISTRY", "/nonexistent/orvela-registry.ini", 1);
    UserDataHome user;
    TempFolder exe("keys");
    CopyStartupFiles(exe);
    exe.Write("a.fit", Flat(100));
    dialogtest::RecordingPrompter prompter;
    CorvelaApp app;
    ASSERT_TRUE(app.InitInstance(exe.path.string()));
    ASSERT_EQ(app.View()->OpenImageFile(exe.Folder() + "a.fit"), 0);
    const std::string before = Slurp(exe.path / "a.fit");
    platform::ScriptedFileChooser chooser;
    // sendEvent delivers at once and returns after the view has handled the key, so the checks may
    // follow directly; it does not take ownership, so the event can live on the stack.
    auto press = [&](int key) {
        QKeyEvent down(QEvent::KeyPress, key, Qt::ControlModifier);
        QApplication::sendEvent(app.View(), &down);
    };
    press(Qt::Key_S);
    EXPECT_TRUE(chooser.Requests().empty());
    EXPECT_EQ(Slurp(exe.path / "a.fit"), before);
    // Counted after Ctrl+S and compared after Ctrl+O, to show that asking for a file creates none
    // in the program's folder.
    auto count = std::distance(std::filesystem::directory_iterator(exe.path), std::filesystem::directory_iterator());
    const auto startFolder = std::filesystem::current_path();
    press(Qt::Key_O); // the positive control: the open dialog is asked for
    // The open command can move the working directory, so the one from before the key press is
    // restored.
    std::filesystem::current_path(startFolder);
    EXPECT_EQ(chooser.Requests().size(), 1u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(exe.path), std::filesystem::directory_iterator()),
              count);
    EXPECT_TRUE(prompter.messages.empty());
}
