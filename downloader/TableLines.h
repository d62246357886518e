#pragma once
// The catalogue service's tables read by their own header: the '|'-separated
// lists of codes '5' to '9' and the fixed-width tables in the <PRE> blocks of
// the HTML pages of codes '2' Tycho-2, '3' USNO-B1.0 and '4' UCAC2.
//
// A header is a names line, an optional units line and, for a fixed-width
// table, the rule line of dashes under them, whose runs of '-' give each
// column's place. A names line ruled by '|' gives the columns as the fields
// between its separators, and the table's lines are split there. Each column
// a star record takes is found by its name, and by its unit where the units
// line gives one; the others, wherever they stand and however many, are
// passed over. A line of a fixed-width table fits its header when each of
// its words lies within one column's place (a value may reach into the blanks
// beside it); a line of a ruled table when it has the header's fields (more,
// when those are blank). A line that does not fit, or whose taken columns do
// not read, is counted, never placed by its words; so is a line of numbers
// that stands under no header, and every line under a header that lacks a
// column the record takes.
//
// A table can change inside one answer: a names line, units line or rule
// that is not the header in force starts the next header (with the units
// and rule under it) or ends the table, and the lines after it are read by
// their own header or counted. Only the header in force repeated whole, or
// its own names or units line, leaves it in force.
//
// A row is a star once it is known whole. The next row shows it whole; so
// does, for a fixed-width row, its own text reaching the end of its header's
// last column, and for a ruled row, having its header's fields, unless the
// next line is one without a '|' (the rest of its last field). A row that is
// not whole and that no row follows (the rest of a row wrapped onto two
// lines follows it, or a footer, the next header, the end of its <PRE>
// block or of the answer) is doubtful: it is counted, and so is a rest that
// does not read. A line that says the service stopped the answer ("#ERROR",
// "#INFO", "Error ...") makes the row right before it doubtful whatever its
// text, since the service may have cut it there. A line that does not read
// after a whole row is counted alone. A line that is plainly no row, as a
// footer that gives the count ("12 rows", "Showing rows 1 to 2 of 2"), is
// passed over.
//
// Each line is classified once against the header in force (Kind), and one
// table of (state, kind) -> (what becomes of the row before, what the line
// does, the next state) reads it (TableReader::StepOf).
//
// Positions count characters as the page shows them: a tag is none, an
// entity ("&amp;", "&#160;") is one, a tab reaches the next multiple of 8,
// and a no-break or other Unicode space is a blank, as is a Latin-1 no-break
// space (a lone byte 0xA0).
#include "catalog/CatalogStarRecord.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace downloader {

struct TableCatalogue;

// What a conversion keeps: the catalogue code of the request and its
// magnitude range (both bounds included).
struct ConversionRange {
    char CatalogCode = '0';
    double MagMin = 0;
    double MagMax = 0;
};

using RecordSink = std::function<void(const catalog::CatalogStarRecord&)>;

// How an answer went. Lines are numbered from 1 in the answer as it came
// (br.html), each LF, CR LF or lone CR ending one.
struct ConversionTally {
    std::size_t StarLines = 0; // lines that passed the star tests
    std::size_t Written = 0;   // of them, within the magnitude range
    // The answer carries its form's mark: a '|' list its names line, an
    // HTML page its "<EM>" ... "</EM>" star count, a number.
    bool Marked = false;
    // Lines under a header that do not fit it or whose taken columns do not
    // read, and the first of them (0 when there is none).
    std::size_t Unread = 0;
    std::size_t FirstUnreadLine = 0;
    // Rows read under a header and taken, stars or not (a row without a
    // magnitude): what a star count stated by the answer counts.
    std::size_t Rows = 0;
    // The first line under a table's header that says the service stopped
    // the answer ("#ERROR", "#INFO", a line that begins with "Error"); 0
    // when none did.
    std::size_t StopLine = 0;
    // The star count the answer states (an HTML page's "<EM>" ... "</EM>"),
    // -1 when it states none.
    long StatedCount = -1;
    // Lines of numbers that stand under no header.
    std::size_t Headerless = 0;
    std::size_t FirstHeaderlessLine = 0;
    // The first header that cannot be read (a taken column missing, named
    // twice or in another unit) under which a line stands, said in the
    // user's words, and its names line; its table's lines are counted in
    // Unread.
    std::string HeaderProblem;
    std::size_t HeaderProblemLine = 0;
    // Whether the answer has the form its query asked for.
    bool Recognised() const { return StarLines > 0 || Marked; }
};

