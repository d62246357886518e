#include "downloader/TableLines.h"

#include "platform/CRuntime.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>
#include <span>

namespace downloader {

using catalog::CatalogStarRecord;

namespace {

// The fields of a star record that a table's columns give.
enum Field : int {
    kRa,
    kDec,
    kErrRa,
    kErrDec,
    kPmRa,
    kPmDec,
    kErrPmRa,
    kErrPmDec,
    kMag1,
    kMag2,
    kB1,
    kR1,
    kB2,
    kR2,
    kFieldCount
};

// Units as the service writes them; a column's unit, where the units line
// gives one, must be its field's.
enum class Unit { Deg, Hms, Dms, Mas, MasPerYear, Mag };

bool UnitIs(Unit unit, std::string_view text)
{
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = text.substr(1, text.size() - 2);
    switch (unit) {
    case Unit::Deg: return text == "deg";
    case Unit::Hms: return text == "h:m:s";
    case Unit::Dms: return text == "d:m:s";
    case Unit::Mas: return text == "mas";
    case Unit::MasPerYear: return text == "mas/yr" || text == "mas/a";
    case Unit::Mag: return text == "mag";
    }
    return false;
}

const char* UnitName(Unit unit)
{
    switch (unit) {
    case Unit::Deg: return "deg";
    case Unit::Hms: return "h:m:s";
    case Unit::Dms: return "d:m:s";
    case Unit::Mas: return "mas";
    case Unit::MasPerYear: return "mas/yr";
    case Unit::Mag: return "mag";
    }
    return "";
}

// A column a record takes: its field, its name, its unit, and whether it may
// be blank (read as 0).
struct Column {
    Field field;
    std::string_view name;
    Unit unit;
    bool blank;
};

// How a catalogue's record is made from its columns.
enum class Recipe {
    List,        // the '|' lists: decimal position, magnitudes with a fallback
    Tycho2Ucac2, // decimal position, magnitudes inside (0, 40)
    UsnoB1,      // sexagesimal position, four magnitudes paired
};

} // namespace

struct TableCatalogue {
    std::span<const Column> columns;
    Recipe recipe;
    bool oneMagnitude; // Mag2 is Mag1
};

namespace {

// The columns the queries ask for, by the names the service gives them.
constexpr Column kTycho2[] = {
    {kRa, "RAmdeg", Unit::Deg, false},        {kDec, "DEmdeg", Unit::Deg, false},
    {kPmRa, "pmRA", Unit::MasPerYear, true},  {kPmDec, "pmDE", Unit::MasPerYear, true},
    {kErrRa, "e_RAmdeg", Unit::Mas, true},    {kErrDec, "e_DEmdeg", Unit::Mas, true},
    {kErrPmRa, "e_pmRA", Unit::MasPerYear, true}, {kErrPmDec, "e_pmDE", Unit::MasPerYear, true},
    {kMag2, "BTmag", Unit::Mag, false},       {kMag1, "VTmag", Unit::Mag, false},
};
constexpr Column kUsnoB1[] = {
    {kRa, "_RAJ2000", Unit::Hms, false},      {kDec, "_DEJ2000", Unit::Dms, false},
    {kErrRa, "e_RAdeg", Unit::Mas, true},     {kErrDec, "e_DEdeg", Unit::Mas, true},
    {kPmRa, "pmRA", Unit::MasPerYear, true},  {kPmDec, "pmDE", Unit::MasPerYear, true},
    {kB1, "B1mag", Unit::Mag, true},          {kR1, "R1mag", Unit::Mag, true},
    {kB2, "B2mag", Unit::Mag, true},          {kR2, "R2mag", Unit::Mag, true},
};
constexpr Column kUcac2[] = {
    {kRa, "RA(ICRS)", Unit::Deg, false},      {kDec, "DE(ICRS)", Unit::Deg, false},
    {kErrRa, "e_RAdeg", Unit::Mas, true},     {kErrDec, "e_DEdeg", Unit::Mas, true},
    {kMag1, "UCmag", Unit::Mag, false},       {kPmRa, "pmRA", Unit::MasPerYear, true},
    {kPmDec, "pmDE", Unit::MasPerYear, true}, {kErrPmRa, "e_pmRA", Unit::MasPerYear, true},
    {kErrPmDec, "e_pmDE", Unit::MasPerYear, true},
};
constexpr Column kUcac3[] = {
    {kRa, "RAJ2000", Unit::Deg, false},       {kErrRa, "e_RAJ2000", Unit::Mas, true},
    {kDec, "DEJ2000", Unit::Deg, false},      {kErrDec, "e_DEJ2000", Unit::Mas, true},
    {kMag1, "f.mag", Unit::Mag, true},        {kMag2, "a.mag", Unit::Mag, true},
    {kPmRa, "pmRA", Unit::MasPerYear, true},  {kErrPmRa, "e_pmRA", Unit::MasPerYear, true},
    {kPmDec, "pmDE", Unit::MasPerYear, true}, {kErrPmDec, "e_pmDE", Unit::MasPerYear, true},
};
constexpr Column kUcac4[] = {
    {kRa, "RAJ2000", Unit::Deg, false},       {kErrRa, "e_RAJ2000", Unit::Mas, true},
    {kDec, "DEJ2000", Unit::Deg, false},      {kErrDec, "e_DEJ2000", Unit::Mas, true},
    {kMag1, "f.mag", Unit::Mag, true},        {kMag2, "a.mag", Unit::Mag, true},
    {kPmRa, "pmRA", Unit::MasPerYear, true},  {kPmDec, "pmDE", Unit::MasPerYear, true},
};
constexpr Column kUcac5[] = {
    {kRa, "RAgaia", Unit::Deg, false},        {kErrRa, "e_RAgaia", Unit::Mas, true},
    {kDec, "DEgaia", Unit::Deg, false},       {kErrDec, "e_DEgaia", Unit::Mas, true},
    {kMag1, "Gmag", Unit::Mag, true},         {kMag2, "f.mag", Unit::Mag, true},
    {kPmRa, "pmRA", Unit::MasPerYear, true},  {kPmDec, "pmDE", Unit::MasPerYear, true},
};
constexpr Column kGaiaDr1[] = {
    {kRa, "RA_ICRS", Unit::Deg, false},       {kErrRa, "e_RA_ICRS", Unit::Mas, true},
    {kDec, "DE_ICRS", Unit::Deg, false},      {kErrDec, "e_DE_ICRS", Unit::Mas, true},
    {kMag1, "<Gmag>", Unit::Mag, true},       {kPmRa, "pmRA", Unit::MasPerYear, true},
    {kPmDec, "pmDE", Unit::MasPerYear, true},
};
constexpr Column kGaiaDr2[] = {
    {kRa, "RA_ICRS", Unit::Deg, false},       {kErrRa, "e_RA_ICRS", Unit::Mas, true},
    {kDec, "DE_ICRS", Unit::Deg, false},      {kErrDec, "e_DE_ICRS", Unit::Mas, true},
    {kMag1, "Gmag", Unit::Mag, true},         {kPmRa, "pmRA", Unit::MasPerYear, true},
    {kPmDec, "pmDE", Unit::MasPerYear, true},
};

constexpr TableCatalogue kCatalogues[] = {
    {kTycho2, Recipe::Tycho2Ucac2, false}, {kUsnoB1, Recipe::UsnoB1, false}, {kUcac2, Recipe::Tycho2Ucac2, true},
    {kUcac3, Recipe::List, false},         {kUcac4, Recipe::List, false},    {kUcac5, Recipe::List, false},
    {kGaiaDr1, Recipe::List, true},        {kGaiaDr2, Recipe::List, true},
};

const TableCatalogue* CatalogueOf(char code)
{
    return code >= '2' && code <= '9' ? &kCatalogues[code - '2'] : nullptr;
}

constexpr unsigned char kOtherCharacter = 0x7F;

bool IsBlank(char c)
{
    return c == ' ';
}

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The Unicode spaces a page may set between columns: they are blanks. Zero-
// width ones (U+200B, U+FEFF) are no character at all (returns -1).
int SpaceKind(std::uint32_t code)
{
    if (code == 0x200B || code == 0xFEFF)
        return -1;
    return code == 0xA0 || code == 0x1680 || (code >= 0x2000 && code <= 0x200A) || code == 0x202F ||
           code == 0x205F || code == 0x3000;
}

// The length of the UTF-8 character at text[at] and its code; 0 when the
// bytes there are no whole character.
std::size_t Utf8At(std::string_view text, std::size_t at, std::uint32_t& code)
{
    const auto b = static_cast<unsigned char>(text[at]);
    const std::size_t n = b >= 0xF0 && b < 0xF5 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
    if (n == 0 || (b >= 0xF5) || at + n > text.size())
        return 0;
    code = n == 2 ? b & 0x1Fu : n == 3 ? b & 0x0Fu : b & 0x07u;
    for (std::size_t i = 1; i < n; ++i) {
        const auto c = static_cast<unsigned char>(text[at + i]);
        if ((c & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (c & 0x3Fu);
    }
    return n;
}

// The entity at text[at] ('&'): its length, and the character it stands for
// (' ' for a space, kOtherCharacter beyond ASCII; -1 for a zero-width one);
// 0 when no entity starts there.
std::size_t EntityAt(std::string_view text, std::size_t at, int& shown)
{
    const std::size_t semicolon = text.find(';', at + 1);
    if (semicolon == std::string_view::npos || semicolon - at > 10)
        return 0;
    const std::string_view name = text.substr(at + 1, semicolon - at - 1);
    std::uint32_t code = 0;
    if (name.size() >= 2 && name[0] == '#') {
        const bool hex = name[1] == 'x' || name[1] == 'X';
        const std::string_view digits = name.substr(hex ? 2 : 1);
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
        if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
            return 0;
    } else {
        static constexpr std::pair<std::string_view, std::uint32_t> kNamed[] = {
            {"nbsp", 0xA0}, {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''},
            {"ensp", 0x2002}, {"emsp", 0x2003}, {"thinsp", 0x2009}};
        const auto* found = std::find_if(std::begin(kNamed), std::end(kNamed),
                                         [&](const auto& e) { return e.first == name; });
        if (found == std::end(kNamed)) {
            const bool word = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
                return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
            });
            if (!word)
                return 0;
            code = 0x10FFFF; // a named character beyond ASCII
        } else {
            code = found->second;
        }
    }
    const int space = SpaceKind(code);
    shown = space < 0 ? -1 : space > 0 || code == ' ' || code == '\t' ? ' ' : code >= 0x20 && code < 0x7F ? static_cast<int>(code) : kOtherCharacter;
    return semicolon + 1 - at;
}

} // namespace

std::string_view TableText(std::string_view line, std::string& scratch)
{
    std::size_t plain = 0;
    while (plain < line.size()) {
        const auto c = static_cast<unsigned char>(line[plain]);
        if (c >= 0x80 || c == '&' || c == '\t')
            break;
        ++plain;
    }
    if (plain == line.size())
        return line;
    scratch.assign(line.substr(0, plain));
    for (std::size_t at = plain; at < line.size();) {
        const auto c = static_cast<unsigned char>(line[at]);
        if (c == '\t') {
            scratch.append(8 - scratch.size() % 8, ' ');
            ++at;
        } else if (c == '&') {
            int shown = 0;
            const std::size_t n = EntityAt(line, at, shown);
            if (n == 0) {
                scratch += '&';
                ++at;
            } else {
                if (shown >= 0)
                    scratch += static_cast<char>(shown);
                at += n;
            }
        } else if (c < 0x80) {
            scratch += static_cast<char>(c);
            ++at;
        } else {
            std::uint32_t code = 0;
            const std::size_t n = Utf8At(line, at, code);
            if (n == 0) {
                // A byte that starts no character: Latin-1, where 0xA0 is a
                // no-break space.
                scratch += c == 0xA0 ? ' ' : static_cast<char>(kOtherCharacter);
                ++at;
                continue;
            }
            const int space = SpaceKind(code);
            if (space >= 0)
                scratch += space > 0 ? ' ' : static_cast<char>(kOtherCharacter);
            at += n;
        }
    }
    return scratch;
}

double PairMagnitude(double first, double second)
{
    if (first > 0 && second > 0)
        return (first + second) / 2.0;
    if (first > 0)
        return first;
    if (second > 0)
        return second;
    return 0.0;
}

void UsnoRecord(const double* v, bool south, CatalogStarRecord& r)
{
    r.RaMinutes = std::trunc(v[0]) * 60.0 + std::trunc(v[1]) + v[2] / 60.0;
    double d = std::trunc(v[3]);
    double m = std::trunc(v[4]);
    double s = v[5];
    if (south) { // "-00" degrees too
        d = -std::fabs(d);
        m = -std::fabs(m);
        s = -std::fabs(s);
    }
    r.DecArcmin = d * 60.0 + m + s / 60.0;
    const double sec = catalog::DeclinationSecant(r.DecArcmin);
    r.ErrRa = catalog::RaErrorToSeconds(v[6], sec);
    r.ErrDec = v[7] / 1000.0;
    r.PmRa = catalog::PmRaToMsPerYear(v[8], sec);
    r.PmDec = v[9];
    r.ErrPmRa = 1.0;
    r.ErrPmDec = 1.0;
}

TableCell ReadTableCell(std::string_view text, bool exponent, double& value)
{
    value = 0;
    text = Trimmed(text);
    const auto missing = [&] {
        if (text.find_first_not_of('-') == std::string_view::npos)
            return true;
        if (text.size() != 3 && text.size() != 4)
            return false;
        std::string lower(text);
        for (char& c : lower)
            c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        return lower == "nan" || lower == "null";
    };
    if (missing())
        return TableCell::Missing;
    std::size_t at = 0;
    if (text[at] == '+' || text[at] == '-')
        ++at;
    std::size_t digits = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9')
        ++at, ++digits;
    if (at < text.size() && text[at] == '.') {
        ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            ++at, ++digits;
    }
    if (digits == 0)
        return TableCell::Other;
    if (exponent && at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        std::size_t e = at + 1;
        if (e < text.size() && (text[e] == '+' || text[e] == '-'))
            ++e;
        if (e < text.size() && text[e] >= '0' && text[e] <= '9') {
            while (e < text.size() && text[e] >= '0' && text[e] <= '9')
                ++e;
            at = e;
        }
    }
    const std::size_t numberEnd = at;
    while (at < text.size() && kNumberFlags.find(text[at]) != std::string_view::npos)
        ++at;
    if (at != text.size())
        return TableCell::Other;
    const char* first = text.data() + (text[0] == '+' ? 1 : 0);
    const auto [end, ec] = std::from_chars(first, text.data() + numberEnd, value);
    if (ec != std::errc() || end != text.data() + numberEnd)
        value = platform::CrtAtof(std::string(text.substr(0, numberEnd)));
    return TableCell::Number;
}

namespace {

// A sexagesimal coordinate, "06 45 09.25" or "-16:42:58.0": three parts
// between blanks or ':', a sign only before the first, each part inside its
// range (hours below 24, minutes below 60, seconds at most 60, at most 90
// degrees in all). false when it is none.
bool ReadSexagesimal(std::string_view text, bool declination, double (&parts)[3], bool& negative)
{
    text = Trimmed(text);
    negative = !text.empty() && text[0] == '-';
    std::size_t n = 0;
    for (std::size_t at = 0;;) {
        while (at < text.size() && (IsBlank(text[at]) || text[at] == ':'))
            ++at;
        if (at == text.size())
            break;
        std::size_t end = at;
        while (end < text.size() && !IsBlank(text[end]) && text[end] != ':')
            ++end;
        const std::string_view part = text.substr(at, end - at);
        if (n == 3 || (n > 0 && (part[0] == '+' || part[0] == '-')) ||
            part.find_first_of(kNumberFlags) != std::string_view::npos ||
            ReadTableCell(part, false, parts[n]) != TableCell::Number)
            return false;
        ++n;
        at = end;
    }
    // Seconds printed as 60.0 are a rounding's carry, right in the sum.
    if (n != 3 || !(parts[1] >= 0 && parts[1] < 60 && parts[2] >= 0 && parts[2] <= 60))
        return false;
    if (declination)
        return std::fabs(parts[0]) * 3600 + parts[1] * 60 + parts[2] <= 90 * 3600;
    return parts[0] >= 0 && parts[0] < 24;
}


} // namespace

// A header in force: where its columns lie, and which the record takes.
struct TableReader::Header {
    bool ruled = false;       // split at '|'
    std::size_t fields = 0;
    // Of a fixed-width table: the field of each character, -1 between them.
    std::vector<std::int16_t> fieldAt;
    std::vector<std::string> names, units;
    int take[kFieldCount];
    // Its lines, trimmed, to know a repeat of them.
    std::string namesLine, unitsLine, ruleLine;
    // Of a fixed-width table: where its last column ends.
    std::size_t rowEnd = 0;
    std::string problem;

