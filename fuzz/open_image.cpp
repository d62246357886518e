// Every image reader through CImageFrame::Open, as the open command calls it:
// the first byte of the input picks the file name's extension (the readers
// of ".img", ".jpg" and ".log" files are chosen by name), the rest is the
// file. After a successful open the frame is drawn on as the view would:
// levels, noise and bright points.
#include "FuzzInput.h"

#include "frame/ImageFrame.h"
#include "platform/FileError.h"
#include "settings/Properties.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const char* const kNames[] = {"in.fit", "in.img", "in.jpg", "in.log", "in.mfk", "in.st7", "in.bmp",
                                         "in.tif"};
    if (size < 1)
        return 0;
    const std::string path = fuzzing::WriteInput(data + 1, size - 1, kNames[data[0] % 8]);
    static CProperties* settings = [] {
        auto* s = new CProperties;
        s->m_nAutoContrastStyle = 1;
        return s;
    }();
    CImageFrame frame;
    try {
        if (frame.Open(path, settings) == 0 && frame.IsLoaded())
            frame.GetNoise();
    } catch (const platform::FileError&) {
        // The program's own report of a file it cannot read.
    }
    return 0;
}
