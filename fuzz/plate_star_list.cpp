// The star list "konf.txt": read, fitted through three measured objects and
// marked on a small frame, its map written beside it.
#include "FuzzInput.h"

#include "frame/ImageFrame.h"
#include "ops/PlateStarList.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = fuzzing::WriteInput(data, size, "konf.txt");
    const std::vector<ops::ListStar> stars = ops::ReadStarList(path);
    CImageFrame frame;
    if (!frame.AllocatePixels(17, 40, 40))
        return 0;
    frame.m_dMaxValue = 65535;
    for (int r = 0; r < 40; ++r)
        for (int c = 0; c < 40; ++c)
            frame.SetPixel(r, c, (r * 31 + c * 17) % 3000);
    frame.AddMeasuredObject(5, 5, 1, 1, 1, 1, 1, 1, -1, 0, 0);
    frame.AddMeasuredObject(30, 8, 1, 1, 1, 1, 1, 1, -1, 0, 0);
    frame.AddMeasuredObject(12, 33, 1, 1, 1, 1, 1, 1, -1, 0, 0);
    frame.AddMeasuredObject(15, 30, 1, 1, 1, 1, 1, 1, -1, 0, 0);
    ops::MarkStarList(frame, stars, 3, fuzzing::Folder() + "6cn.dat");
    return 0;
}
