#pragma once
// What the view's measuring commands read before they measure: measurement
// profiles of image series, sample files, the designation the user gives a
// measured object. Qt-free, so that the readers can be tested on their own.
// The profiles themselves are read by measure/MeasurementProfile.h.

#include "measure/MeasurementProfile.h"

#include <cstdint>
#include <string>
#include <vector>

class CImageFrame;

// ---- Designation of a measured object -----------------------------------

// The label text of a designated object: "MP -        (" + number + ")" for a
// numbered object; otherwise the provisional designation after thirteen
// blanks, or five for a comet ('P', 'D' or 'C' first) when cometIndent;
// empty without either ("00000", "0000000" or empty). The measure tool
// indents comets; mark by coordinates does not.
std::string DesignationLabel(const std::string& number, const std::string& provisional, bool cometIndent = true);

// The brightest pixel of the frame within ±aperture of (column, row), moved
// into column and row: column offsets outside, row offsets inside, and the
// first pixel strictly above every earlier one and above floor wins; column
// and row stay when none is.
void BrightestPixelNear(const CImageFrame& frame, int aperture, double floor, int& column, int& row);

// The pixel a measurement starts from for image point (x, y): column
// floor(x), row floor(y); with centring, the first brightest positive pixel
// of the frame within ±aperture (BrightestPixelNear above 0).
void MeasureStartPixel(const CImageFrame& frame, double x, double y, int aperture, bool centring, int& column,
                       int& row);

// ---- Sample files -------------------------------------------------------

// One record of a sample file: three numbers in fields of 10, 11 and 6
// bytes, and the rest of its line (at most 1256 characters, without the line
// feed).
struct SampleRecord {
    double values[3] = {0, 0, 0};
    std::string text;
    bool catalogue = false;     // the text begins with '0'
};

// The records of a sample file's bytes, every byte read once; a last record
// cut short reads what is there.
std::vector<SampleRecord> ParseSampleRecords(const std::string& bytes);

// The characters [first, first + count) of text; what lies past its end
// reads as missing (a shorter or empty text).
std::string TextColumns(const std::string& text, std::size_t first, std::size_t count);
