/*
 * Keeps one number, the checker's limiting magnitude, in a small DataFolder file between runs.
 * Loading changes the caller's preset only after a complete read, and saving swaps the file whole
 * and reports a failure as false.
 */
#include "ephem/MinorPlanetChecker.h"

#include "platform/AtomicFile.h"
#include "platform/ByteOrder.h"
#include "platform/File.h"
#include "platform/Folders.h"

#include <exception>
#include <string>

void ephem::LoadCheckerLimit(double& limit)
{
    platform::File file;
    if (!file.TryOpen(platform::DataFolder() + "mmagi.bin", platform::File::Mode::Read))
        return;
    // A file cut short keeps the preset.
    double value = 0;
    if (platform::ReadLE<double>(file, value))
        limit = value;
}

bool ephem::SaveCheckerLimit(double limit)
{
    std::string bytes;
    platform::AppendLE<double>(bytes, limit);
    try {
        platform::ReplaceFileAtomically(platform::DataFolder() + "mmagi.bin", bytes);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}
