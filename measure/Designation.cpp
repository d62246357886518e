// Packing of typed designations and the remembered `desd.prp`.
#include "measure/Designation.h"

#include "astro/MpcDesignations.h"
#include "platform/AtomicFile.h"
#include "platform/CRuntime.h"
#include "platform/Cp1251.h"
#include "platform/File.h"
#include "platform/FileError.h"
#include "platform/Folders.h"

#include <iterator>

namespace measure {

namespace {

bool IsCometLetter(char c) { return c == 'C' || c == 'P' || c == 'D'; }
bool IsCapital(char c) { return c >= 'A' && c <= 'Z'; }

// The planets' and the Moon's beginnings with their codes, in the order they
// are tried (UTF-8; a later match replaces an earlier one).
struct BodyName {
    const char* beginnings[6];
    const char* code;
};
constexpr BodyName kBodies[] = {
    {{"Mer", "MER", "mer", "Мер", "МЕР", "мер"}, "   -1"},
    {{"Ven", "ven", "VEN", "ВЕН", "Вен", "вен"}, "   -2"},
    {{"Mar", "mar", "MAR", "Мар", "МАР", "мар"}, "   -4"},
    {{"Jup", "JUP", "jup", "Юпи", "ЮПИ", "юпи"}, "   -5"},
    {{"Sat", "SAT", "sat", "сат", "Сат", "САТ"}, "   -6"},
    {{"URA", "Ura", "ura", "ура", "Ура", "УРА"}, "   -7"},
    {{"NEP", "Nep", "nep", "Неп", "НЕП", "неп"}, "   -8"},
    {{"Plu", "PLU", "plu", "плу", "Плу", "ПЛУ"}, "   -9"},
    // The Moon keeps the code the stored labels carry.
    {{"Moo", "MOO", "moo", "Лун", "ЛУН", "лун"}, "  -11"},
};

// The provisional designation of w (CP1251 bytes) when it is one typed as
// year, half-month letter, optional second letter and count; comet is the
// letter that stood in front, '\0' for none. Empty when w is not one or its
// count cannot be packed.
std::string PackTypedProvisional(const std::string& w, int year, char comet)
{
    const char halfMonth = w[4];
    const bool second = IsCapital(w[5]);
    const int count = platform::CrtAtoi(w.c_str() + (second ? 6 : 5));
    const std::string packed = astro::PackProvisionalDesignation(year, halfMonth, second ? w[5] : '0', count);
    if (packed.empty() || comet == '\0')
        return packed;
    return comet + packed;
}

std::string BodyCode(const std::string& typed)
{
    std::string code;
    for (const BodyName& body : kBodies)
        for (const char* beginning : body.beginnings)
            if (typed.find(beginning) != std::string::npos)
                code = body.code;
    return code;
}

} // namespace

PackedDesignation PackDesignation(const std::string& typed)
{
    PackedDesignation result;
    // Positions and lengths count characters, as the field holds them.
    const std::string text = platform::Utf8ToCp1251(typed);
    if (text.empty())
        return result;

    if (IsCometLetter(text.back())) {
        int n = platform::CrtAtoi(text);
        if (n == 0)
            n = 4;
        result.text = platform::Format("%04d", n) + text.back();
        result.numbered = true;
        return result;
    }

    const char comet = IsCometLetter(text[0]) ? text[0] : '\0';
    const std::string w = comet != '\0' ? text.substr(1) : text;
    const int n = platform::CrtAtoi(w);

    if (n > 1920 && n < 2050 && w.size() >= 6 && w[4] >= 'A' && w[4] <= 'z' && (IsCapital(w[5]) || comet != '\0')) {
        // A count that two characters cannot hold packs to nothing.
        result.text = platform::Cp1251ToUtf8(PackTypedProvisional(w, n, comet));
        result.provisional = !result.text.empty();
        return result;
    }

    if (w.size() >= 7 && (w[0] == 'J' || w[0] == 'K')) {
        result.text = platform::Cp1251ToUtf8(w.substr(0, 7));
        result.provisional = true;
        return result;
    }

    if ((n > 0 && n < 100000 && w.size() <= 5) || (n >= 100000 && n < 620000 && w.size() == 6)) {
        result.text = astro::PackMinorPlanetNumber(n);
        result.numbered = true;
        return result;
    }

    // The whole typed text: a comet letter taken off in front would hide
    // "Plu" and "PLU".
    result.text = BodyCode(typed);
    result.numbered = !result.text.empty();
    return result;
}

std::string DesignationFilePath() { return platform::DataFolder() + kDesignationFileName; }

bool LoadDesignationFields(DesignationFields& fields)
{
    fields = DesignationFields{};
    try {
        platform::File file;
        if (!file.TryOpen(DesignationFilePath(), platform::File::Mode::Read))
            return false;
        char bytes[13];
        std::size_t got = file.Read(bytes, 12);
        if (got < 12)
            return false;
        if (IsCometLetter(bytes[5])) {
            if (file.Read(bytes + 12, 1) != 1)
                return false;
            ++got;
        }
        fields.number = platform::Cp1251ToUtf8(std::string(bytes, 5));
        fields.provisional = platform::Cp1251ToUtf8(std::string(bytes + 5, got - 5));
        return true;
    } catch (const platform::FileError&) {
        fields = DesignationFields{};
        return false;
    }
}

void PadDesignationFields(DesignationFields& fields)
{
    fields.number = astro::PadWithZeros(fields.number, 5);
    std::string provisional = platform::Utf8ToCp1251(fields.provisional);
    if (provisional.size() < 7)
        provisional.insert(0, 7 - provisional.size(), '0');
    if (IsCometLetter(provisional[0])) {
        if (provisional.size() < 8)
            provisional.append(8 - provisional.size(), '0');
        provisional.resize(8);
    } else {
        provisional.resize(7);
    }
    fields.provisional = platform::Cp1251ToUtf8(provisional);
}

void SaveDesignationFields(DesignationFields& fields)
{
    PadDesignationFields(fields);
    platform::ReplaceFileAtomically(DesignationFilePath(), platform::Utf8ToCp1251(fields.number)
                                                               + platform::Utf8ToCp1251(fields.provisional));
}

} // namespace measure
