#pragma once
// The catalogue service's tables as it writes them, for the tests: a
// fixed-width table under its names, units and rule of dashes, each column
// as wide as its widest text, and the '|' lists under their names, units and
// dashes; with the columns each query asks for and a row of values for each.
#include <cstddef>
#include <string>
#include <vector>

namespace downloader_test {

struct TableColumn {
    std::string name, unit;
};
using TableRow = std::vector<std::string>;

// The characters a text shows: a tag none, an entity one, a UTF-8
// character one.
inline std::size_t ShownLength(const std::string& text)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '<') {
            const std::size_t end = text.find('>', i);
            i = end == std::string::npos ? text.size() : end;
        } else if (c == '&' && text.find(';', i) != std::string::npos && text.find(';', i) - i <= 10) {
            i = text.find(';', i);
            ++n;
        } else if ((c & 0xC0) != 0x80) {
            ++n;
        }
    }
    return n;
}

// How a fixed-width table is set: the text between its columns (rowGap in
// its rows, gap in its header), its cells aligned left or right, and what
// follows each row.
struct TableSetting {
    std::string gap = " ";
    std::string rowGap = " ";
    bool left = false;
    std::string rowEnd = "";
};

// What the USNO-B1.0 page writes after each row, as the fixture does: a
// comment that makes the row longer than 195 bytes.
inline const std::string kUsnoRowEnd = "    <!-- " + std::string(100, 'x') + " -->";
inline TableSetting UsnoSetting(TableSetting setting = {})
{
    setting.rowEnd = kUsnoRowEnd;
    return setting;
}

// The lines of a fixed-width table: names, units, the rule, the rows.
inline std::vector<std::string> FixedTable(const std::vector<TableColumn>& columns, const std::vector<TableRow>& rows,
                                           const TableSetting& setting = {})
{
    std::vector<std::size_t> widths;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        std::size_t w = std::max(ShownLength(columns[i].name), ShownLength(columns[i].unit));
        for (const TableRow& row : rows)
            if (i < row.size())
                w = std::max(w, ShownLength(row[i]));
        widths.push_back(w);
    }
    const auto line = [&](const std::vector<std::string>& cells, const std::string& gap) {
        std::string out;
        for (std::size_t i = 0; i < cells.size() && i < widths.size(); ++i) {
            const std::string pad(widths[i] - std::min(widths[i], ShownLength(cells[i])), ' ');
            out += (i ? gap : "") + (setting.left ? cells[i] + pad : pad + cells[i]);
        }
        return out;
    };
    std::vector<std::string> names, units, rule;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        names.push_back(columns[i].name);
        units.push_back(columns[i].unit);
        rule.emplace_back(widths[i], '-');
    }
    std::vector<std::string> out = {line(names, setting.gap), line(units, setting.gap), line(rule, setting.gap)};
    for (const TableRow& row : rows)
        out.push_back(line(row, setting.rowGap) + setting.rowEnd);
    return out;
}

// A page with its star count and one <PRE> block of the lines.
inline std::string TablePage(const std::vector<std::string>& lines, int count = 1)
{
    std::string page = "<HTML><BODY>\n<EM>" + std::to_string(count) + "</EM> stars found\n<PRE>\n";
    for (const std::string& l : lines)
        page += l + "\n";
    return page + "</PRE>\n</BODY></HTML>\n";
}

