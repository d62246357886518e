#pragma once
// Fonts as the drawing code asks for them: face, height, average width and
// weight in pixels. Faces this system does not have are replaced by a near
// one ("MS Sans Serif" by a plain sans-serif face); text drawn in the
// "Symbol" face is given in that face's one-byte encoding (Latin letters for
// Greek ones, 0xAE for the right arrow, ...) and is mapped to Unicode.
#include <QFont>

#include <string>

namespace platform::ui {

class Font {
public:
    // height > 0: cell height (ascent + descent) in pixels; height < 0: the
    // character height (em size) is -height; 0: a default of 13 pixels.
    // width > 0: average character width in pixels (0: the face's own).
    // weight: 100 to 900, 400 normal and 700 bold; 0 counts as 400.
    Font(int height, int width, int weight, const std::string& face);
    // The default font of the drawing code (a 13-pixel sans-serif).
    Font();

    const QFont& QtFont() const { return m_font; }
    // Whether text in this font is in the Symbol encoding.
    bool IsSymbol() const { return m_symbol; }
    // The text to draw for bytes given to TextOut in this font: UTF-8 for
    // ordinary faces, the Symbol encoding mapped to Unicode for "Symbol".
    QString ToDisplayText(const std::string& text) const;

private:
    QFont m_font;
    bool m_symbol = false;
};

// The face used on this system for face (the face itself when it is
// installed, a substitute otherwise).
QString SubstituteFace(const std::string& face);

// The Unicode character of byte in the Symbol font's encoding.
char16_t SymbolToUnicode(unsigned char byte);

} // namespace platform::ui
