/*
 * Runs a caller's step over a series of frames, reached by opening listed files in turn or by
 * going round the open images. Both walks act on the view only through the walker's callbacks and
 * pass over a frame that is null or not loaded.
 */
#include "ops/FrameWalks.h"

#include "frame/ImageFrame.h"
#include "ops/GroupOfImages.h"
#include "platform/Paths.h"

namespace ops {

bool WalkFiles(const std::vector<std::string>& paths, const FrameWalker& walker, const FrameStep& step)
{
    for (const std::string& path : paths) {
        if (walker.openFile(path) != 0) {
            walker.closeCurrent();
            continue;
        }
        CImageFrame* frame = walker.current();
        if (frame && frame->IsLoaded() && !step(*frame))
            return false;
    }
    return true;
}

bool WalkOpenImages(const FrameWalker& walker, const FrameStep& step)
{
    const int start = walker.slot();
    for (int steps = 0;;) {
        CImageFrame* frame = walker.current();
        if (frame && frame->IsLoaded() && !step(*frame))
            return false;
        walker.next();
        ++steps;
        // Tested after the move, so a lone image still gets its step once. The count ends the walk
        // if the starting slot never becomes current again: with 3 slots, next runs at most 3
        // times.
        if (walker.slot() == start || steps >= walker.slotCount())
            return true;
    }
}

std::vector<std::string> GroupFilePaths(const std::string& folder, const std::string& mask)
{
    std::vector<std::string> paths;
    for (const platform::FoundFile& entry : ListGroupEntries(folder, mask))
        paths.push_back(entry.path);
    return paths;
}

std::string SuffixedPath(const std::string& path, const std::string& suffix)
{
    return platform::WithoutExtension(path) + suffix + platform::ExtensionOf(path);
}

} // namespace ops
