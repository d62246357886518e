/*
 * Converts minor-planet positions to and from their packed byte form; packing and unpacking rely
 * on the same field order, so a change to one needs the other changed too.
 */
#include "frame/analysis/MinorPlanetRecords.h"

#include "platform/ByteOrder.h"

#include <algorithm>

namespace frame {

std::array<char, kMinorPlanetLabelSize> MinorPlanetLabel(std::string_view text)
{
    std::array<char, kMinorPlanetLabelSize> label;
    // The array starts uninitialised, so the fill must precede the copy: a 30-character text then
    // ends in four blanks.
    label.fill(' ');
    std::copy_n(text.begin(), std::min(text.size(), label.size()), label.begin());
    return label;
}

std::string PackMinorPlanetRecord(const MinorPlanetPositionRecord& record)
{
    std::string out;
    out.reserve(kMinorPlanetRecordSize);
    // Five doubles take 40 bytes, which is where the label starts when read back.
    for (const double v : {record.mjd, record.ra, record.dec, record.motion, record.positionAngle})
        platform::AppendLE<double>(out, v);
    out.append(record.label.data(), record.label.size());
    return out;
}

MinorPlanetPositionRecord UnpackMinorPlanetRecord(const void* data)
{
    const auto* p = static_cast<const char*>(data);
    MinorPlanetPositionRecord r;
    r.mjd = platform::ReadLE<double>(p);
    r.ra = platform::ReadLE<double>(p + 8);
    r.dec = platform::ReadLE<double>(p + 16);
    r.motion = platform::ReadLE<double>(p + 24);
    r.positionAngle = platform::ReadLE<double>(p + 32);
    std::copy_n(p + 40, kMinorPlanetLabelSize, r.label.begin());
    return r;
}

std::vector<MinorPlanetPositionRecord> UnpackMinorPlanetRecords(std::string_view bytes)
{
    std::vector<MinorPlanetPositionRecord> out;
    out.reserve(bytes.size() / kMinorPlanetRecordSize);
    // Testing each record's end keeps reads inside bytes: 150 bytes give records at 0 and 74, and
    // 148 + 74 stops the loop.
    for (std::size_t at = 0; at + kMinorPlanetRecordSize <= bytes.size(); at += kMinorPlanetRecordSize)
        out.push_back(UnpackMinorPlanetRecord(bytes.data() + at));
    return out;
}

} // namespace frame