    Header() { std::fill(std::begin(take), std::end(take), -1); }
};

namespace {

// The words of a line: runs of non-blanks, as [from, to).
template <class Take>
void EachWord(std::string_view text, Take&& take)
{
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && (IsBlank(text[at]) || text[at] == '|'))
            ++at;
        if (at == text.size())
            return;
        std::size_t end = at;
        while (end < text.size() && !IsBlank(text[end]) && text[end] != '|')
            ++end;
        take(at, end);
        at = end;
    }
}

// The fields of a ruled line between its '|', trimmed.
template <class Take>
void EachField(std::string_view text, Take&& take)
{
    std::size_t from = 0;
    for (std::size_t i = 0;; ++i) {
        const std::size_t bar = text.find('|', from);
        const std::size_t to = bar == std::string_view::npos ? text.size() : bar;
        take(i, Trimmed(text.substr(from, to - from)));
        if (bar == std::string_view::npos)
            return;
        from = bar + 1;
    }
}

// Whether the line is a rule: runs of '-' between blanks or '|', one of them
// at least two long.
bool IsRule(std::string_view text)
{
    bool run = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '-' && c != '|' && !IsBlank(c))
            return false;
        if (c == '-' && i + 1 < text.size() && text[i + 1] == '-')
            run = true;
    }
    return run;
}

