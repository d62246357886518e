// Fingerprint of the field identification: runs a fixed set of
// identifications (synthetic fields at several sizes and scale offsets, with
// and without the scale search and the orientation window, dated frames with
// proper motion, spots that are no field, and the two real frames of the
// test data) and prints, per case and for all of them, a 64-bit FNV-1a hash
// of every number the identification leaves: the trial outcome, the frame's
// plate constants, marks, pointing and bounds, the settings after a search.
// A change that must keep the identification bit for bit keeps every line.
//
//   build/bench/bin/identification_hash   (ORVELA_TESTDATA for the real frames)
//
// ORVELA_IDSTRESS=1 runs instead the scale search on harder fields (the
// extract twice the frame, 30 % of the stars missing, 30 % spurious image
// stars, magnitude and pixel noise; ORVELA_IDHARD=1: 50 % missing, 70 %
// spurious) of 120, 400 and 1200 records at 20 scale offsets from -20 % to
// +20 %, and counts the right and the wrong fields.
#include "settings/Properties.h"
#include "catalog/CatalogStarRecord.h"
#include "catalog/FieldIdentifier.h"
#include "frame/ImageFrame.h"
#include "platform/File.h"
#include "platform/Folders.h"
#include "platform/ProgressTracker.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
constexpr double kDeg = 3.14159265358979323846 / 180.0;

struct Hash {
    std::uint64_t h = 1469598103934665603ULL;
    void Bytes(const void* p, std::size_t n)
    {
        const unsigned char* b = static_cast<const unsigned char*>(p);
        for (std::size_t k = 0; k < n; ++k) {
            h ^= b[k];
            h *= 1099511628211ULL;
        }
    }
    template <class T> void Add(const T& v) { Bytes(&v, sizeof v); }
    void Add(const std::vector<double>& v, std::size_t n)
    {
        for (std::size_t k = 0; k < n && k < v.size(); ++k)
            Add(v[k]);
    }
};

struct Spot {
    double x, y, mag;
};

// A field of `records` stars about RA ra0 h, Dec dec0 deg on a 1000 x 1000
// frame at `scale` "/px turned by `rotation` deg, optionally mirrored; image
// stars the n brightest, a share of them dropped and spurious ones added.
struct Field {
    std::vector<catalog::CatalogStarRecord> records;
    std::vector<double> x, y;
};

// Harder fields: the extract reaches `extent` times the frame's half width
// (the query dialog offers twice the frame), the image stars' brightness
// order differs from the catalogue's by a magnitude noise and their places by
// a pixel noise.
struct Hardness {
    double extent = 1.2;
    double magnitudeNoise = 0;
    double pixelNoise = 0;
};

Field MakeField(int records, int n, unsigned seed, double scale, double rotationDeg, bool mirror, double missing,
                double spurious, bool motion, const Hardness& hard = Hardness{})
{
    std::mt19937 noise(seed + 1000);
    std::normal_distribution<double> gauss(0.0, 1.0);
    const double ra0 = 10.0 * 15 * kDeg, dec0 = 30.0 * kDeg, rotation = rotationDeg * kDeg;
    constexpr int size = 1000;
    Field f;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<Spot> stars;
    const double radius = (size / 2.0 - 10) * scale / 206265.0 * hard.extent;
    for (int k = 0; k < records; ++k) {
        const double r = radius * std::sqrt(unit(rng)), phi = 2 * 3.14159265358979323846 * unit(rng);
        const double xi = r * std::cos(phi), eta = r * std::sin(phi);
        const double a = ra0 + std::atan2(xi, std::cos(dec0) - eta * std::sin(dec0));
        const double d = std::atan2((std::sin(dec0) + eta * std::cos(dec0)) * std::cos(a - ra0),
                                    std::cos(dec0) - eta * std::sin(dec0));
        catalog::CatalogStarRecord rec;
        rec.RaMinutes = a / kDeg / 15 * 60;
        rec.DecArcmin = d / kDeg * 60;
        rec.Mag1 = 8 + 8 * unit(rng);
        if (motion) {
            rec.PmRa = (unit(rng) - 0.5) * 200;
            rec.PmDec = (unit(rng) - 0.5) * 200;
        }
        f.records.push_back(rec);
        const double u = xi * 206265.0 / scale * (mirror ? -1 : 1), v = eta * 206265.0 / scale;
        const double X = size / 2.0 + std::cos(rotation) * u + std::sin(rotation) * v;
        const double Y = size / 2.0 - std::sin(rotation) * u + std::cos(rotation) * v;
        if (X > 2 && X < size - 2 && Y > 2 && Y < size - 2 && unit(rng) >= missing)
            stars.push_back({X + hard.pixelNoise * gauss(noise), Y + hard.pixelNoise * gauss(noise),
                             rec.Mag1 + hard.magnitudeNoise * gauss(noise)});
    }
    const int fakes = static_cast<int>(spurious * n);
    for (int k = 0; k < fakes; ++k)
        stars.push_back({5 + 990 * unit(rng), 5 + 990 * unit(rng), 8 + 8 * unit(rng)});
    std::stable_sort(stars.begin(), stars.end(), [](const Spot& a, const Spot& b) { return a.mag < b.mag; });
    for (int k = 0; k < n && k < static_cast<int>(stars.size()); ++k) {
        f.x.push_back(std::round(stars[static_cast<std::size_t>(k)].x * 4) / 4);
        f.y.push_back(std::round(stars[static_cast<std::size_t>(k)].y * 4) / 4);
    }
    return f;
}

