#include "downloader/AnswerConversion.h"

#include "platform/CRuntime.h"

#include <algorithm>
#include <cstring>

namespace downloader {

namespace {

// Whether the bytes hold anything but blanks and no-break spaces.
bool HasContent(const char* bytes, std::size_t size)
{
    std::string scratch;
    const std::string_view text = TableText({bytes, size}, scratch);
    return text.find_first_not_of(' ') != std::string_view::npos;
}

// The length of the line without the blanks and no-break spaces after it.
std::size_t ContentEnd(const char* line, std::size_t length)
{
    const std::string_view text(line, length);
    while (length > 0) {
        const char last = text[length - 1];
        if (last == ' ' || last == '\t')
            --length;
        else if (last == '\xA0' && text.substr(0, length).ends_with("\xC2\xA0"))
            length -= 2;
        else if (last == ';' && text.substr(0, length).ends_with("&nbsp;"))
            length -= 6;
        else
            break;
    }
    return length;
}

} // namespace

BarAnswerConverter::BarAnswerConverter(const ConversionRange& range, RecordSink sink)
    : m_table(range, TableReader::Form::List, std::move(sink))
{
}

void BarAnswerConverter::Feed(const char* data, std::size_t size)
{
    std::size_t i = 0;
    while (i < size) {
        std::size_t end = i;
        while (end < size && data[end] != '\n' && data[end] != '\r')
            ++end;
        if (end > i)
            m_afterCr = false;
        const std::size_t room = kAnswerLineLimit - m_pending.size();
        const std::size_t kept = std::min(end - i, room);
        // What a line holds past the characters kept of it is not read, but
        // it tells whether the line goes on past the limit.
        if (!m_pendingCut && kept < end - i && HasContent(data + i + kept, end - i - kept))
            m_pendingCut = true;
        if (end == size) { // the line goes on in the next piece
            m_pending.append(data + i, kept);
            return;
        }
        // A CR LF ends one line; the LF after the CR ends none.
        const bool secondOfPair = data[end] == '\n' && m_afterCr && end == i && m_pending.empty();
        if (!secondOfPair) {
            if (m_pending.empty()) {
                ConvertLine(data + i, kept, m_pendingCut);
            } else {
                m_pending.append(data + i, kept);
                ConvertLine(m_pending.data(), m_pending.size(), m_pendingCut);
                m_pending.clear();
            }
            m_pendingCut = false;
            ++m_lineEnds;
        }
        m_afterCr = data[end] == '\r';
        i = end + 1;
    }
}

void BarAnswerConverter::Finish()
{
    if (!m_pending.empty() || m_pendingCut)
        ConvertLine(m_pending.data(), m_pending.size(), m_pendingCut);
    m_pending.clear();
    m_pendingCut = false;
    m_table.EndBlock();
}

void BarAnswerConverter::ConvertLine(const char* line, std::size_t length, bool goesOn)
{
    const std::size_t number = m_lineEnds + 1;
    // Blanks after the last field are no part of the line, however many.
    length = ContentEnd(line, length);
    const std::string_view text(line, length);
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return;
    const bool comment = text[first] == '#';
    m_onlyComments = m_onlyComments && comment;
    // A comment is no line of the table, but one may say that the service
    // stopped the answer.
    if (comment) {
        m_table.Line(text, number);
        return;
    }
    if (goesOn || length > kBarLineLimit) {
        m_table.LineTooLong(number);
        return;
    }
    m_table.Line(text, number);
}

ConversionTally ConvertBarAnswer(std::string_view answer, const ConversionRange& range, const RecordSink& sink)
{
    BarAnswerConverter converter(range, sink);
    converter.Feed(answer.data(), answer.size());
    converter.Finish();
    return converter.Tally();
}

AsciiAnswerConverter::AsciiAnswerConverter(const ConversionRange& range, RecordSink sink)
    : m_table(range, TableReader::Form::Page, std::move(sink))
{
}

void AsciiAnswerConverter::Feed(const char* data, std::size_t size)
{
    m_page.Feed(data, size, this);
}

void AsciiAnswerConverter::Finish()
{
    m_page.Finish(this);
    EndLine();
    m_table.EndBlock();
}

ConversionTally AsciiAnswerConverter::Tally() const
{
    ConversionTally tally = m_table.Tally();
    // An error page of the service may hold its words in the same markers
    // ("<EM>Query failed</EM>"): only a number there is the star count.
    const StarCountText count = m_page.StarCount();
    tally.Marked = count.Stated;
    if (count.Stated)
        tally.StatedCount = platform::CrtAtoi(count.Text.c_str());
    return tally;
}

void AsciiAnswerConverter::Text(const char* text, std::size_t size)
{
    if (!m_inBlock || m_lineTooLong)
        return;
    if (m_line.size() + size > kPageLineLimit) {
        m_lineTooLong = true;
        return;
    }
    m_line.append(text, size);
}

void AsciiAnswerConverter::LineEnd(bool visible)
{
    ++m_lineEnds;
    if (!visible)
        return; // a line end inside a tag or a comment: the line goes on
    EndLine();
    m_lineStart = m_lineEnds + 1;
}

void AsciiAnswerConverter::EndLine()
{
    if (m_inBlock) {
        if (m_lineTooLong)
            m_table.LineTooLong(m_lineStart);
        else
            m_table.Line(m_line, m_lineStart);
    }
    m_line.clear();
    m_lineTooLong = false;
}

void AsciiAnswerConverter::PageEnd()
{
    if (m_inBlock) {
        EndLine();
        m_table.EndBlock();
        m_inBlock = false;
    }
    m_pageEnded = true;
}

void AsciiAnswerConverter::BlockEdge(bool opening)
{
    if (m_pageEnded)
        return;
    if (opening) {
        // The text before the tag is the page's, not the table's.
        if (m_inBlock)
            m_table.EndBlock();
        m_inBlock = true;
        m_line.clear();
        m_lineTooLong = false;
        m_lineStart = m_lineEnds + 1;
    } else if (m_inBlock) {
        EndLine();
        m_table.EndBlock();
        m_inBlock = false;
    }
}

ConversionTally ConvertAsciiAnswer(std::string_view answer, const ConversionRange& range, const RecordSink& sink)
{
    AsciiAnswerConverter converter(range, sink);
    converter.Feed(answer.data(), answer.size());
    converter.Finish();
    return converter.Tally();
}

} // namespace downloader
