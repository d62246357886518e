#pragma once
// Letter keys by their Latin letter, whatever keyboard layout is active: the
// program's key commands (A, Q, W, Y, ...) must work while the user types
// Russian. A Latin layout gives its own letter; a Cyrillic letter gives the
// Latin letter of the same key of the standard Russian layout; otherwise the
// key's position on a US keyboard decides where the window system tells it.
class QKeyEvent;

namespace platform::ui {

// Qt::Key_A .. Qt::Key_Z for a letter key, else the event's key().
int LatinKey(const QKeyEvent& event);

// The Latin letter key (Qt::Key_A .. Qt::Key_Z) of the Cyrillic letter c on
// the standard Russian layout; 0 when c is no such letter.
int LatinKeyOfCyrillic(char32_t c);

} // namespace platform::ui