// How many cells of a line (its fields between '|' when ruled, else its
// words) read as a number, and how many as neither a number nor a missing
// value.
struct CellKinds {
    std::size_t numbers = 0, others = 0;
};
CellKinds KindsOfCells(std::string_view text, bool ruled)
{
    CellKinds kinds;
    double value = 0;
    const auto look = [&](std::string_view cell) {
        const TableCell kind = ReadTableCell(cell, ruled, value);
        kinds.numbers += kind == TableCell::Number;
        kinds.others += kind == TableCell::Other;
    };
    if (ruled)
        EachField(text, [&](std::size_t, std::string_view field) { look(field); });
    else
        EachWord(text, [&](std::size_t from, std::size_t to) { look(text.substr(from, to - from)); });
    return kinds;
}

// Whether a line holds at least three numbers: a row of a table.
bool LooksLikeRow(std::string_view text, bool ruled)
{
    return KindsOfCells(text, ruled).numbers >= 3;
}

// Whether a line reads as a names or units line of a table: no number in
// it, and at least two cells that are neither a number nor a missing value.
bool LooksLikeNames(std::string_view text, bool ruled)
{
    const CellKinds kinds = KindsOfCells(text, ruled);
    return kinds.numbers == 0 && kinds.others >= 2;
}

// Whether a line is plainly no row, as a footer that gives the count ("12
// rows", "Showing rows 1 to 2 of 2"): at least as many words of letters (two
// or more, no digit) as numbers, and more of them when it holds three
// numbers or more.
bool PlainlyNoRow(std::string_view text)
{
    std::size_t numbers = 0, words = 0;
    double value = 0;
    EachWord(text, [&](std::size_t from, std::size_t to) {
        const std::string_view word = text.substr(from, to - from);
        if (ReadTableCell(word, false, value) == TableCell::Number) {
            ++numbers;
            return;
        }
        std::size_t letters = 0;
        bool digit = false;
        for (char c : word) {
            letters += (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            digit = digit || (c >= '0' && c <= '9');
        }
        words += letters >= 2 && !digit;
    });
    return words > 0 && words >= numbers && (numbers < 3 || words > numbers);
}

// Whether a line after a ruled names line is its units: no field a number.
bool LooksLikeUnits(std::string_view text)
{
    bool any = false, number = false;
    double value = 0;
    EachField(text, [&](std::size_t, std::string_view field) {
        any = any || !field.empty();
        number = number || ReadTableCell(field, true, value) == TableCell::Number;
    });
    return any && !number;
}

} // namespace

