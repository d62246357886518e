// The walks of the series commands over files and over the open images,
// with a document of plain frames standing in for the view.
#include "ops/FrameWalks.h"

#include "frame/ImageFrame.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A ring of frames as the document keeps them, the view's steps on it, and
// a record of what happened.
struct FakeDocument {
    std::vector<std::unique_ptr<CImageFrame>> frames;
    std::size_t current = 0;
    std::vector<std::string> log;

    void Add(const std::string& path, bool loaded = true)
    {
        frames.push_back(std::make_unique<CImageFrame>());
        frames.back()->m_strPath = path;
        frames.back()->m_bLoaded = loaded ? 1 : 0;
    }
    ops::FrameWalker Walker()
    {
        ops::FrameWalker w;
        w.openFile = [this](const std::string& path) {
            log.push_back("open " + path);
            if (path.find("bad") != std::string::npos)
                return -1;
            frames[current]->m_strPath = path;
            frames[current]->m_bLoaded = 1;
            return 0;
        };
        w.closeCurrent = [this] { log.push_back("close"); };
        w.current = [this] { return frames[current].get(); };
        w.next = [this] { current = (current + 1) % frames.size(); };
        w.slot = [this] { return static_cast<int>(current); };
        w.slotCount = [this] { return static_cast<int>(frames.size()); };
        return w;
    }
};

} // namespace

TEST(FrameWalks, OpenImagesFromTheCurrentOneRoundTheDocument)
{
    FakeDocument doc;
    doc.Add("A");
    doc.Add("B");
    doc.Add("(empty)", false);
    doc.Add("C");
    doc.current = 1;
    std::vector<std::string> visited;
    EXPECT_TRUE(ops::WalkOpenImages(doc.Walker(), [&](CImageFrame& f) {
        visited.push_back(f.m_strPath);
        return true;
    }));
    EXPECT_EQ(visited, (std::vector<std::string>{"B", "C", "A"})) << "a frame without an image is passed over";
    EXPECT_EQ(doc.current, 1u);

    // A step that fails ends the walk where it is.
    visited.clear();
    EXPECT_FALSE(ops::WalkOpenImages(doc.Walker(), [&](CImageFrame& f) {
        visited.push_back(f.m_strPath);
        return f.m_strPath != "C";
    }));
    EXPECT_EQ(visited, (std::vector<std::string>{"B", "C"}));

    // One image: one step.
    FakeDocument single;
    single.Add("only");
    int steps = 0;
    EXPECT_TRUE(ops::WalkOpenImages(single.Walker(), [&](CImageFrame&) { return ++steps < 100; }));
    EXPECT_EQ(steps, 1);
}

TEST(FrameWalks, OpenImagesBySlotPassEveryFrameOfOnePath)
{
    FakeDocument doc;
    doc.Add("A");
    doc.Add("A");
    doc.Add("B");
    doc.current = 0;
    ops::FrameWalker walker = doc.Walker();
    std::vector<const CImageFrame*> visited;
    EXPECT_TRUE(ops::WalkOpenImages(walker, [&](CImageFrame& f) {
        visited.push_back(&f);
        return true;
    }));
    EXPECT_EQ(visited, (std::vector<const CImageFrame*>{doc.frames[0].get(), doc.frames[1].get(), doc.frames[2].get()}))
        << "the second frame of path A does not end the walk";
    EXPECT_EQ(doc.current, 0u);

    // A next step that never comes back round ends after as many steps as
    // there are slots.
    walker.next = [] {};
    walker.slot = [n = 0]() mutable { return n++; };
    int steps = 0;
    EXPECT_TRUE(ops::WalkOpenImages(walker, [&](CImageFrame&) { return ++steps < 100; }));
    EXPECT_EQ(steps, 3);
}

TEST(FrameWalks, FilesOpenInTurnAndAFailedOpenClosesTheFrame)
{
    FakeDocument doc;
    doc.Add("");
    std::vector<std::string> stepped;
    EXPECT_TRUE(ops::WalkFiles({"/n/a.fit", "/n/bad.fit", "/n/c.fit"}, doc.Walker(), [&](CImageFrame& f) {
        stepped.push_back(f.m_strPath);
        return true;
    }));
    EXPECT_EQ(stepped, (std::vector<std::string>{"/n/a.fit", "/n/c.fit"}));
    EXPECT_EQ(doc.log, (std::vector<std::string>{"open /n/a.fit", "open /n/bad.fit", "close", "open /n/c.fit"}));

    // A step that fails (Abort) ends the walk: no further file is opened.
    doc.log.clear();
    EXPECT_FALSE(ops::WalkFiles({"/n/a.fit", "/n/c.fit"}, doc.Walker(), [](CImageFrame&) { return false; }));
    EXPECT_EQ(doc.log, (std::vector<std::string>{"open /n/a.fit"}));
}
