/*
 * Turns a requested face, height, width and weight into a QFont, and text bytes into the string to
 * draw with it. The constructor resolves the face through SubstituteFace, then sets weight, pixel
 * size and stretch in that order, because the later steps measure what the earlier ones produced.
 * A font asked for as "Symbol" becomes an ordinary Unicode face plus a flag, and ToDisplayText
 * then maps each byte through SymbolToUnicode.
 */
#include "platform/ui/Fonts.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace platform::ui {

namespace {

// The Symbol font's encoding from 0x20 to 0xFF (0 where it has no character).
constexpr char16_t kSymbolHigh[0x100 - 0xA0] = {
    // 0xA0
    0x20AC, 0x03D2, 0x2032, 0x2264, 0x2044, 0x221E, 0x0192, 0x2663,
    0x2666, 0x2665, 0x2660, 0x2194, 0x2190, 0x2191, 0x2192, 0x2193,
    // 0xB0
    0x00B0, 0x00B1, 0x2033, 0x2265, 0x00D7, 0x221D, 0x2202, 0x2022,
    0x00F7, 0x2260, 0x2261, 0x2248, 0x2026, 0x23D0, 0x23AF, 0x21B5,
    // 0xC0
    0x2135, 0x2111, 0x211C, 0x2118, 0x2297, 0x2295, 0x2205, 0x2229,
    0x222A, 0x2283, 0x2287, 0x2284, 0x2282, 0x2286, 0x2208, 0x2209,
    // 0xD0
    0x2220, 0x2207, 0x00AE, 0x00A9, 0x2122, 0x220F, 0x221A, 0x22C5,
    0x00AC, 0x2227, 0x2228, 0x21D4, 0x21D0, 0x21D1, 0x21D2, 0x21D3,
    // 0xE0
    0x25CA, 0x2329, 0x00AE, 0x00A9, 0x2122, 0x2211, 0x239B, 0x239C,
    0x239D, 0x23A1, 0x23A2, 0x23A3, 0x23A7, 0x23A8, 0x23A9, 0x23AA,
    // 0xF0
    0,      0x232A, 0x222B, 0x2320, 0x23AE, 0x2321, 0x239E, 0x239F,
    0x23A0, 0x23A4, 0x23A5, 0x23A6, 0x23AB, 0x23AC, 0x23AD, 0,
};

// Upper-case Latin letter to Greek, 'A' to 'Z', as the Symbol font places them.
constexpr char16_t kSymbolUpper[26] = {
    0x0391, 0x0392, 0x03A7, 0x0394, 0x0395, 0x03A6, 0x0393, 0x0397, 0x0399, 0x03D1, 0x039A, 0x039B, 0x039C,
    0x039D, 0x039F, 0x03A0, 0x0398, 0x03A1, 0x03A3, 0x03A4, 0x03A5, 0x03C2, 0x03A9, 0x039E, 0x03A8, 0x0396,
};
// Indexed by the Latin letter's offset, so the order follows 'a' to 'z' and not the Greek
// alphabet: 'c' has offset 2 and gives 0x03C7.
constexpr char16_t kSymbolLower[26] = {
    0x03B1, 0x03B2, 0x03C7, 0x03B4, 0x03B5, 0x03C6, 0x03B3, 0x03B7, 0x03B9, 0x03D5, 0x03BA, 0x03BB, 0x03BC,
    0x03BD, 0x03BF, 0x03C0, 0x03B8, 0x03C1, 0x03C3, 0x03C4, 0x03C5, 0x03D6, 0x03C9, 0x03BE, 0x03C8, 0x03B6,
};

bool SameFace(const std::string& a, const char* b)
{
    return QString::fromStdString(a).compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

QString FirstInstalled(std::initializer_list<const char*> candidates)
{
    const QStringList families = QFontDatabase::families();
    // The order of the candidates is the order of preference; a null string tells the caller that
    // none is installed.
    for (const char* c : candidates)
        if (families.contains(QLatin1String(c), Qt::CaseInsensitive))
            return QLatin1String(c);
    return QString();
}

QString SansSerifFace()
{
    // Looked up once, at the first call, and kept for the program's life. QFontDatabase needs the
    // application object, so no Font may be made before it exists.
    static const QString face = [] {
        QString f = FirstInstalled({"Microsoft Sans Serif", "Liberation Sans", "Arial", "Nimbus Sans",
                                    "DejaVu Sans", "Noto Sans"});
        return f.isEmpty() ? QFont().defaultFamily() : f;
    }();
    return face;
}

QString GreekFace()
{
    // Symbol text is drawn as Unicode Greek, so any face with Greek letters
    // will do; the Symbol-encoded faces of the system would misplace them.
    static const QString face = [] {
        QString f = FirstInstalled({"DejaVu Sans", "Liberation Sans", "Noto Sans", "FreeSans"});
        return f.isEmpty() ? SansSerifFace() : f;
    }();
    return face;
}

} // namespace

char16_t SymbolToUnicode(unsigned char byte)
{
    if (byte >= 'A' && byte <= 'Z')
        return kSymbolUpper[byte - 'A'];
    if (byte >= 'a' && byte <= 'z')
        return kSymbolLower[byte - 'a'];
    switch (byte) {
    case 0x22: return 0x2200;
    case 0x24: return 0x2203;
    case 0x27: return 0x220B;
    case 0x2A: return 0x2217;
    case 0x2D: return 0x2212;
    case 0x40: return 0x2245;
    case 0x5C: return 0x2234;
    case 0x5E: return 0x22A5;
    case 0x60: return 0x203E;
    case 0x7E: return 0x223C;
    default: break;
    }
    // The letters and the exceptions above are already handled; what is left of this range keeps
    // its ASCII value, digits for example.
    if (byte >= 0x20 && byte < 0x7F)
        return byte;
    // 0xAE has index 14 and gives 0x2192. A 0 in the table becomes the replacement character, as
    // do control bytes and 0x7F to 0x9F below.
    if (byte >= 0xA0) {
        const char16_t c = kSymbolHigh[byte - 0xA0];
        return c ? c : char16_t(0xFFFD);
    }
    return 0xFFFD;
}

QString SubstituteFace(const std::string& face)
{
    // These names go straight to the substitute, without a look at whether the system has them.
    if (face.empty() || SameFace(face, "MS Sans Serif") || SameFace(face, "MS Shell Dlg"))
        return SansSerifFace();
    if (SameFace(face, "Symbol"))
        return GreekFace();
    const QString wanted = QString::fromStdString(face);
    if (QFontDatabase::families().contains(wanted, Qt::CaseInsensitive))
        return wanted;
    return SansSerifFace();
}

Font::Font() : Font(0, 0, 400, "MS Sans Serif") {}

Font::Font(int height, int width, int weight, const std::string& face)
    : m_symbol(SameFace(face, "Symbol"))
{
    m_font = QFont(SubstituteFace(face));
    // Zero and negative weights become 400 before the clamp; 50 would become 100 and 1000 would
    // become 900.
    m_font.setWeight(static_cast<QFont::Weight>(std::clamp(weight > 0 ? weight : 400, 100, 900)));
    m_font.setStyleStrategy(QFont::PreferMatch);

    const int size = height == 0 ? 13 : std::abs(height);
    m_font.setPixelSize(size);
    if (height > 0) {
        // A positive height is the whole cell, ascent and descent together.
        const double cell = QFontMetricsF(m_font).height();
        // The cell grows about in proportion to the pixel size, so one division corrects it: size
        // 16 with a measured cell of 20 gives 256 / 20 = 12.8, hence 13 pixels.
        if (cell > size)
            m_font.setPixelSize(std::max(1, static_cast<int>(std::lround(size * size / cell))));
    }
    if (width > 0) {
        // Measured after the final pixel size is set, since the average width depends on it. A
        // wanted width of 6 against an average of 8 gives a stretch of 75 percent.
        const double average = QFontMetricsF(m_font).averageCharWidth();
        if (average > 0)
            m_font.setStretch(std::clamp(static_cast<int>(std::lround(100.0 * width / average)), 1, 4000));
    }
}

QString Font::ToDisplayText(const std::string& text) const
{
    if (!m_symbol)
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    QString out;
    out.reserve(static_cast<qsizetype>(text.size()));
    // The unsigned type keeps bytes from 0x80 up positive. Each byte gives exactly one character.
    for (unsigned char c : text)
        out.append(QChar(SymbolToUnicode(c)));
    return out;
}

} // namespace platform::ui