void WriteExtract(const std::vector<catalog::CatalogStarRecord>& records)
{
    platform::File file(catalog::CatalogExtractPath(), platform::File::Mode::Create);
    for (const catalog::CatalogStarRecord& r : records)
        catalog::WriteCatalogStarRecord(file, r);
}

std::uint64_t Fingerprint(const catalog::CFieldIdentifier& id, int result, const CImageFrame& frame,
                          const CProperties& settings)
{
    Hash h;
    const auto& o = id.m_trial;
    h.Add(result);
    h.Add(id.m_bIdentified);
    h.Add(o.identified);
    h.Add(o.winner);
    h.Add(o.identifiedCount);
    for (std::uint8_t v : o.flags)
        h.Add(v);
    h.Add(o.trial);
    h.Add(o.scaleFactor);
    h.Add(o.radialCoefficient);
    h.Add(o.runs);
    h.Add(o.residual);
    for (int k = 0; k < 3; ++k) {
        h.Add(o.a[k]);
        h.Add(o.b[k]);
        h.Add(o.c[k]);
        h.Add(o.d[k]);
    }
    h.Add(o.mx);
    h.Add(o.my);
    h.Add(o.gamma);
    h.Add(o.centreRa);
    h.Add(o.centreDec);
    h.Add(o.mjd);
    h.Add(o.catalogStars);
    h.Add(id.m_dImageCentreRa);
    h.Add(id.m_dImageCentreDec);
    for (int k = 0; k < 4; ++k) {
        h.Add(id.m_dCornerRa[static_cast<std::size_t>(k)]);
        h.Add(id.m_dCornerDec[static_cast<std::size_t>(k)]);
    }
    h.Add(frame.m_plate);
    h.Add(frame.m_inversePlate);
    h.Add(frame.m_nMarkedObjects);
    const std::size_t marks = static_cast<std::size_t>(std::max(frame.m_nMarkedObjects, 0));
    h.Add(frame.m_MarkedObjects.x, marks);
    h.Add(frame.m_MarkedObjects.y, marks);
    h.Add(frame.m_dRaMin);
    h.Add(frame.m_dRaMax);
    h.Add(frame.m_dDecMin);
    h.Add(frame.m_dDecMax);
    h.Add(frame.m_nRaHours);
    h.Add(frame.m_nRaMinutes);
    h.Add(frame.m_dRaSeconds);
    h.Add(settings.m_dScaleX);
    h.Add(settings.m_dScaleY);
    h.Add(settings.m_dTheta);
    h.Add(settings.m_dFocalLength);
    h.Add(frame.m_CatalogStars.Ra, frame.m_CatalogStars.Ra.size());
    h.Add(frame.m_CatalogStars.Dec, frame.m_CatalogStars.Dec.size());
    return h.h;
}

std::uint64_t total = 1469598103934665603ULL;
int cases = 0, identifiedCases = 0;

// Angular distance ["] between (ra [h], dec [deg]) pairs.
double Separation(double ra1, double dec1, double ra2, double dec2)
{
    const double a1 = ra1 * 15 * kDeg, d1 = dec1 * kDeg, a2 = ra2 * 15 * kDeg, d2 = dec2 * kDeg;
    const double s = std::sin((d2 - d1) / 2), t = std::sin((a2 - a1) / 2);
    return 2 * std::asin(std::sqrt(s * s + std::cos(d1) * std::cos(d2) * t * t)) / kDeg * 3600;
}

int wrongFields = 0;

