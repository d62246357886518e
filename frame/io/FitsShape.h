#pragma once
// The shape of the image in a FITS file, as the header reader reads it: what
// a command needs to know before it writes over the file.
#include <string>

namespace frame {

struct FitsFileShape {
    bool opened = false;       // the file opened for reading
    bool fits = false;         // its first card says SIMPLE = T
    int columns = 0, rows = 0; // NAXIS1, NAXIS2; 0 when the header does not read
    int planes = 1;            // NAXIS3 when NAXIS is 3 or more, else 1
};

// Reads the header of the file at path with the FITS header reader
// (CImageFrame::ReadFitsHeader, on a frame of its own) and nothing else.
// A file that does not open gives opened = false; no exception.
FitsFileShape ReadFitsShape(const std::string& path);

} // namespace frame