TableReader::TableReader(const ConversionRange& range, Form form, RecordSink sink)
    : m_range(range), m_form(form), m_sink(std::move(sink)), m_catalogue(CatalogueOf(range.CatalogCode))
{
    if (m_catalogue && (m_form == Form::List) != (m_catalogue->recipe == Recipe::List))
        m_catalogue = nullptr;
}

TableReader::~TableReader() = default;

bool TableReader::HasNames(std::string_view text, bool ruled) const
{
    std::size_t found = 0;
    const auto look = [&](std::string_view word) {
        for (const Column& c : m_catalogue->columns)
            if (c.name == word) {
                ++found;
                return;
            }
    };
    if (ruled)
        EachField(text, [&](std::size_t, std::string_view field) { look(field); });
    else
        EachWord(text, [&](std::size_t from, std::size_t to) { look(text.substr(from, to - from)); });
    return found >= 2;
}


namespace {

// The field a word [from, to) of a fixed-width line lies in: -1 when none,
// -2 when it reaches into two.
int FieldOfWord(const std::vector<std::int16_t>& fieldAt, std::size_t from, std::size_t to)
{
    int found = -1;
    for (std::size_t c = from; c < std::min(to, fieldAt.size()); ++c) {
        const int f = fieldAt[c];
        if (f < 0 || f == found)
            continue;
        if (found >= 0)
            return -2;
        found = f;
    }
    return found;
}

// The words of a header line placed in the fields of its rule, several in
// one field joined by a blank; false when a word lies in no field or in two.
bool PlaceHeaderWords(std::string_view text, const std::vector<std::int16_t>& fieldAt,
                      std::vector<std::string>& out)
{
    bool fits = true;
    EachWord(text, [&](std::size_t from, std::size_t to) {
        const int f = FieldOfWord(fieldAt, from, to);
        if (f < 0) {
            fits = false;
            return;
        }
        std::string& cell = out[static_cast<std::size_t>(f)];
        if (!cell.empty())
            cell += ' ';
        cell.append(text.substr(from, to - from));
    });
    return fits;
}

std::string Joined(const std::vector<std::string>& words)
{
    std::string out;
    for (const std::string& w : words)
        out += (out.empty() ? "" : ", ") + w;
    return out;
}

} // namespace