// The columns of the pages of Tycho-2, UCAC2 and USNO-B1.0, and a row of
// each; the position is that of Sirius.
inline const std::vector<TableColumn>& Tycho2Columns()
{
    static const std::vector<TableColumn> columns = {
        {"_r", "arcmin"},  {"_RAJ2000", "\"h:m:s\""}, {"_DEJ2000", "\"d:m:s\""}, {"RAmdeg", "deg"},
        {"DEmdeg", "deg"}, {"pmRA", "mas/yr"},        {"pmDE", "mas/yr"},        {"e_RAmdeg", "mas"},
        {"e_DEmdeg", "mas"}, {"e_pmRA", "mas/yr"},    {"e_pmDE", "mas/yr"},      {"BTmag", "mag"},
        {"VTmag", "mag"}};
    return columns;
}
inline TableRow Tycho2Row()
{
    return {"0.5", "06 45 09.25", "-16 42 58.0", "101.288541", "-16.713143", "1", "2", "10", "12", "1.5", "1.75",
            "9.0", "8.5"};
}
inline const std::vector<TableColumn>& Ucac2Columns()
{
    static const std::vector<TableColumn> columns = {
        {"_r", "arcmin"}, {"_RAJ2000", "\"h:m:s\""}, {"_DEJ2000", "\"d:m:s\""}, {"2UCAC", ""},
        {"No", ""},       {"Nc", ""},                {"cf", ""},                {"ePos", "mas"},
        {"RA(ICRS)", "deg"}, {"e_RAdeg", "mas"},     {"DE(ICRS)", "deg"},       {"e_DEdeg", "mas"},
        {"EpRA", "yr"},   {"UCmag", "mag"},          {"EpDE", "yr"},            {"q_pmRA", ""},
        {"q_pmDE", ""},   {"2Mkey", ""},             {"Jmag", "mag"},           {"pmRA", "mas/yr"},
        {"e_pmRA", "mas/yr"}, {"pmDE", "mas/yr"},    {"e_pmDE", "mas/yr"}};
    return columns;
}
inline TableRow Ucac2Row()
{
    return {"0.5", "06 45 09.25", "-16 42 58.0", "2000001", "1", "2", "3", "4", "101.288541", "11", "-16.713143",
            "13", "5", "8.5", "6", "7", "8", "9", "10", "-546.01", "1.5", "-1223.07", "1.75"};
}
inline const std::vector<TableColumn>& UsnoColumns()
{
    static const std::vector<TableColumn> columns = {
        {"_r", "arcmin"},   {"_RAJ2000", "\"h:m:s\""}, {"_DEJ2000", "\"d:m:s\""}, {"e_RAdeg", "mas"},
        {"e_DEdeg", "mas"}, {"pmRA", "mas/yr"},        {"pmDE", "mas/yr"},        {"B1mag", "mag"},
        {"R1mag", "mag"},   {"B2mag", "mag"},          {"R2mag", "mag"}};
    return columns;
}
inline TableRow UsnoRow(const std::string& dec, const std::string& b1, const std::string& r1, const std::string& b2,
                        const std::string& r2)
{
    return {"0.123", "06 45 09.25", dec, "10", "12", "-3", "-7", b1, r1, b2, r2};
}

// The page of one catalogue ('2', '3' or '4') with the rows given; the
// USNO-B1.0 rows end as the service ends them.
inline std::string CataloguePage(char code, const std::vector<TableRow>& rows, const TableSetting& setting = {})
{
    const auto& columns = code == '2' ? Tycho2Columns() : code == '4' ? Ucac2Columns() : UsnoColumns();
    return TablePage(FixedTable(columns, rows, code == '3' ? UsnoSetting(setting) : setting),
                     static_cast<int>(rows.size()));
}

// The names, units and dashes lines of a '|' list of code '5' to '9'.
inline std::string ListHeader(char code)
{
    switch (code) {
    case '5':
        return "_r|RAJ2000|e_RAJ2000|DEJ2000|e_DEJ2000|f.mag|a.mag|pmRA|e_pmRA|pmDE|e_pmDE\n"
               "arcmin|deg|mas|deg|mas|mag|mag|mas/yr|mas/yr|mas/yr|mas/yr\n"
               "------|-|-|-|-|-|-|-|-|-|-\n";
    case '6':
        return "_r|RAJ2000|e_RAJ2000|DEJ2000|e_DEJ2000|f.mag|a.mag|pmRA|pmDE\n"
               "arcmin|deg|mas|deg|mas|mag|mag|mas/yr|mas/yr\n"
               "------|-|-|-|-|-|-|-|-\n";
    case '7':
        return "_r|RAgaia|e_RAgaia|DEgaia|e_DEgaia|Gmag|f.mag|pmRA|pmDE\n"
               "arcmin|deg|mas|deg|mas|mag|mag|mas/yr|mas/yr\n"
               "------|-|-|-|-|-|-|-|-\n";
    case '8':
        return "_r|_RAJ2000|_DEJ2000|RA_ICRS|e_RA_ICRS|DE_ICRS|e_DE_ICRS|e_Plx|<Gmag>|Plx|pmRA|pmDE\n"
               "arcmin|deg|deg|deg|mas|deg|mas|mas|mag|mas|mas/yr|mas/yr\n"
               "------|-|-|-|-|-|-|-|-|-|-|-\n";
    default:
        return "_r|_RAJ2000|_DEJ2000|RA_ICRS|e_RA_ICRS|DE_ICRS|e_DE_ICRS|e_Plx|Gmag|e_Gmag|RV|e_RV|Teff|Plx|pmRA|pmDE\n"
               "arcmin|deg|deg|deg|mas|deg|mas|mas|mag|mag|km/s|km/s|K|mas|mas/yr|mas/yr\n"
               "------|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-\n";
    }
}

} // namespace downloader_test