// One line per case; an identified field is "right" when its centre lies
// within 10" of the true one and its scale within 0.5 % of the true scale
// (trueScale 0: not judged).
void Print(const std::string& name, std::uint64_t value, const catalog::CFieldIdentifier& id, double trueRa,
           double trueDec, double trueScale)
{
    std::string verdict = "-";
    if (id.m_bIdentified && trueScale <= 0) {
        verdict = "not judged";
    } else if (id.m_bIdentified) {
        const double off = Separation(id.m_dImageCentreRa, id.m_dImageCentreDec, trueRa, trueDec);
        const bool right = off < 10 && std::fabs(id.m_trial.mx / trueScale - 1) < 0.005;
        char text[64];
        std::snprintf(text, sizeof text, "%s %.0f\" %.2f%%", right ? "right" : "WRONG", off,
                      (id.m_trial.mx / trueScale - 1) * 100);
        verdict = text;
        wrongFields += !right;
    }
    std::printf("%-44s %016llx  identified %d  runs %3d  matched %2d  %s\n", name.c_str(),
                static_cast<unsigned long long>(value), id.m_bIdentified, id.m_trial.runs,
                id.m_trial.identifiedCount, verdict.c_str());
    total = (total ^ value) * 1099511628211ULL;
    ++cases;
    identifiedCases += id.m_bIdentified;
}

void Synthetic(const std::string& name, int records, int n, int m, unsigned seed, double offset, bool search,
               bool window, bool mirror, double missing, double spurious, bool dated,
               const Hardness& hard = Hardness{})
{
    const Field f = MakeField(records, n, seed, 2.0, 40, mirror, missing, spurious, dated, hard);
    WriteExtract(f.records);
    CImageFrame frame;
    frame.m_nCols = frame.m_nRows = 1000;
    if (dated) {
        frame.m_nDay = 12;
        frame.m_nMonth = 3;
        frame.m_nYear = 2021;
        frame.m_nHour = 22;
        frame.m_nMinute = 15;
        frame.m_dSecond = 7.5;
    }
    CProperties settings;
    settings.m_nFrameStars = n;
    settings.m_nCatalogStars = m;
    settings.m_bNewScale = search ? 1 : 0;
    settings.m_bUseOrientation = window;
    settings.m_dTheta = 180 - 40;
    settings.m_dThetaTolerance = 5;
    settings.m_dScaleX = settings.m_dScaleY = 2.0 * offset;
    catalog::CFieldIdentifier id(&frame, &settings);
    const int count = std::min<int>(static_cast<int>(f.x.size()), id.m_nAllocatedImageStars);
    for (int i = 0; i < count; ++i) {
        id.m_pImageX[static_cast<std::size_t>(i)] = f.x[static_cast<std::size_t>(i)];
        id.m_pImageY[static_cast<std::size_t>(i)] = f.y[static_cast<std::size_t>(i)];
    }
    id.m_nImageStars = count;
    platform::CProgressTracker tracker;
    const int result = id.IdentifyField(2.0 * offset, 2.0 * offset, 5, true, &tracker, 1, 1, 1, 10, 0);
    // The field centre (10 h, +30 deg) lies at pixel (500, 500), half a
    // pixel from the frame's centre (499.5, 499.5): 1" off. A dated field's
    // image stars stand where the catalogue stood at J2000, not at the
    // frame's epoch: its outcome is not judged.
    Print(name, Fingerprint(id, result, frame, settings), id, 10.0, 30.0, dated ? 0.0 : 2.0);
}

std::string TestData(const std::string& name)
{
    const char* root = std::getenv("ORVELA_TESTDATA");
    return root ? std::string(root) + "/" + name : std::string();
}

void RealFrame(const std::string& field, double scale, double offset, bool search)
{
    std::ifstream in(TestData("idresults/stars.txt"));
    std::vector<catalog::CatalogStarRecord> records;
    std::string name;
    double ra, dec, vt;
    while (in >> name >> ra >> dec >> vt) {
        if (name != field)
            continue;
        catalog::CatalogStarRecord r;
        r.RaMinutes = ra / 15 * 60;
        r.DecArcmin = dec * 60;
        r.Mag1 = vt;
        records.push_back(r);
    }
    if (records.empty()) {
        std::printf("%s: no test data (ORVELA_TESTDATA)\n", field.c_str());
        return;
    }
    WriteExtract(records);
    const fs::path copy = fs::path(platform::DataFolder()) / (field + ".fits");
    fs::copy_file(TestData("idresults/" + field + ".fits"), copy, fs::copy_options::overwrite_existing);
    CImageFrame frame;
    if (frame.ReadFits(copy.string()) != 0) {
        std::printf("%s: not read\n", field.c_str());
        return;
    }
    CProperties settings;
    settings.m_dScaleX = settings.m_dScaleY = scale * offset;
    settings.m_bNewScale = search ? 1 : 0;
    catalog::CFieldIdentifier id(&frame, &settings);
    id.DetectStars(nullptr, 1, 1);
    int n = 0;
    for (; n < id.m_nAllocatedImageStars && id.m_pDetCol[static_cast<std::size_t>(n)] != -1; ++n) {
        id.m_pImageX[static_cast<std::size_t>(n)] = id.m_pDetCol[static_cast<std::size_t>(n)];
        id.m_pImageY[static_cast<std::size_t>(n)] = id.m_pDetRow[static_cast<std::size_t>(n)];
    }
    id.m_nImageStars = n;
    platform::CProgressTracker tracker;
    const int result =
        id.IdentifyField(settings.m_dScaleX, settings.m_dScaleY, 5, true, &tracker, 1, 1, 1, 10, 0);
    char label[64];
    std::snprintf(label, sizeof label, "%s x%.2f%s", field.c_str(), offset, search ? " search" : "");
    // The independent solution's centre and scale (the test data's "centre" line).
    std::ifstream reference(TestData("idresults/" + field + ".txt"));
    std::string line, tag;
    double raDeg = 0, decDeg = 0, trueScale = scale;
    while (std::getline(reference, line)) {
        std::istringstream fields(line);
        fields >> tag;
        double px = 0, py = 0;
        if (tag == "centre")
            fields >> px >> py >> raDeg >> decDeg;
        else if (tag == "scale")
            fields >> trueScale;
    }
    Print(label, Fingerprint(id, result, frame, settings), id, raDeg / 15, decDeg, trueScale);
}

} // namespace