std::unique_ptr<TableReader::Header> TableReader::FixedHeader(std::string_view rule, std::string_view names,
                                                              std::string_view units) const
{
    auto h = std::make_unique<Header>();
    h->fieldAt.assign(rule.size(), -1);
    for (std::size_t at = 0; at < rule.size();) {
        if (rule[at] != '-') {
            ++at;
            continue;
        }
        const std::size_t end = std::min(rule.find_first_not_of('-', at), rule.size());
        std::fill(h->fieldAt.begin() + static_cast<std::ptrdiff_t>(at), h->fieldAt.begin() + static_cast<std::ptrdiff_t>(end),
                  static_cast<std::int16_t>(std::min<std::size_t>(h->fields, INT16_MAX)));
        ++h->fields;
        at = end;
    }
    h->names.resize(h->fields);
    h->units.resize(h->fields);
    h->namesLine = Trimmed(names);
    h->unitsLine = Trimmed(units);
    h->ruleLine = Trimmed(rule);
    h->rowEnd = rule.find_last_of('-') + 1;
    if (h->fields > INT16_MAX || !PlaceHeaderWords(names, h->fieldAt, h->names) ||
        !PlaceHeaderWords(units, h->fieldAt, h->units)) {
        h->problem = "имена или единицы столбцов не стоят над линейкой из чёрточек";
        return h;
    }
    FindColumns(*h);
    return h;
}

std::unique_ptr<TableReader::Header> TableReader::RuledHeader(std::string_view names) const
{
    auto h = std::make_unique<Header>();
    h->ruled = true;
    h->namesLine = Trimmed(names);
    EachField(names, [&](std::size_t, std::string_view field) { h->names.emplace_back(field); });
    h->fields = h->names.size();
    FindColumns(*h);
    return h;
}

void TableReader::FindColumns(Header& h) const
{
    std::fill(std::begin(h.take), std::end(h.take), -1);
    std::vector<std::string> missing, twice, otherUnit;
    for (const Column& c : m_catalogue->columns) {
        int found = -1;
        bool again = false;
        std::string unitFound;
        for (std::size_t i = 0; i < h.names.size(); ++i) {
            if (h.names[i] != c.name)
                continue;
            const std::string_view unit = i < h.units.size() ? std::string_view(h.units[i]) : std::string_view();
            if (!unit.empty() && !UnitIs(c.unit, unit)) {
                unitFound = unit;
                continue;
            }
            again = again || found >= 0;
            if (found < 0)
                found = static_cast<int>(i);
        }
        if (again)
            twice.emplace_back(c.name);
        else if (found >= 0)
            h.take[c.field] = found;
        else if (!unitFound.empty())
            otherUnit.push_back(std::string(c.name) + " в " + unitFound + ", а не в " + UnitName(c.unit));
        else
            missing.emplace_back(c.name);
    }
    h.problem.clear();
    const auto add = [&](const std::string& text) { h.problem += (h.problem.empty() ? "" : "; ") + text; };
    if (!missing.empty())
        add("нет столбцов " + Joined(missing));
    if (!twice.empty())
        add("дважды названы столбцы " + Joined(twice));
    if (!otherUnit.empty())
        add("столбцы в других единицах: " + Joined(otherUnit));
}

void TableReader::NewHeader(std::unique_ptr<Header> header, std::size_t number)
{
    m_header = std::move(header);
    m_headerLine = number;
    m_held.clear();
    m_extents.assign(m_header->fields, {0, 0});
    if (m_form == Form::List)
        m_tally.Marked = true;
}

