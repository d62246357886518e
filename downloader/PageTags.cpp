/*
 * Reads an HTML answer in chunks of any size and reports its text, line ends, block edges and page
 * end to a Reader, which may be null. Feed first runs the whole chunk through CountMarker, which
 * looks for the star count whatever tags surround it. It then runs the chunk through a state
 * machine, where Skip passes over runs, Byte decides on single bytes and the End functions act on
 * a finished tag. What is half read (a marker, a name, a run of dashes, a CR) stays in members, so
 * a chunk may stop anywhere. Finish belongs after the last Feed.
 */
#include "downloader/PageTags.h"

#include "platform/CRuntime.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace downloader {

namespace {

bool IsLetter(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsNameChar(unsigned char c)
{
    return IsLetter(c) || (c >= '0' && c <= '9');
}

bool IsBlank(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

char Lower(unsigned char c)
{
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

// Where the first of the stop bytes lies in data[from, size); size when
// none does. Each search is bounded by the one before.
std::size_t FirstOf(const char* data, std::size_t from, std::size_t size, std::initializer_list<char> stops)
{
    // In "ab\ncd<" the '<' is found at 5, then '\n' at 2 within those 5 bytes, then no '\r' within
    // the first 2, so the result is 2.
    std::size_t end = size;
    for (const char c : stops)
        if (const void* at = std::memchr(data + from, c, end - from))
            end = static_cast<std::size_t>(static_cast<const char*>(at) - data);
    return end;
}

constexpr std::string_view kOpenMarker = "<EM>";
constexpr std::string_view kCloseMarker = "</EM>";
constexpr std::string_view kScriptEnd = "</script";

// Whether the text between the star count's markers (size bytes, of which
// text holds the start) is a count: digits alone, white space around them.
bool IsCount(const std::string& text, std::size_t size)
{
    // All white space gives npos and fails before the range is built. The size is tested because
    // text may be cut: digits in the kept part say nothing of the rest.
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    return first != std::string::npos && size <= kStarCountKept &&
           std::all_of(text.begin() + static_cast<std::ptrdiff_t>(first),
                       text.begin() + static_cast<std::ptrdiff_t>(last + 1), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

// m_markerMatch is the number of marker bytes matched so far and lasts between calls, so "<E"
// ending one chunk and "M>" starting the next still match. Case counts: "<em>" is no marker.
void PageTags::CountMarker(const char* data, std::size_t size)
{
    std::size_t i = 0;
    while (i < size) {
        if (m_markerMatch == 0) {
            // Nothing starts a marker before the next '<': those bytes only
            // go to the text after the last "<EM>".
            const void* lt = std::memchr(data + i, '<', size - i);
            const std::size_t end = lt ? static_cast<std::size_t>(static_cast<const char*>(lt) - data) : size;
            if (m_capturing) {
                // Storage stops at kStarCountKept bytes plus a closing marker while m_captureSize
                // counts on, so a page without "</EM>" cannot grow the capture.
                const std::size_t room = kStarCountKept + kCloseMarker.size() - std::min(m_capture.size(), kStarCountKept + kCloseMarker.size());
                m_capture.append(data + i, std::min(room, end - i));
                m_captureSize += end - i;
            }
            if (end == size)
                return;
            i = end;
        }
        const char c = data[i++];
        if (m_capturing) {
            if (m_capture.size() < kStarCountKept + kCloseMarker.size())
                m_capture += c;
            ++m_captureSize;
        }
        if (m_markerMatch == 1) {
            m_markerClosing = c == '/';
            // The second byte tells the two markers apart; another '<' starts over, so "<<EM>"
            // still matches.
            m_markerMatch = c == 'E' || c == '/' ? 2 : c == '<' ? 1 : 0;
            continue;
        }
        const std::string_view marker = m_markerClosing ? kCloseMarker : kOpenMarker;
        if (m_markerMatch == 0 || c != marker[m_markerMatch]) {
            // A '<' stands only at the start of a marker, so after a mismatch no byte but this one
            // can begin a new match.
            m_markerMatch = c == '<' ? 1 : 0;
            continue;
        }
        if (++m_markerMatch < marker.size())
            continue;
        m_markerMatch = 0;
        if (!m_markerClosing) {
            m_hasOpen = true;
            m_capturing = true;
            m_closeAfterOpen = false;
            m_capture.clear();
            m_captureSize = 0;
        } else {
            m_hasClose = true;
            if (m_capturing) {
                // The capture holds "</EM" of this marker; the '>' came after.
                m_closeAfterOpen = true;
                // For "<EM>42</EM>" seven bytes were counted after the opening marker; less one
                // for '>' and four for "</EM" leaves 2, the length of "42".
                m_countSize = m_captureSize - 1 - (kCloseMarker.size() - 1);
                m_count = m_capture.substr(0, std::min(m_countSize, kStarCountKept));
                // Capturing goes on after a close, so a second "</EM>" yields a text with a marker
                // in it; that fails here and leaves the stated count alone.
                if (IsCount(m_count, m_countSize)) {
                    m_stated = m_count;
                    m_hasStated = true;
                }
            }
        }
    }
}

StarCountText PageTags::StarCount() const
{
    // A valid count wins over whatever markers came later. Without one, a page lacking either
    // marker gives a shown "0".
    if (m_hasStated)
        return {m_stated, platform::CrtAtoi(m_stated.c_str()) != 0, true};
    if (!m_hasOpen || !m_hasClose)
        return {"0", true, false};
    StarCountText count;
    if (m_closeAfterOpen)
        count.Text = m_count;
    count.Shown = platform::CrtAtoi(count.Text.c_str()) != 0;
    return count;
}

void PageTags::Feed(const char* data, std::size_t size, Reader* reader)
{
    CountMarker(data, size);
    std::size_t i = 0;
    while (i < size) {
        const auto c = static_cast<unsigned char>(data[i]);
        // The line end of a CR waits for the next byte, so CRLF is reported once even when a chunk
        // ends between the two. m_crVisible remembers whether the CR stood in text or inside a
        // tag.
        if (m_pendingCr) {
            m_pendingCr = false;
            if (reader)
                reader->LineEnd(m_crVisible);
            if (c == '\n') {
                if (m_state != State::Text)
                    Byte(c, reader);
                ++i;
                continue;
            }
        }
        if (m_state == State::Text) {
            const std::size_t end = FirstOf(data, i, size, {'<', '\n', '\r'});
            if (end > i && reader)
                reader->Text(data + i, end - i);
            if (end == size)
                return;
            i = end + 1;
            if (data[end] == '<')
                m_state = State::Open;
            else if (data[end] == '\r')
                m_pendingCr = m_crVisible = true;
            else if (reader)
                reader->LineEnd(true);
            continue;
        }
        // Skip returns i when the byte at i needs a decision from Byte.
        if (const std::size_t next = Skip(data, i, size); next != i) {
            i = next;
            continue;
        }
        if (!Byte(c, reader))
            continue; // the byte is text: read again in that state
        if (c == '\r') {
            m_pendingCr = true;
            m_crVisible = false;
        } else if (c == '\n' && reader) {
            reader->LineEnd(false);
        }
        ++i;
    }
}

std::size_t PageTags::Skip(const char* data, std::size_t i, std::size_t size)
{
    // Runs of bytes that change nothing in this state but what is kept of
    // them; a line end is never passed over.
    const auto until = [&](char stop) { return FirstOf(data, i, size, {stop, '\n', '\r'}); };
    std::size_t end = i;
    switch (m_state) {
    case State::Comment: {
        end = until('>');
        // The end of a comment may be split: with "x-" in one chunk and "->" in the next, m_dashes
        // becomes 1, then 1 + 1 = 2 because the whole run is dashes, and '>' ends the comment.
        std::size_t dash = end;
        while (dash > i && data[dash - 1] == '-')
            --dash;
        if (end > i)
            m_dashes = dash == i ? m_dashes + (end - i) : end - dash;
        break;
    }
    case State::Declaration: end = until('>'); break;
    case State::Quoted: end = until(static_cast<char>(m_quote)); break;
    case State::Attributes:
        end = FirstOf(data, i, size, {'>', '=', '\n', '\r'});
        // EndOpeningTag needs the byte before '>', even when it was skipped.
        if (end > i)
            m_previous = static_cast<unsigned char>(data[end - 1]);
        break;
    case State::Script:
        // Once a match of kScriptEnd has begun, the next byte must go through Byte.
        if (m_dashes == 0)
            end = until('<');
        break;
    default: break;
    }
    return end;
}

void PageTags::Finish(Reader* reader)
{
    // A CR as the very last byte has no successor to release its line end.
    if (m_pendingCr && reader)
        reader->LineEnd(m_crVisible);
    m_pendingCr = false;
}

// Returns false when c is not taken: the state is then Text, and Feed reads the same byte again as
// text.
bool PageTags::Byte(unsigned char c, Reader* reader)
{
    switch (m_state) {
    case State::Text: return false;
    case State::Open:
        if (IsLetter(c)) {
            m_nameSize = 0;
            m_nameLong = false;
            m_name[m_nameSize++] = Lower(c);
            m_previous = c;
            m_state = State::TagName;
        } else if (c == '/') {
            m_nameSize = 0;
            m_nameLong = false;
            m_state = State::CloseName;
        } else if (c == '!') {
            m_state = State::Bang;
        } else if (c == '?') {
            m_state = State::Declaration;
        } else if (c == '>') {
            m_state = State::Text;
        } else {
            // A '<' that starts no tag is text.
            m_state = State::Text;
            // In "a < b" the '<' was held back on entering Open; it is handed over before the
            // blank is read again.
            if (reader)
                reader->Text("<", 1);
            return false;
        }
        return true;
    case State::Bang:
        m_state = c == '-' ? State::BangDash : c == '>' ? State::Text : State::Declaration;
        return true;
    case State::BangDash:
        m_dashes = 0;
        m_state = c == '-' ? State::Comment : c == '>' ? State::Text : State::Declaration;
        return true;
    case State::Comment:
        // Tested before the count is updated, since '>' itself resets it. "--->" ends a comment
        // too.
        if (c == '>' && m_dashes >= 2)
            m_state = State::Text;
        m_dashes = c == '-' ? m_dashes + 1 : 0;
        return true;
    case State::Declaration:
        if (c == '>')
            m_state = State::Text;
        return true;
    case State::TagName:
        if (IsNameChar(c)) {
            // A name too long to keep is marked, so that its kept start cannot pass for a known
            // name.
            if (m_nameSize < kNameKept)
                m_name[m_nameSize++] = Lower(c);
            else
                m_nameLong = true;
            m_previous = c;
            return true;
        }
        // Only a name that a blank, '>' or '/' ends is the tag's name.
        if (!IsBlank(c) && c != '>' && c != '/')
            m_nameLong = true;
        if (!m_nameLong) {
            const std::string_view name(m_name, m_nameSize);
            if (name == "html" || name == "head" || name == "body")
                m_looksLikePage = true;
        }
        // The byte that ended the name may end the tag as well, as in "<pre>", so it goes on into
        // the next case.
        m_state = State::Attributes;
        [[fallthrough]];
    case State::Attributes:
        if (c == '>')
            EndOpeningTag(reader);
        else if (c == '=')
            m_state = State::AfterEquals;
        // Set after EndOpeningTag, which must still see the byte before '>'.
        m_previous = c;
        return true;
    case State::AfterEquals:
        if (IsBlank(c))
            return true;
        if (c == '"' || c == '\'') {
            m_quote = c;
            m_state = State::Quoted;
            return true;
        }
        // An unquoted value is read like the attributes, from this byte on, so '>' can end the tag
        // here.
        m_state = State::Attributes;
        return Byte(c, reader);
    case State::Quoted:
        // Inside quotes '>' ends nothing; only the same quote leads back to the attributes.
        if (c == m_quote) {
            m_state = State::Attributes;
            m_previous = c;
        }
        return true;
    case State::CloseName:
        if (IsNameChar(c) && (m_nameSize > 0 || IsLetter(c))) {
            if (m_nameSize < kNameKept)
                m_name[m_nameSize++] = Lower(c);
            else
                m_nameLong = true;
            return true;
        }
        // With no letter after "</", as in "</>", everything up to '>' is dropped and no closing
        // tag is acted on.
        if (m_nameSize == 0) {
            m_state = State::Declaration;
            return Byte(c, reader);
        }
        [[fallthrough]];
    case State::CloseBlanks:
        if (IsBlank(c))
            m_state = State::CloseBlanks;
        else if (c == '>')
            EndClosingTag(reader);
        else if (c == '<')
            m_state = State::Open; // the tag was none; another starts here
        else
            m_state = State::Declaration;
        return true;
    case State::Script:
        // m_dashes counts the matched bytes of kScriptEnd here. A full match leaves the name as
        // CloseName would have read it, so the blanks and '>' of "</script >" take the common
        // path.
        if (Lower(c) == kScriptEnd[m_dashes]) {
            if (++m_dashes == kScriptEnd.size()) {
                std::memcpy(m_name, "script", 6);
                m_nameSize = 6;
                m_nameLong = false;
                m_state = State::CloseName;
            }
        } else {
            m_dashes = c == '<' ? 1 : 0;
        }
        return true;
    }
    return true;
}

void PageTags::EndOpeningTag(Reader* reader)
{
    const std::string_view name = m_nameLong ? std::string_view() : std::string_view(m_name, m_nameSize);
    m_state = State::Text;
    if (m_tableOpened && (name == "html" || name == "head" || name == "body"))
        EndPage(reader); // the page again, from its start
    // A '/' right before '>' means that no script text follows. Otherwise tags inside the script
    // are not read as tags.
    if (name == "script" && m_previous != '/') {
        m_state = State::Script;
        m_dashes = 0;
    } else if (name == "pre") {
        if (!m_tableOpened) {
            // A closing tag before the table does not end the page.
            m_tableOpened = true;
            m_bodyClosed = m_htmlClosed = false;
        }
        if (reader)
            reader->BlockEdge(true);
    }
}

void PageTags::EndClosingTag(Reader* reader)
{
    const std::string_view name = m_nameLong ? std::string_view() : std::string_view(m_name, m_nameSize);
    m_state = State::Text;
    if (name == "body")
        m_bodyClosed = true;
    else if (name == "html")
        m_htmlClosed = true;
    // Before the first "<pre>" these tags only set flags, which that "<pre>" clears again.
    if (m_tableOpened && (name == "body" || name == "html"))
        EndPage(reader);
    else if (name == "pre" && reader)
        reader->BlockEdge(false);
}

void PageTags::EndPage(Reader* reader)
{
    // "</body>" and "</html>" may both lead here, but the reader is told of the end once.
    if (m_pageEnded)
        return;
    m_pageEnded = true;
    if (reader)
        reader->PageEnd();
}

bool PageTags::LooksLikePage() const
{
    if (m_looksLikePage)
        return true;
    // The bytes end right after the name.
    const std::string_view name(m_name, m_nameSize);
    // Byte judges a name at the byte after it, so bytes that stop at "<html" are judged here. The
    // state test keeps out a name left over from an earlier tag.
    return m_state == State::TagName && !m_nameLong && (name == "html" || name == "head" || name == "body");
}

} // namespace downloader
