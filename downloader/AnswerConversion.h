#pragma once
// Conversion of the catalogue service's answers into catalogue star records:
// '|'-separated values (codes '5' to '9') and the HTML page with an ascii
// table (codes '2' to '4'). The fields are taken by position, in the order
// the query body asks for them.
#include "catalog/CatalogStarRecord.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace downloader {

// What a conversion keeps: the catalogue code of the request and its
// magnitude range (both bounds included).
struct ConversionRange {
    char CatalogCode = '0';
    double MagMin = 0;
    double MagMax = 0;
};

using RecordSink = std::function<void(const catalog::CatalogStarRecord&)>;

// How an answer went.
struct ConversionTally {
    std::size_t StarLines = 0; // lines that passed the star tests
    std::size_t Written = 0;   // of them, within the magnitude range
    bool Marked = false;       // the answer carries its form's mark
    // Lines that look like stars (every column a star takes is there) but
    // whose columns do not all read, and the number of the first of them in
    // the answer (from 1; 0 when there is none).
    std::size_t Unread = 0;
    std::size_t FirstUnreadLine = 0;
    // Whether the answer has the form its query asked for: a star line, or
    // the mark ('|' form: a line of at least 9 fields, such as the names
    // line; HTML form: the "<EM>" ... "</EM>" star count, a number).
    bool Recognised() const { return StarLines > 0 || Marked; }
};

// Converts a '|'-separated answer fed in pieces of any size, line by line, as
// the bytes arrive; each accepted star goes to the sink at once. A line with
// a '|' whose F1 reads positive looks like a star, and so does one whose F1
// does not read while its declination reads as a number other than 0; the
// fields a line is short of read as blank. It is counted as unread when a field its record takes does
// not read, when it lacks its declination, or when it goes on past the
// kBarLineLimit characters split into fields (blanks aside): it is never
// read in part.
class BarAnswerConverter {
public:
    BarAnswerConverter(const ConversionRange& range, RecordSink sink);
    void Feed(const char* data, std::size_t size);
    // Converts the last line when the answer does not end with a line end.
    void Finish();
    const ConversionTally& Tally() const { return m_tally; }

private:
    // goesOn: the line held more than the characters kept of it.
    void ConvertLine(const char* line, std::size_t length, bool goesOn);

    ConversionRange m_range;
    RecordSink m_sink;
    std::string m_pending; // the start of a line whose end has not arrived
    bool m_pendingCut = false; // it went on past the characters kept
    std::size_t m_lineEnds = 0; // the LFs before the line being converted
    ConversionTally m_tally;
};

// The whole of a '|'-separated answer at once.
ConversionTally ConvertBarAnswer(std::string_view answer, const ConversionRange& range, const RecordSink& sink);

// Converts an HTML answer with an ascii table (codes '2' Tycho-2, '3'
// USNO-B1.0, '4' UCAC2; other codes give no record), line by line by their
// columns (TableLineReader, which first learns the page's layout). The last
// three characters of the answer are never looked at.
ConversionTally ConvertAsciiAnswer(std::string_view answer, const ConversionRange& range, const RecordSink& sink);

} // namespace downloader
