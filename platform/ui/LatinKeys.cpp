/*
 * Finds the Latin letter key behind a key press by trying the key code, the Cyrillic table, the
 * event's text and finally the X11 key position. The helpers return 0 for "no match", which lets
 * LatinKey go on to the next source.
 */
#include "platform/ui/LatinKeys.h"

#include <QGuiApplication>
#include <QKeyEvent>

namespace platform::ui {

namespace {

// The Russian layout, lower case, on the keys of the US one.
struct CyrillicKey {
    char32_t lower;
    char latin;
};
constexpr CyrillicKey kRussian[] = {
    {U'й', 'Q'}, {U'ц', 'W'}, {U'у', 'E'}, {U'к', 'R'}, {U'е', 'T'}, {U'н', 'Y'}, {U'г', 'U'},
    {U'ш', 'I'}, {U'щ', 'O'}, {U'з', 'P'}, {U'ф', 'A'}, {U'ы', 'S'}, {U'в', 'D'}, {U'а', 'F'},
    {U'п', 'G'}, {U'р', 'H'}, {U'о', 'J'}, {U'л', 'K'}, {U'д', 'L'}, {U'я', 'Z'}, {U'ч', 'X'},
    {U'с', 'C'}, {U'м', 'V'}, {U'и', 'B'}, {U'т', 'N'}, {U'ь', 'M'},
};

// X11 key codes (evdev + 8) of the letter keys of a US keyboard.
int LatinKeyOfX11KeyCode(quint32 code)
{
    static constexpr char kRowQ[] = "QWERTYUIOP";  // 24..33
    static constexpr char kRowA[] = "ASDFGHJKL";   // 38..46
    static constexpr char kRowZ[] = "ZXCVBNM";     // 52..58
    // Each range is as long as its row, so the index stays inside the letters: code 40 is
    // kRowA[2], 'D'.
    if (code >= 24 && code <= 33)
        return Qt::Key_A + (kRowQ[code - 24] - 'A');
    if (code >= 38 && code <= 46)
        return Qt::Key_A + (kRowA[code - 38] - 'A');
    if (code >= 52 && code <= 58)
        return Qt::Key_A + (kRowZ[code - 52] - 'A');
    return 0;
}

} // namespace

int LatinKeyOfCyrillic(char32_t c)
{
    // Upper-case Cyrillic А..Я are 0x410..0x42F, lower case 0x430..0x44F.
    if (c >= 0x410 && c <= 0x42F)
        c += 0x20;
    // Ф (0x424) was lowered to 0x444 and is found as 'A'. Cyrillic letters that sit on punctuation
    // keys of the US layout are not in the table and give 0.
    for (const auto& k : kRussian)
        if (k.lower == c)
            return Qt::Key_A + (k.latin - 'A');
    return 0;
}

int LatinKey(const QKeyEvent& event)
{
    const int key = event.key();
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return key;
    if (int latin = LatinKeyOfCyrillic(static_cast<char32_t>(key)))
        return latin;
    const QString text = event.text();
    if (text.size() == 1)
        if (int latin = LatinKeyOfCyrillic(text.at(0).unicode()))
            return latin;
    // Only under X11 is the scan code numbered as the helper expects. Digits and function keys lie
    // outside its ranges and keep their own key code.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        if (int latin = LatinKeyOfX11KeyCode(event.nativeScanCode()))
            return latin;
    return key;
}

} // namespace platform::ui
