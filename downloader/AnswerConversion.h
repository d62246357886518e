#pragma once
// Conversion of the catalogue service's answers into catalogue star records
// as their bytes arrive, never holding an answer whole: '|'-separated values
// (codes '5' to '9') and the HTML page with an ascii table (codes '2' to
// '4'). Each table is read by its own header (TableReader).
#include "downloader/PageTags.h"
#include "downloader/TableLines.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace downloader {

// Of a line of a '|'-separated answer, at most this many characters are kept;
// a line whose text (blanks after it aside) goes on past kBarLineLimit
// characters is counted, never read in part.
inline constexpr std::size_t kAnswerLineLimit = 3999;
inline constexpr std::size_t kBarLineLimit = 1000;
// Of a line of a page's table, at most this many characters are kept; a
// longer one is counted.
inline constexpr std::size_t kPageLineLimit = 1 << 16;

// Converts a '|'-separated answer fed in pieces of any size, line by line;
// each accepted star goes to the sink at once.
class BarAnswerConverter {
public:
    BarAnswerConverter(const ConversionRange& range, RecordSink sink);
    void Feed(const char* data, std::size_t size);
    // Converts the last line when the answer does not end with a line end.
    void Finish();
    const ConversionTally& Tally() const { return m_table.Tally(); }
    // Whether every line so far is blank or a comment ('#' first): the
    // service writes its names line after these, so an answer of them alone
    // stopped before it.
    bool OnlyCommentLines() const { return m_onlyComments; }

private:
    // goesOn: the line held more than the characters kept of it.
    void ConvertLine(const char* line, std::size_t length, bool goesOn);

    TableReader m_table;
    std::string m_pending;      // the start of a line whose end has not arrived
    bool m_pendingCut = false;  // it went on past the characters kept
    bool m_afterCr = false;     // the last byte was a CR: an LF now ends no line
    std::size_t m_lineEnds = 0; // before the line being converted
    bool m_onlyComments = true;
};

// Converts an HTML answer with an ascii table (codes '2' Tycho-2, '3'
// USNO-B1.0, '4' UCAC2; other codes give no record), fed in pieces of any
// size: the lines of its <PRE> blocks as the page shows them (PageTags), a
// line end inside a tag or a comment joining the line's two parts, up to the
// page's end (a page sent twice gives its stars once).
class AsciiAnswerConverter final : private PageTags::Reader {
public:
    AsciiAnswerConverter(const ConversionRange& range, RecordSink sink);
    void Feed(const char* data, std::size_t size);
    void Finish();
    // Marked: the page states its star count.
    ConversionTally Tally() const;
    const PageTags& Page() const { return m_page; }

private:
    void Text(const char* text, std::size_t size) override;
    void LineEnd(bool visible) override;
    void BlockEdge(bool opening) override;
    void PageEnd() override;
    void EndLine();

    PageTags m_page;
    TableReader m_table;
    std::string m_line;
    bool m_lineTooLong = false;
    bool m_inBlock = false;
    bool m_pageEnded = false;    // nothing after the page's end is read
    std::size_t m_lineEnds = 0;  // of the page so far
    std::size_t m_lineStart = 1; // the number of the line being gathered
};

// The whole of an answer at once.
ConversionTally ConvertBarAnswer(std::string_view answer, const ConversionRange& range, const RecordSink& sink);
ConversionTally ConvertAsciiAnswer(std::string_view answer, const ConversionRange& range, const RecordSink& sink);

} // namespace downloader
