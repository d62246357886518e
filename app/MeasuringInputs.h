#pragma once
// What the view's measuring commands read before they measure: measurement
// profiles of image series, sample files, the designation the user gives a
// measured object, the pixel a click measurement starts from. Qt-free, so
// that they can be tested on their own. The profiles themselves are read by
// measure/MeasurementProfile.h, the sample files by measure/SampleFiles.h.

#include "measure/MeasurementProfile.h"
#include "measure/SampleFiles.h"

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

// ---- Sample files (measure/SampleFiles.h) ---------------------------------

using measure::ParseSampleRecords;
using measure::SampleRecord;
using measure::TextColumns;