// How a cell reads: one number, flags (kNumberFlags) after it allowed; a
// missing value (blank, "NaN", "null", a run of '-'); or neither. An
// exponent is read only where exponent is set.
enum class TableCell { Number, Missing, Other };
TableCell ReadTableCell(std::string_view text, bool exponent, double& value);

// The characters that catalogues write right after a number to flag it (':'
// an uncertain magnitude).
inline constexpr std::string_view kNumberFlags = ":?!*";

// The mean of the present (positive) magnitudes of a pair (USNO-B1.0's B1
// and B2, R1 and R2), 0 when neither is.
double PairMagnitude(double first, double second);

// A USNO-B1.0 record from the values of its line: v[0..5] the hours,
// minutes and seconds of RA and the degrees, minutes and seconds of Dec (its
// degrees written with '-' when south is set, "-00" too), v[6..9] e_RAdeg,
// e_DEdeg (mas), pmRA, pmDE (mas/yr). The magnitudes are left as they are.
void UsnoRecord(const double* v, bool south, catalog::CatalogStarRecord& r);

// The line as its characters stand (see above): one byte a character, every
// blank a ' ', any other character beyond ASCII a 0x7F. The line itself when
// it needs no change, else scratch.
std::string_view TableText(std::string_view line, std::string& scratch);

class TableReader {
public:
    // List: the lines of a '|'-separated answer. Page: the lines of a page's
    // <PRE> blocks. In both a line whose text starts with '#' is a comment.
    enum class Form { List, Page };
    // code: the catalogue ('2' to '9'); any other reads nothing.
    TableReader(const ConversionRange& range, Form form, RecordSink sink);
    ~TableReader();
    TableReader(const TableReader&) = delete;
    TableReader& operator=(const TableReader&) = delete;

    // Reads the next line (without its line end, a page's tags taken out),
    // numbered in the answer.
    void Line(std::string_view line, std::size_t number);
    // A line that went on past what is kept of it: counted, never read in
    // part.
    void LineTooLong(std::size_t number);
    // The end of a page's <PRE> block, or of the answer: its header holds no
    // further.
    void EndBlock();

    ConversionTally& Tally() { return m_tally; }
    const ConversionTally& Tally() const { return m_tally; }

private:
    struct Header;
    struct Held {
        std::string text;
        std::size_t number;
        bool counts; // a line under a header that did not read
    };
    enum class Row { Star, NoStar, Unread };

