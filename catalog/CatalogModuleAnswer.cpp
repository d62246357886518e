/*
 * Converts a text answer with one star per line into a binary extract and returns the midpoint of
 * the stars' positions. ImportCatalogAnswer drives the work: ForEachCatalogAnswerLine reads the
 * file byte by byte and hands each line to a callback, which has CatalogAnswerRecord turn it into
 * numbers, writes the record and widens the extremes. The answer is removed only after the extract
 * has been committed.
 */
#include "catalog/CatalogModuleAnswer.h"

#include "catalog/TextCatalogues.h"
#include "platform/AtomicFile.h"
#include "platform/File.h"

#include <cmath>
#include <optional>

namespace catalog {

namespace {

constexpr std::size_t kMaxLineCharacters = 100000;
// The last column read is 103, so the stored part covers every field.
constexpr std::size_t kStoredCharacters = 150;
constexpr int kMaxLineEnds = 100;

bool IsLineEnd(unsigned char c)
{
    return c == '\r' || c == '\n';
}

// Columns first..last counted from 1.
double Columns(std::string_view line, int first, int last)
{
    return ColumnReal(line, first - 1, last - 1);
}

} // namespace

CatalogStarRecord CatalogAnswerRecord(std::string_view line)
{
    CatalogStarRecord r;
    const double hours = Columns(line, 1, 2), minutes = Columns(line, 4, 5), seconds = Columns(line, 7, 15);
    // 1 h 30 m 36 s gives (1 + 0.5 + 0.01) * 60 = 90.6 minutes of time.
    r.RaMinutes = (hours + minutes / 60.0 + seconds / 3600.0) * 60.0;
    const double degrees = Columns(line, 18, 19), arcmin = Columns(line, 21, 22), arcsec = Columns(line, 24, 31);
    r.DecArcmin = (std::fabs(degrees) + std::fabs(arcmin) / 60.0 + std::fabs(arcsec) / 3600.0) * 60.0;
    // The sign has its own column because degrees of 00 cannot carry it: '-' with 00 30 00 gives
    // -30 arcmin. The size test keeps a short line from being indexed past its end.
    if (line.size() >= 17 && line[16] == '-')
        r.DecArcmin = -r.DecArcmin;
    r.PmRa = Columns(line, 33, 41);
    r.PmDec = Columns(line, 43, 51);
    r.Mag1 = Columns(line, 53, 59);
    r.Mag2 = Columns(line, 61, 67);
    r.ErrRa = Columns(line, 69, 77);
    r.ErrDec = Columns(line, 80, 87);
    r.ErrPmRa = Columns(line, 90, 95);
    r.ErrPmDec = Columns(line, 98, 103);
    return r;
}

void ForEachCatalogAnswerLine(platform::File& answer, const std::function<void(std::string_view)>& take)
{
    std::optional<unsigned char> pending; // a byte read ahead that begins the next line
    std::string line;
    line.reserve(kStoredCharacters);
    for (;;) {
        unsigned char c = 0;
        if (pending) {
            c = *pending;
            pending.reset();
        } else if (!answer.ReadByte(c)) {
            return;
        }
        // A line is built afresh each time: a short line reads blanks, never
        // the columns of the line before.
        line.clear();
        std::size_t count = 0;
        bool atEnd = false;
        for (;;) {
            if (IsLineEnd(c)) {
                pending = c;
                break;
            }
            if (line.size() < kStoredCharacters)
                line.push_back(static_cast<char>(c));
            // Characters beyond the stored part still count here. At the limit the rest of the run
            // becomes a new line, with its columns counted from 1 again.
            if (++count == kMaxLineCharacters)
                break;
            if (!answer.ReadByte(c)) {
                atEnd = true;
                break;
            }
        }
        take(line);
        if (atEnd)
            return;
        // Swallows CR LF pairs and blank lines alike, so "A", CR, LF, CR, LF, "B" gives two lines.
        // The first other byte is kept in pending, or the next line would lose its first
        // character.
        for (int ends = 0; ends < kMaxLineEnds; ++ends) {
            if (!pending && !answer.ReadByte(c))
                return;
            if (pending) {
                c = *pending;
                pending.reset();
            }
            if (!IsLineEnd(c)) {
                pending = c;
                break;
            }
        }
    }
}

CatalogAnswerCentre ImportCatalogAnswer(const std::string& answerPath, const std::string& extractPath)
{
    // Each pair is symmetric about 0, so an answer without lines gives a centre of (0, 0).
    double raMax = -1e38, raMin = 1e38, decMax = -1e6, decMin = 1e6;
    {
        platform::File answer(answerPath, platform::File::Mode::Read);
        platform::AtomicFileWriter extract(extractPath);
        ForEachCatalogAnswerLine(answer, [&](std::string_view line) {
            const CatalogStarRecord r = CatalogAnswerRecord(line);
            WriteCatalogStarRecord(extract.Stream(), r);
            if (r.RaMinutes > raMax)
                raMax = r.RaMinutes;
            if (r.RaMinutes < raMin)
                raMin = r.RaMinutes;
            if (r.DecArcmin > decMax)
                decMax = r.DecArcmin;
            if (r.DecArcmin < decMin)
                decMin = r.DecArcmin;
        });
        // An exception before this point skips both the commit and the removal below, so the
        // answer is kept.
        extract.Commit();
    }
    // An answer that stays would be taken for the next request's.
    platform::RemoveFileIfPresent(answerPath);
    return {(raMax + raMin) / 2.0, (decMax + decMin) / 2.0};
}

} // namespace catalog
