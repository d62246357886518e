#pragma once
// An HTML page followed tag by tag as its bytes arrive, never held whole:
// what it shows (its text, line by line, and the edges of its <PRE> blocks),
// whether it opens as a page, whether its body and html were closed after its
// table, and the star count between its "<EM>" markers.
//
// A tag starts at '<' followed by a letter (an opening tag, whose quoted
// attribute values are passed over whole, '>' included), by '/' (a closing
// tag), or by '!', '?' or '>' (a declaration; "<!--" opens a comment that
// "-->" ends). Any other '<' is text. The content of a script (not
// self-closed) is no text and holds no tag, up to its "</script".
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace downloader {

// The star count shown while an HTML answer arrives: the text between the
// last "<EM>" and the "</EM>" after it that is a count as the service writes
// one, digits alone, white space around them allowed ("97", "12 ", "0"):
// then Stated, and a note in the same markers after it ("<EM>Note:</EM>")
// leaves it the count. Without such a pair, the text between the last
// "<EM>" and the last "</EM>" of the answer so far, not stated; "0" when
// either marker is missing. Shown when its leading integer is not 0. Of a
// text longer than kStarCountKept bytes only its start is kept, and it is no
// count.
struct StarCountText {
    std::string Text;
    bool Shown = true;
    bool Stated = false;
};
inline constexpr std::size_t kStarCountKept = 64;

class PageTags {
public:
    // What the page shows, in order.
    class Reader {
    public:
        virtual ~Reader() = default;
        // Bytes of text (never a line end).
        virtual void Text(const char* text, std::size_t size) = 0;
        // A line end of the page: LF, CR LF or a CR alone. visible: in the
        // text; false inside a tag, a comment or a script, where it ends no
        // line of what the page shows.
        virtual void LineEnd(bool visible) = 0;
        // An opening or a closing <PRE> tag.
        virtual void BlockEdge(bool opening) = 0;
        // The page ended after its table: its body or the whole page closed,
        // or a page opened again (a proxy that restarted the transfer from
        // its start). Told once; what follows is no part of the page.
        virtual void PageEnd() {}
    };

    // Follows the next bytes; reader, when given, receives what they show.
    void Feed(const char* data, std::size_t size, Reader* reader = nullptr);
    // After the last byte: a CR that ended the page is its last line end.
    void Finish(Reader* reader = nullptr);

    // Whether an opening tag "<html", "<head" or "<body" stood outside the
    // comments.
    bool LooksLikePage() const;
    // Whether the closing tag of the body ("</body>", any case, blanks
    // allowed before the '>'), or of the whole page, stands after the first
    // opening <PRE> tag (anywhere, when the page has none): the service
    // writes it after its table, so a page without it stopped before its end.
    bool BodyClosed() const { return m_bodyClosed; }
    bool HtmlClosed() const { return m_htmlClosed; }
    // Whether an opening <PRE> tag stood on the page.
    bool TableOpened() const { return m_tableOpened; }
    StarCountText StarCount() const;

private:
    enum class State : std::uint8_t {
        Text,
        Open,        // after '<'
        Bang,        // after "<!"
        BangDash,    // after "<!-"
        Comment,
        Declaration, // up to the next '>'
        TagName,     // an opening tag's name
        Attributes,
        AfterEquals, // an attribute's '=' and the blanks after it
        Quoted,
        CloseName,   // after "</"
        CloseBlanks, // after the closing tag's name
        Script,
    };
    // Takes a byte of a tag, comment or script; false when the byte is text
    // after all, to be read again as such.
    bool Byte(unsigned char c, Reader* reader);
    // Where the bytes from i on first matter to the state; i when at once.
    std::size_t Skip(const char* data, std::size_t i, std::size_t size);
    void EndOpeningTag(Reader* reader);
    void EndClosingTag(Reader* reader);
    void CountMarker(const char* data, std::size_t size);
    void EndPage(Reader* reader);

    State m_state = State::Text;
    bool m_pendingCr = false;
    bool m_crVisible = false;
    // The name of the tag being read, lower case, its first kNameKept letters.
    static constexpr std::size_t kNameKept = 8;
    char m_name[kNameKept] = {};
    std::size_t m_nameSize = 0;
    bool m_nameLong = false;
    unsigned char m_previous = 0;  // the byte before the current one in a tag
    unsigned char m_quote = 0;
    std::size_t m_dashes = 0;      // of a comment's end, or of "</script"
    bool m_looksLikePage = false;
    bool m_bodyClosed = false;
    bool m_htmlClosed = false;
    bool m_tableOpened = false;

    // The star count's markers, matched in the raw bytes wherever they stand.
    std::size_t m_markerMatch = 0; // bytes of "<EM>" or "</EM>" matched
    bool m_markerClosing = false;
    bool m_hasOpen = false, m_hasClose = false;
    bool m_capturing = false;      // after the last "<EM>", before a "</EM>"
    std::string m_capture;         // the bytes after the last "<EM>", their start
    std::size_t m_captureSize = 0; // all of them
    std::string m_count;           // between the last "<EM>" and the last "</EM>"
    std::size_t m_countSize = 0;
    bool m_closeAfterOpen = false;
    std::string m_stated; // the last text between the markers that is a count
    bool m_hasStated = false;
    bool m_pageEnded = false;
};

} // namespace downloader