    // The state of the header in force. Ruled: its names line ruled by '|'
    // (or any header of a '|' list); fixed: placed by its rule of dashes.
    enum class State : std::uint8_t {
        NoHeader,     // no header in force; a page's lines held for a rule
        RuledNames,   // a ruled names line read: its units and rule may follow
        RuledUnits,   // its units line read: its rule may follow
        RuledRows,    // rows under a ruled header
        RuledRowHeld, // a row read under it, which the next line shows whole
        FixedRows,    // rows under a fixed-width header
        FixedRowHeld, // a row read under it, which the next line shows whole
    };
    // What a line is, told once against the header in force.
    enum class Kind : std::uint8_t {
        Blank,      // blank, markup alone, or a comment ('#' first)
        Stop,       // says the service stopped the answer
        Rule,       // a rule of dashes under names held above it
        OwnRule,    // the fixed-width header's own rule again, no names above
        LoneRule,   // any other rule
        Repeat,     // the header's own names or units line again
        RuledNames, // a names line ruled by '|'
        Names,      // a page's names line of another table, no '|'
        Units,      // the units line under a ruled names line
        Row,        // reads under the header in force
        Footer,     // plainly no row ("12 rows")
        Rest,       // under a ruled header, a line without '|': a field's rest
        Numbers,    // under no header, a line of numbers
        Other,
    };
    // What becomes of the row held before the line.
    enum class RowStep : std::uint8_t {
        Keep,   // stays held
        Take,   // whole: a star, or a row that is none
        Settle, // taken when its own text shows it whole, else doubtful
        Doubt,  // counted
    };
    // What the line does.
    enum class LineStep : std::uint8_t {
        Pass,
        HoldRow,        // the row read, held for the next line
        MarkStop,       // the answer told as stopped
        RuledHeader,    // the line makes a ruled header
        SetUnits,       // the ruled header's units
        EndTable,       // the header in force ends; held lines counted
        FixedHeader,    // the rule makes a fixed-width header of held lines
        CountHeld,      // held lines that did not read are counted
        HoldOwn,        // held (a rule may follow), not counted
        EndAndHold,     // the header ends; the line held, not counted
        HoldCounted,    // held (a rule may show it names), else counted
        Count,          // counted as not read
        CountHeaderless // counted as under no header
    };
    struct Step {
        RowStep row;
        LineStep line;
        State next;
    };
    static const Step& StepOf(State state, Kind kind);
    static bool RowHeld(State state);
    static bool Ruled(State state);

    Kind Classify(std::string_view text, catalog::CatalogStarRecord& r, Row& row);
    // Whether a rule line lies under names held above it (m_namesHeld their
    // index in m_held).
    bool NamesAbove();
    void Apply(const Step& step, std::string_view text, std::size_t number, const catalog::CatalogStarRecord& r,
               Row row);
    // The invariants of the state: a header exactly in the states of one,
    // ruled or fixed as the state says, a row held exactly in the RowHeld
    // states.
    bool StateHolds() const;
    Row ReadRow(std::string_view text, catalog::CatalogStarRecord& r);
    std::unique_ptr<Header> FixedHeader(std::string_view rule, std::string_view names, std::string_view units) const;
    std::unique_ptr<Header> RuledHeader(std::string_view names) const;
    void FindColumns(Header& h) const;
    void NewHeader(std::unique_ptr<Header> header, std::size_t number);
    // The header in force ends: a names, units or rule line of another
    // table stands under its rows.
    void EndHeader();
    bool HasNames(std::string_view text, bool ruled) const;
    // Keeps a line that a rule under it may show to be a names or units line.
    void Hold(std::string_view text, std::size_t number, bool counts);
    void CountUnread(std::size_t number);
    void CountHeld();
    // The last row proved whole (kept, when a star), doubtful (counted), or
    // taken as its own text shows it.
    void TakeLastRow();
    void DoubtLastRow();
    void SettleLastRow();
    void Keep(const catalog::CatalogStarRecord& r);

    ConversionRange m_range;
    Form m_form;
    RecordSink m_sink;
    const TableCatalogue* m_catalogue;
    std::unique_ptr<Header> m_header;
    std::size_t m_headerLine = 0;
    // The last lines that did not read, or (no header) the last lines, that
    // a rule line may show to be the names and units of a header.
    std::vector<Held> m_held;
    // The last row read, until the line after it shows that it is no first
    // part of a row wrapped onto two lines.
    struct LastRow {
        catalog::CatalogStarRecord record;
        std::size_t number = 0;
        bool star = false;  // else a row that is no star (no magnitude)
        bool whole = false; // its own text shows it whole
        bool held = false;
    } m_lastRow;
    State m_state = State::NoHeader;
    std::size_t m_namesHeld = 0;
    // Of the row being read: each field's characters, [first, second).
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_extents;
    std::string m_scratch;
    ConversionTally m_tally;
};

} // namespace downloader
