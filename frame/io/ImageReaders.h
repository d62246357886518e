#pragma once
// The image readers that CImageFrame::Open chooses among, one per file format.
// Each takes the frame (already cleared for the new image) and the path and
// returns the reader's result code (0 when the image was read).
#include <string>

class CImageFrame;

namespace frame {

struct ImageReaders {
    using Reader = int (*)(CImageFrame& frame, const std::string& path);
    Reader sbig;         // magic "ST-" or "SBI"
    Reader fits;         // magic "SIM"
    Reader bmp;          // magic "BM"
    Reader partialFrame; // magic "ORV"
    Reader img;          // extension ".img"
    Reader jpeg;         // extension ".jpg"
    Reader tiffIntel;    // magic "II*" (TIFF, Intel byte order)
    Reader tiffMotorola; // magic "MM" and a zero byte (TIFF, Motorola byte order)
};

// The program's readers.
ImageReaders DefaultImageReaders();

// Replaces the readers that Open uses and returns the ones it used before;
// tests of the dispatch install recording readers and put the previous ones
// back.
ImageReaders SetImageReaders(const ImageReaders& readers);

} // namespace frame
