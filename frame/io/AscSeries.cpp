// The reader of the multi-frame ".asc" position files.
#include "frame/io/AscSeries.h"

#include "astro/TextNumbers.h"
#include "platform/File.h"

namespace frame {

int ReadAscSeries(const std::string& path, AscSeries& series)
{
    platform::File file(path, platform::File::Mode::Read);
    int frames = 0, first = 0, second = 0, samples = 0;
    astro::ReadInt(file, frames);
    astro::ReadInt(file, first);
    astro::ReadInt(file, second);
    astro::ReadIntEndLine(file, samples);
    if (frames <= 0 || first < 0 || second < 0 || (first == 0 && second == 0) || samples <= 0)
        return -1;
    double d[6] = {};
    for (int i = 0; i < 5; ++i)
        astro::ReadReal(file, d[i]);
    astro::ReadRealEndLine(file, d[5]);
    // Every position line holds four numbers, so at least "0 0 0 0\n".
    // The counts are checked one factor at a time against what the file can
    // hold, so their product never overflows.
    const long long objects = static_cast<long long>(first) + second;
    const long long most = (file.Length() - file.Position()) / 8;
    if (objects > most || frames > most / objects || samples > most / (objects * frames))
        return -1;
    const long long lines = objects * frames * samples;
    series.frames = frames;
    series.firstGroup = first;
    series.secondGroup = second;
    series.samples = samples;
    series.day = d[0];
    series.month = d[1];
    series.year = d[2];
    series.hour = d[3];
    series.minute = d[4];
    series.second = d[5];
    series.x.assign(static_cast<std::size_t>(lines), 0.0);
    series.y.assign(static_cast<std::size_t>(lines), 0.0);
    for (long long n = 0; n < lines; ++n) {
        if (!astro::HasMoreText(file))
            return -1;
        double skip1 = 0, skip2 = 0;
        astro::ReadRealsLine4(file, skip1, skip2, series.x[static_cast<std::size_t>(n)],
                              series.y[static_cast<std::size_t>(n)]);
    }
    return 0;
}

} // namespace frame
