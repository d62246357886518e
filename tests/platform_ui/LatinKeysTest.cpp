/*
 * Feeds key events from a table through LatinKey and checks that Cyrillic letters give the Latin
 * key at the same place on the keyboard, while keys that are not letters come back unchanged.
 */
#include "platform/ui/LatinKeys.h"

#include <gtest/gtest.h>

#include <QKeyEvent>

using namespace platform::ui;

TEST(LatinKeys, LettersAreKnownByTheirLatinKeyInAnyLayout)
{
    // Key and text go into the event together. With key 0 the text "ы" alone must lead to Key_S.
    struct Case {
        int key;
        const char* text;
        int expected;
    } cases[] = {
        {Qt::Key_A, "a", Qt::Key_A},
        {Qt::Key_Y, "Y", Qt::Key_Y},
        {0x0424, "ф", Qt::Key_A},  // Russian layout, the A key
        {0x0419, "й", Qt::Key_Q},
        {0x0426, "Ц", Qt::Key_W},  // shifted
        {0x041D, "н", Qt::Key_Y},
        {0x042F, "я", Qt::Key_Z},
        {0x042C, "ь", Qt::Key_M},
        {0, "ы", Qt::Key_S},  // no key code, only the text
        {0x0416, "ж", 0x0416},  // on the ';' key: not a letter key
        {Qt::Key_Left, "", Qt::Key_Left},
        {Qt::Key_5, "5", Qt::Key_5},
        {Qt::Key_F1, "", Qt::Key_F1},
    };
    for (const auto& c : cases) {
        QKeyEvent event(QEvent::KeyPress, c.key, Qt::NoModifier, QString::fromUtf8(c.text));
        EXPECT_EQ(LatinKey(event), c.expected) << "key 0x" << std::hex << c.key << " text " << c.text;
    }
}
