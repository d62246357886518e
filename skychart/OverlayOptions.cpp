/*
 * Keeps the overlay switches in a small file and opens the link of the last described object.
 * Loading and saving both go through Switches, which ties each byte position to one switch.
 */
#include "skychart/OverlayOptions.h"

#include "platform/AtomicFile.h"
#include "platform/File.h"
#include "platform/Folders.h"
#include "platform/Processes.h"

namespace skychart {

namespace {

// The order of this table is the file format: moving an entry changes the meaning of files already
// written. k must be 0 to 5.
int* Switches(OverlayOptions& o, int k)
{
    int* s[6] = {&o.m_bFigures, &o.m_bBoundaries, &o.m_bDesignations, &o.m_bNebulae, &o.m_bLinks, &o.m_bNames};
    return s[k];
}

} // namespace

void OverlayOptions::LoadOptions()
{
    const std::string path = platform::DataFolder() + "dlgsozv.bin";
    platform::File file;
    if (!file.TryOpen(path, platform::File::Mode::Read)) {
        *this = OverlayOptions{};
        SaveOptions();
        return;
    }
    unsigned char bytes[6];
    const std::size_t n = file.Read(bytes, sizeof bytes);
    // Only the bytes read are applied; the other switches keep the values they had before the
    // call.
    for (std::size_t k = 0; k < n; ++k)
        *Switches(*this, static_cast<int>(k)) = bytes[k] != 0 ? 1 : 0;
}

void OverlayOptions::SaveOptions() const
{
    std::string bytes;
    // Switches needs a non-const object, hence the copy.
    OverlayOptions copy = *this;
    for (int k = 0; k < 6; ++k)
        bytes.push_back(*Switches(copy, k) ? 1 : 0);
    platform::ReplaceFileAtomically(platform::DataFolder() + "dlgsozv.bin", bytes);
}

bool OverlayOptions::OpenLink() const
{
    if (m_strLink.empty())
        return false;
    platform::ReplaceFileAtomically(platform::DataFolder() + "ref.url",
                                    "[InternetShortcut]\r\nURL=" + m_strLink);
    // A link comes from a data file: only web addresses go to the opener.
    if (m_strLink.rfind("http://", 0) != 0 && m_strLink.rfind("https://", 0) != 0)
        return false;
    return platform::OpenWithDesktop(m_strLink, platform::DataFolder());
}

} // namespace skychart
