#pragma once
// Measuring by sample files: a sample names an image and the objects to
// measure on it, as pixel positions or as catalogue positions with proper
// motions. This reads the records and places the marks on the image; the
// view opens the image, measures and files the log.
#include <cstddef>
#include <string>
#include <vector>

class CImageFrame;

namespace measure {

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

// Only the first records of a catalogue sample are placed.
inline constexpr std::size_t kSampleKeptRecords = 10000;

// A sample ready to be marked.
struct Sample {
    std::string image;                 // the image path the first record names
    std::vector<SampleRecord> records; // every record, defaults applied
    std::size_t pixelRecords = 0;      // the records before the first catalogue record
    bool catalogue = false;            // a catalogue record among them
};

// The sample of records (at least one): the image of the first record (its
// text, from column 29 for a catalogue record, without a trailing CR); a
// pixel position of zero or below becomes 10, a radius of zero or below the
// aperture. A catalogue position of zero or below is a real position (the
// southern sky, the first hours of RA) and stays.
Sample PrepareSample(const std::vector<SampleRecord>& records, int aperture);

// Marks the pixel records at (values[0], values[1]) with radius values[2];
// with linkPairs, record g is the companion of record g - 1 for every odd g.
void MarkPixelSample(CImageFrame& frame, const Sample& sample, bool linkPairs);

// Marks the first kSampleKeptRecords records of a catalogue sample on frame
// at mjd: each position (RA and Dec in degrees) moved by its proper motion
// (text columns 2-9 in RA and 11-18 in Dec, arc seconds a year) over the
// Julian years since J2000.0, a default plate centred on their mean,
// projected by SkyToPixel; all shifted by the whole-pixel offset within ±45
// px (±1000 on a default plate) that scores best on the first 15 records,
// and each mark moved onto its centroid above the median where there is one.
void PlaceCatalogueSample(CImageFrame& frame, const Sample& sample, double mjd);

} // namespace measure