int main()
{
    const fs::path folder = fs::temp_directory_path() / ("orvela-idhash-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    platform::SetDataFolder(folder.string());
    if (std::getenv("ORVELA_IDSTRESS")) {
        for (int records : {30, 100, 300})
            for (unsigned seed : {1u, 2u, 3u})
                for (int k = 0; k < 20; ++k) {
                    const double off = k < 10 ? 0.80 + 0.02 * k : 1.02 + 0.02 * (k - 10);
                    char label[64];
                    std::snprintf(label, sizeof label, "stress %d s%u x%.2f", records, seed, off);
                    Hardness hard;
                    hard.extent = 2.0;
                    hard.magnitudeNoise = 0.5;
                    hard.pixelNoise = 0.3;
                    Synthetic(label, records * 4, 30, 60, seed, off, true, false, seed == 2, std::getenv("ORVELA_IDHARD") ? 0.5 : 0.3, std::getenv("ORVELA_IDHARD") ? 0.7 : 0.3, false, hard);
                }
        std::printf("all %d cases (%d identified, %d on a wrong field)\n", cases, identifiedCases, wrongFields);
        fs::remove_all(folder);
        return 0;
    }

    const double offsets[] = {0.85, 0.9, 0.95, 1.0, 1.05, 1.1, 1.15};
    for (unsigned seed : {7u, 21u})
        for (double off : offsets)
            for (bool search : {false, true}) {
                char label[64];
                std::snprintf(label, sizeof label, "s%u 400/30/60 x%.2f%s", seed, off, search ? " search" : "");
                Synthetic(label, 400, 30, 60, seed, off, search, false, false, 0, 0, false);
                std::snprintf(label, sizeof label, "s%u noisy 300/30/60 x%.2f%s", seed, off, search ? " search" : "");
                Synthetic(label, 300, 30, 60, seed, off, search, false, seed == 21, 0.3, 0.3, false);
            }
    Synthetic("100/20/50", 100, 20, 50, 3, 1.0, false, false, false, 0, 0, false);
    Synthetic("3000/50/100 dated", 3000, 50, 100, 5, 1.0, false, false, false, 0.1, 0.1, true);
    Synthetic("400/30/60 window", 400, 30, 60, 9, 1.0, false, true, false, 0, 0, false);
    Synthetic("400/30/60 window mirrored", 400, 30, 60, 9, 1.0, false, true, true, 0, 0, false);
    Synthetic("1 star", 1, 30, 60, 9, 1.0, false, false, false, 0, 0, false);
    Synthetic("400/100/200", 400, 100, 200, 17, 1.0, false, false, false, 0.2, 0.2, false);
    // Spots that are no stars of the extract.
    Synthetic("spots search", 400, 30, 60, 13, 1.0, true, false, false, 1.0, 1.0, false);
    Synthetic("spots", 400, 30, 60, 13, 1.0, false, false, false, 1.0, 1.0, false);
    for (double off : {0.85, 0.9, 1.0, 1.1, 1.15}) {
        RealFrame("eyuma", 9.0, off, off != 1.0);
        RealFrame("m44", 8.13, off, off != 1.0);
    }
    std::printf("all %d cases (%d identified, %d on a wrong field): %016llx\n", cases, identifiedCases,
                wrongFields, static_cast<unsigned long long>(total));
    fs::remove_all(folder);
    return 0;
}