namespace {

bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Whether a line (trimmed, not empty) says that the service stopped the
// answer: a comment whose first word is ERROR or INFO, or a line whose first
// word is Error, in any case. The service writes one after the row it
// stopped in.
bool IsStopMark(std::string_view trimmed)
{
    const bool comment = trimmed[0] == '#';
    const std::string_view rest = comment ? Trimmed(trimmed.substr(1)) : trimmed;
    std::size_t n = 0;
    while (n < rest.size() && IsLetter(rest[n]))
        ++n;
    const auto is = [&](std::string_view word) {
        return n == word.size() && std::equal(word.begin(), word.end(), rest.begin(), [](char w, char c) {
                   return w == (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
               });
    };
    return is("error") || (comment && is("info"));
}

} // namespace

bool TableReader::RowHeld(State s)
{
    return s == State::RuledRowHeld || s == State::FixedRowHeld;
}

bool TableReader::Ruled(State s)
{
    return s == State::RuledNames || s == State::RuledUnits || s == State::RuledRows || s == State::RuledRowHeld;
}

const TableReader::Step& TableReader::StepOf(State state, Kind kind)
{
    // The reader's table: the first row that matches a line's state (any:
    // every state) and kind says what becomes of the row held before the
    // line, what the line does, and the state after it (same: as it was).
    using R = RowStep;
    using L = LineStep;
    struct Transition {
        int state;
        Kind kind;
        R row;
        L line;
        int next;
    };
    constexpr auto S = [](State s) { return static_cast<int>(s); };
    constexpr int any = -1, same = -1;
    static constexpr Transition kTransitions[] = {
        // Blank lines, markup and comments change nothing.
        {any, Kind::Blank, R::Keep, L::Pass, same},
        // The row right before a stop mark may be cut where the service
        // stopped: doubtful, however it reads.
        {S(State::RuledRowHeld), Kind::Stop, R::Doubt, L::MarkStop, S(State::RuledRows)},
        {S(State::FixedRowHeld), Kind::Stop, R::Doubt, L::MarkStop, S(State::FixedRows)},
        {S(State::NoHeader), Kind::Stop, R::Keep, L::Pass, same},
        {any, Kind::Stop, R::Keep, L::MarkStop, same},
        // A row shows the row before it whole.
        {S(State::RuledRowHeld), Kind::Row, R::Take, L::HoldRow, S(State::RuledRowHeld)},
        {S(State::FixedRowHeld), Kind::Row, R::Take, L::HoldRow, S(State::FixedRowHeld)},
        {S(State::FixedRows), Kind::Row, R::Keep, L::HoldRow, S(State::FixedRowHeld)},
        {S(State::NoHeader), Kind::Row, R::Keep, L::Pass, same},
        {any, Kind::Row, R::Keep, L::HoldRow, S(State::RuledRowHeld)},
        // Names ruled by '|' make a header of their own, whatever stood.
        {any, Kind::RuledNames, R::Settle, L::RuledHeader, S(State::RuledNames)},
        {S(State::RuledNames), Kind::Units, R::Keep, L::SetUnits, S(State::RuledUnits)},
        // The rule under a ruled names line; any other rule ends a ruled
        // header's table.
        {S(State::RuledNames), Kind::LoneRule, R::Keep, L::Pass, S(State::RuledRows)},
        {S(State::RuledUnits), Kind::LoneRule, R::Keep, L::Pass, S(State::RuledRows)},
        {any, Kind::LoneRule, R::Settle, L::EndTable, S(State::NoHeader)},
        {any, Kind::Rule, R::Settle, L::FixedHeader, S(State::FixedRows)},
        {any, Kind::OwnRule, R::Settle, L::CountHeld, S(State::FixedRows)},
        // The header in force again: a ruled one's units line is passed
        // over; a fixed one's names and units are held for the rule.
        {S(State::FixedRows), Kind::Repeat, R::Keep, L::HoldOwn, S(State::FixedRows)},
        {S(State::FixedRowHeld), Kind::Repeat, R::Settle, L::HoldOwn, S(State::FixedRows)},
        {any, Kind::Repeat, R::Keep, L::Pass, same},
        // A page's names of another table end the header in force.
        {any, Kind::Names, R::Settle, L::EndAndHold, S(State::NoHeader)},
        // A footer is passed over: a whole row before it stays a star.
        {S(State::FixedRowHeld), Kind::Footer, R::Settle, L::Pass, S(State::FixedRows)},
        {S(State::FixedRows), Kind::Footer, R::Keep, L::Pass, S(State::FixedRows)},
        {S(State::NoHeader), Kind::Footer, R::Keep, L::Pass, same},
        {any, Kind::Footer, R::Settle, L::Pass, S(State::RuledRows)},
        // Under a ruled header, a line without '|' after a row is the rest
        // of its last field: the row is doubtful. A ruled line that does not
        // read leaves the row before it whole.
        {S(State::RuledRowHeld), Kind::Rest, R::Doubt, L::Count, S(State::RuledRows)},
        {S(State::RuledRowHeld), Kind::Other, R::Take, L::Count, S(State::RuledRows)},
        // Under a fixed header, a line that does not read after a row that
        // is not whole is its rest; after a whole row it is counted alone.
        // Either may be a names line that a rule shows.
        {S(State::FixedRowHeld), Kind::Other, R::Settle, L::HoldCounted, S(State::FixedRows)},
        {S(State::FixedRows), Kind::Other, R::Keep, L::HoldCounted, S(State::FixedRows)},
        {S(State::NoHeader), Kind::Other, R::Keep, L::HoldOwn, S(State::NoHeader)},
        {S(State::NoHeader), Kind::Numbers, R::Keep, L::CountHeaderless, S(State::NoHeader)},
        {any, Kind::Rest, R::Keep, L::Count, S(State::RuledRows)},
        {any, Kind::Other, R::Keep, L::Count, S(State::RuledRows)},
        // What classification never gives (units or numbers under another
        // state) passes.
        {any, Kind::Units, R::Keep, L::Pass, same},
        {any, Kind::Numbers, R::Keep, L::Pass, same},
    };
    constexpr std::size_t kStates = 7, kKinds = static_cast<std::size_t>(Kind::Other) + 1;
    struct Table {
        Step steps[kStates][kKinds];
    };
    static constexpr Table kTable = [] {
        Table t{};
        bool set[kStates][kKinds] = {};
        for (const Transition& tr : kTransitions)
            for (std::size_t s = 0; s < kStates; ++s) {
                const auto k = static_cast<std::size_t>(tr.kind);
                if ((tr.state != any && static_cast<std::size_t>(tr.state) != s) || set[s][k])
                    continue;
                set[s][k] = true;
                t.steps[s][k] = {tr.row, tr.line, static_cast<State>(tr.next == same ? static_cast<int>(s) : tr.next)};
            }
        for (std::size_t s = 0; s < kStates; ++s)
            for (std::size_t k = 0; k < kKinds; ++k)
                if (!set[s][k])
                    throw "a state and kind without a step"; // fails the constant evaluation
        return t;
    }();
    return kTable.steps[static_cast<std::size_t>(state)][static_cast<std::size_t>(kind)];
}

bool TableReader::NamesAbove()
{
    // The names line stands right above the rule, or above the units line.
    // Without the record's names there, a line of another table's names
    // makes a header all the same, one that tells what it lacks.
    const std::size_t held = m_held.size();
    std::size_t names = held;
    if (held >= 1 && HasNames(m_held[held - 1].text, false))
        names = held - 1;
    else if (held >= 2 && HasNames(m_held[held - 2].text, false))
        names = held - 2;
    else if (held >= 2 && LooksLikeNames(m_held[held - 2].text, false) &&
             KindsOfCells(m_held[held - 1].text, false).numbers == 0)
        names = held - 2;
    else if (held >= 1 && LooksLikeNames(m_held[held - 1].text, false))
        names = held - 1;
    m_namesHeld = names;
    return names < held;
}

TableReader::Kind TableReader::Classify(std::string_view text, CatalogStarRecord& r, Row& row)
{
    const std::string_view trimmed = Trimmed(text);
    if (trimmed.empty())
        return Kind::Blank;
    if ((trimmed[0] == '#' || trimmed[0] == 'E' || trimmed[0] == 'e') && IsStopMark(trimmed))
        return Kind::Stop;
    // A comment ('#' first) is no line of the table in either form.
    if (trimmed[0] == '#')
        return Kind::Blank;
    const bool ruledHeader = Ruled(m_state);
    if (ruledHeader && m_state != State::RuledNames && trimmed == m_header->unitsLine)
        return Kind::Repeat;
    if (IsRule(trimmed)) {
        if (m_form == Form::List || ruledHeader)
            return Kind::LoneRule;
        if (NamesAbove())
            return Kind::Rule;
        return m_header && trimmed == m_header->ruleLine ? Kind::OwnRule : Kind::LoneRule;
    }
    if (m_header) {
        row = ReadRow(text, r);
        if (row != Row::Unread)
            return Kind::Row;
    }
    const bool ruled = text.find('|') != std::string_view::npos;
    if (ruled && HasNames(text, true))
        return Kind::RuledNames;
    if (m_state == State::RuledNames && LooksLikeUnits(text))
        return Kind::Units;
    if (!m_header)
        return (m_form == Form::Page ? LooksLikeRow(text, false) : ruled && LooksLikeRow(text, true)) ? Kind::Numbers
                                                                                                       : Kind::Other;
    if (!ruledHeader && (trimmed == m_header->namesLine || trimmed == m_header->unitsLine))
        return Kind::Repeat;
    // The names or units of another table: the rows under them are not this
    // header's. (A list's line of words without a '|' is no names line.)
    if (LooksLikeNames(text, ruled) && (ruled || m_form == Form::Page))
        return ruled ? Kind::RuledNames : Kind::Names;
    if ((m_form == Form::Page || !ruled) && PlainlyNoRow(text))
        return Kind::Footer;
    return ruledHeader && !ruled ? Kind::Rest : Kind::Other;
}

void TableReader::Line(std::string_view line, std::size_t number)
{
    if (!m_catalogue)
        return;
    const std::string_view text = TableText(line, m_scratch);
    CatalogStarRecord r;
    Row row = Row::Unread;
    const Kind kind = Classify(text, r, row);
    const Step& step = StepOf(m_state, kind);
    switch (step.row) {
    case RowStep::Keep: break;
    case RowStep::Take: TakeLastRow(); break;
    case RowStep::Settle: SettleLastRow(); break;
    case RowStep::Doubt: DoubtLastRow(); break;
    }
    switch (step.line) {
    case LineStep::Pass: break;
    case LineStep::HoldRow:
        CountHeld();
        // A fixed-width row is whole when its text reaches the end of the
        // header's last column; a ruled one has the header's fields.
        m_lastRow = {r, number, row == Row::Star, m_header->ruled || text.size() >= m_header->rowEnd, true};
        break;
    case LineStep::MarkStop:
        if (m_tally.StopLine == 0)
            m_tally.StopLine = number;
        break;
    case LineStep::RuledHeader:
        CountHeld();
        NewHeader(RuledHeader(text), number);
        break;
    case LineStep::SetUnits:
        m_header->unitsLine = Trimmed(text);
        m_header->units.clear();
        EachField(text, [&](std::size_t, std::string_view field) { m_header->units.emplace_back(field); });
        FindColumns(*m_header);
        break;
    case LineStep::EndTable:
        EndHeader();
        CountHeld();
        break;
    case LineStep::FixedHeader: {
        for (std::size_t i = 0; i < m_namesHeld; ++i)
            if (m_held[i].counts)
                CountUnread(m_held[i].number);
        const std::string_view units =
            m_namesHeld + 1 < m_held.size() ? std::string_view(m_held.back().text) : std::string_view();
        NewHeader(FixedHeader(text, m_held[m_namesHeld].text, units), m_held[m_namesHeld].number);
        break;
    }
    case LineStep::CountHeld: CountHeld(); break;
    case LineStep::HoldOwn: Hold(text, number, false); break;
    case LineStep::EndAndHold:
        EndHeader();
        Hold(text, number, false);
        break;
    case LineStep::HoldCounted: Hold(text, number, true); break;
    case LineStep::Count: CountUnread(number); break;
    case LineStep::CountHeaderless:
        if (m_tally.Headerless++ == 0)
            m_tally.FirstHeaderlessLine = number;
        break;
    }
    m_state = step.next;
    assert(StateHolds());
}

bool TableReader::StateHolds() const
{
    if ((m_state == State::NoHeader) != !m_header || RowHeld(m_state) != m_lastRow.held)
        return false;
    return !m_header || m_header->ruled == Ruled(m_state);
}

TableReader::Row TableReader::ReadRow(std::string_view text, CatalogStarRecord& r)
{
    const Header& h = *m_header;
    if (!h.problem.empty())
        return Row::Unread;
    // Each field's characters.
    std::fill(m_extents.begin(), m_extents.end(), std::pair<std::uint32_t, std::uint32_t>{0, 0});
    bool fits = true;
    if (h.ruled) {
        std::size_t count = 0;
        EachField(text, [&](std::size_t i, std::string_view field) {
            count = i + 1;
            if (i >= h.fields) {
                fits = fits && field.empty();
                return;
            }
            const auto from = static_cast<std::uint32_t>(field.data() - text.data());
            m_extents[i] = {from, from + static_cast<std::uint32_t>(field.size())};
        });
        fits = fits && count >= h.fields;
    } else {
        EachWord(text, [&](std::size_t from, std::size_t to) {
            const int f = FieldOfWord(h.fieldAt, from, to);
            if (f < 0) {
                fits = false;
                return;
            }
            auto& e = m_extents[static_cast<std::size_t>(f)];
            if (e.first == e.second)
                e = {static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(to)};
            else
                e.second = static_cast<std::uint32_t>(to);
        });
    }
    if (!fits)
        return Row::Unread;
    const auto cell = [&](Field field) {
        const auto& e = m_extents[static_cast<std::size_t>(h.take[field])];
        return text.substr(e.first, e.second - e.first);
    };
    const TableCatalogue& catalogue = *m_catalogue;
    const bool sexagesimal = catalogue.recipe == Recipe::UsnoB1;
    double v[kFieldCount] = {};
    for (const Column& c : catalogue.columns) {
        if (sexagesimal && (c.field == kRa || c.field == kDec))
            continue;
        const TableCell read = ReadTableCell(cell(c.field), m_form == Form::List, v[c.field]);
        if (read == TableCell::Other || (read == TableCell::Missing && !c.blank))
            return Row::Unread;
    }
    if (sexagesimal) {
        double ra[3], dec[3];
        bool south = false, negativeRa = false;
        if (!ReadSexagesimal(cell(kRa), false, ra, negativeRa) || !ReadSexagesimal(cell(kDec), true, dec, south))
            return Row::Unread;
        if (!(v[kB1] > 0 || v[kR1] > 0 || v[kB2] > 0 || v[kR2] > 0))
            return Row::NoStar;
        const double values[10] = {ra[0],  ra[1],  ra[2],     dec[0],     dec[1],
                                   dec[2], v[kErrRa], v[kErrDec], v[kPmRa], v[kPmDec]};
        UsnoRecord(values, south, r);
        r.Mag2 = PairMagnitude(v[kB1], v[kB2]);
        r.Mag1 = PairMagnitude(v[kR1], v[kR2]);
        return Row::Star;
    }
    // A decimal position: an RA of 0 cannot be told from a missing one.
    const double ra = v[kRa], dec = v[kDec];
    if (!(ra > 0 && ra < 360 && dec >= -90 && dec <= 90))
        return Row::Unread;
    if (catalogue.oneMagnitude)
        v[kMag2] = v[kMag1];
    const bool list = catalogue.recipe == Recipe::List;
    if (!list && !(v[kMag1] > 0 && v[kMag1] < 40 && v[kMag2] > 0 && v[kMag2] < 40))
        return Row::NoStar;
    const double secant = catalog::DeclinationSecantOfDegrees(dec);
    // The lists' secant is taken absolute, the pages' as it is.
    const double sec = list ? std::fabs(secant) : secant;
    r.RaMinutes = ra * 60.0 / 15.0;
    r.DecArcmin = dec * 60.0;
    r.PmRa = catalog::PmRaToMsPerYear(v[kPmRa], sec);
    r.PmDec = v[kPmDec];
    r.ErrRa = catalog::RaErrorToSeconds(v[kErrRa], sec);
    r.ErrDec = v[kErrDec] / 1000.0;
    const bool pmErrors = h.take[kErrPmRa] >= 0;
    r.ErrPmRa = pmErrors ? catalog::PmRaToMsPerYear(v[kErrPmRa], sec) : 1.0;
    r.ErrPmDec = pmErrors ? v[kErrPmDec] : 1.0;
    r.Mag2 = v[kMag2];
    r.Mag1 = v[kMag1];
    if (list) {
        if (r.Mag1 == 0)
            r.Mag1 = r.Mag2;
        if (r.Mag1 == 0)
            r.Mag1 = 90.0;
        std::memcpy(r.StarLabel.data(), catalog::kEpochMarker.data(), catalog::kEpochMarker.size());
        r.StarLabel[4] = static_cast<unsigned char>(m_range.CatalogCode);
    }
    return Row::Star;
}

void TableReader::LineTooLong(std::size_t number)
{
    if (!m_catalogue)
        return;
    SettleLastRow();
    CountHeld();
    CountUnread(number);
    if (RowHeld(m_state))
        m_state = m_state == State::RuledRowHeld ? State::RuledRows : State::FixedRows;
    assert(StateHolds());
}

void TableReader::EndBlock()
{
    // The last row is followed by no row: whole only as its text shows it.
    SettleLastRow();
    CountHeld();
    m_header.reset();
    m_state = State::NoHeader;
    assert(StateHolds());
}

void TableReader::EndHeader()
{
    SettleLastRow();
    // What did not read under it is counted; the header's own lines held
    // again may still be the names and units of the next one.
    for (const Held& held : m_held)
        if (held.counts)
            CountUnread(held.number);
    std::erase_if(m_held, [](const Held& held) { return held.counts; });
    m_header.reset();
}

void TableReader::Hold(std::string_view text, std::size_t number, bool counts)
{
    m_held.push_back({std::string(text), number, counts});
    if (m_held.size() > 2) {
        if (m_held.front().counts)
            CountUnread(m_held.front().number);
        m_held.erase(m_held.begin());
    }
}

void TableReader::TakeLastRow()
{
    if (!m_lastRow.held)
        return;
    m_lastRow.held = false;
    ++m_tally.Rows;
    if (m_lastRow.star)
        Keep(m_lastRow.record);
}

void TableReader::DoubtLastRow()
{
    if (!m_lastRow.held)
        return;
    m_lastRow.held = false;
    CountUnread(m_lastRow.number);
}

void TableReader::SettleLastRow()
{
    if (m_lastRow.whole)
        TakeLastRow();
    else
        DoubtLastRow();
}

void TableReader::CountUnread(std::size_t number)
{
    // Held lines are counted after the line that told them none of a header.
    if (m_tally.Unread++ == 0 || number < m_tally.FirstUnreadLine)
        m_tally.FirstUnreadLine = number;
    // A header that cannot be read is told once a line stands under it.
    if (m_header && !m_header->problem.empty() && m_tally.HeaderProblem.empty()) {
        m_tally.HeaderProblem = m_header->problem;
        m_tally.HeaderProblemLine = m_headerLine;
    }
}

void TableReader::CountHeld()
{
    for (const Held& held : m_held)
        if (held.counts)
            CountUnread(held.number);
    m_held.clear();
}

void TableReader::Keep(const CatalogStarRecord& r)
{
    ++m_tally.StarLines;
    if (!(m_range.MagMin <= r.Mag1 && r.Mag1 <= m_range.MagMax))
        return;
    ++m_tally.Written;
    m_sink(r);
}

} // namespace downloader
