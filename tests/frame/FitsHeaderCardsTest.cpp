// The card primitives of the FITS header text.
#include "frame/ImageFrame.h"

#include "FitsFixtures.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using fits_fixtures::Card;
using fits_fixtures::KeyCard;

// FindCard returns the byte offset of the card, a multiple of 80, or -1. The decoys come before
// the wanted card: DATE within a comment's text, the longer DATE-OBS, and a lower-case date, since
// case counts. DATE is therefore found at 320, the fifth card.
TEST(FitsHeaderCards, FindCardMatchesWholePaddedKeywordFromColumnOneOnly)
{
    const std::string h = Card("COMMENT DATE    = 'not here'") + KeyCard("DATE-OBS", "'2004-01-05'") +
                          KeyCard("RA---TAN", "1") + KeyCard("date", "'lower'") + KeyCard("DATE", "'2003-01-01'") +
                          KeyCard("DATE", "'second'");
    EXPECT_EQ(CImageFrame::FindCard(h, "DATE    "), 80 * 4);
    EXPECT_EQ(CImageFrame::FindCard(h, "DATE-OBS"), 80);
    EXPECT_EQ(CImageFrame::FindCard(h, "RA      "), -1);
    EXPECT_EQ(CImageFrame::FindCard(h, "date    "), 80 * 3);
    EXPECT_EQ(CImageFrame::FindCard(h, "NOSUCH  "), -1);
    std::string date = "preset";
    CImageFrame::ReadStringCard(h, "DATE    ", date);
    EXPECT_EQ(date, "2003-01-01"); // the first of two duplicates
}

TEST(FitsHeaderCards, ValuesByTheRunTimeRules)
{
    // A number is read up to the first character that cannot continue it, so a trailing comment
    // does no harm. The integer reader stops at the point of -1.5E+02 and gives -1, while the
    // double reader gives -150.
    const std::string h = KeyCard("BITPIX", "                  16 / bits per pixel") +
                          KeyCard("REAL", "12.7") + KeyCard("QUOTED", "'12'") + KeyCard("BLANK", "") +
                          KeyCard("EXP", "  -1.5E+02 / seconds") + KeyCard("OBSERVER", "'Ann Lee   ' / who") +
                          KeyCard("OPEN", "'no closing quote") + KeyCard("NOQUOTE", "plain text / c") +
                          KeyCard("DOUBLED", "'O''Neil' / x");
    struct IntCase { const char* key; int expected; } ints[] = {
        {"BITPIX  ", 16}, {"REAL    ", 12}, {"QUOTED  ", 0}, {"BLANK   ", 0}, {"EXP     ", -1}};
    for (const auto& c : ints) {
        // The preset 99 shows that a card which is present overwrites the variable even when its
        // text holds no number; the result is then 0.
        int v = 99;
        CImageFrame::ReadIntCard(h, c.key, v);
        EXPECT_EQ(v, c.expected) << c.key;
    }
    double d = 7;
    CImageFrame::ReadDoubleCard(h, "EXP     ", d);
    EXPECT_EQ(d, -150.0);
    CImageFrame::ReadDoubleCard(h, "QUOTED  ", d);
    EXPECT_EQ(d, 0.0);

    // Without a pair of quotes the whole value text, columns 10 to 79.
    auto whole = [](std::string v) { v.insert(0, " "); v.resize(70, ' '); return v; };
    // Text between quotes is taken as it stands: trailing blanks stay and a doubled quote is not
    // reduced to one.
    struct TextCase { const char* key; std::string expected; } texts[] = {
        {"BITPIX  ", whole("                  16 / bits per pixel")},
        {"OBSERVER", "Ann Lee   "},
        {"OPEN    ", whole("'no closing quote")},
        {"NOQUOTE ", whole("plain text / c")},
        {"DOUBLED ", "O''Neil"},
    };
    for (const auto& c : texts) {
        std::string v;
        CImageFrame::ReadStringCard(h, c.key, v);
        EXPECT_EQ(v, c.expected) << c.key;
    }
}

TEST(FitsHeaderCards, ValueTextEndsAtColumn79)
{
    // Column 80 is never part of the value: a digit there is not read.
    std::string card = KeyCard("WIDE", "");
    // Indexes count from 0, so these are columns 79 and 80; reading both would give 57.
    card[78] = '5';
    card[79] = '7';
    int v = 0;
    CImageFrame::ReadIntCard(card, "WIDE    ", v);
    EXPECT_EQ(v, 5);
}

TEST(FitsHeaderCards, MissingCardLeavesThePresetAndPartialCardIsIgnored)
{
    // The tail would read as 2 if it were taken for a card, so the untouched presets show that it
    // was skipped.
    const std::string h = KeyCard("A", "1") + std::string("B       = 2"); // 11 characters: not a card
    int i = 0;
    double d = -1;
    std::string s = "keep";
    CImageFrame::ReadIntCard(h, "B       ", i);
    CImageFrame::ReadDoubleCard(h, "B       ", d);
    CImageFrame::ReadStringCard(h, "B       ", s);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(d, -1);
    EXPECT_EQ(s, "keep");
    EXPECT_EQ(CImageFrame::FindCard(h, "B       "), -1);
    // The three letters alone do not make an end card; it takes all 80 characters.
    EXPECT_FALSE(CImageFrame::HasEndCard(KeyCard("A", "1") + "END"));
}

TEST(FitsHeaderCards, EndCardNeedsTheWholeKeywordField)
{
    // A keyword that merely begins with END is no end of the header.
    EXPECT_FALSE(CImageFrame::HasEndCard(KeyCard("ENDTIME", "'21:00:00'") + KeyCard("ENDING", "1")));
    // Here Card pads END with blanks, which fills the keyword field and completes the card.
    EXPECT_TRUE(CImageFrame::HasEndCard(KeyCard("ENDTIME", "'21:00:00'") + Card("END")));
    EXPECT_FALSE(CImageFrame::HasEndCard(Card("COMMENT END")));
}

} // namespace
