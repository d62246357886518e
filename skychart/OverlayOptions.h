#pragma once
// What the sky-chart overlay shows (six switches kept in "dlgsozv.bin" in the
// DataFolder), the description of the last clicked object and its link. The
// options window (skychart/dialogs) shows and edits these.
#include <string>

namespace skychart {

struct OverlayOptions {
    int m_bFigures = 1, m_bBoundaries = 0, m_bDesignations = 0, m_bNebulae = 1, m_bLinks = 0, m_bNames = 1;
    std::string m_strInfo; // the last clicked object's description
    std::string m_strLink; // its link; empty: none (the link button disabled)

    // Reads the six bytes of dlgsozv.bin (0 = off, anything else = on). A
    // missing file gives 1, 0, 0, 1, 0, 1, written at once; a short file
    // keeps the defaults of the bytes it lacks. Throws platform::FileError
    // when the file cannot be written.
    void LoadOptions();
    // Writes the six switches as bytes 0/1 (atomically).
    void SaveOptions() const;
    // Writes "ref.url" ("[InternetShortcut]\r\nURL=" + link) and hands the
    // link to the desktop's opener (no shell). Only http and https links are
    // opened. False when there is no link or it was not opened.
    bool OpenLink() const;
};

} // namespace skychart
