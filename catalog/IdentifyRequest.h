#pragma once
// The values the identification command derives before it identifies a
// field: the frame's mid-exposure time and header pointing in the units of a
// catalogue request, the default field extents offered to the query dialog,
// the remembered request of `dlg1.prp`, the tests that decide whether the
// pointing is near the remembered field and whether the confirmed request
// can reuse the extract already in `vyb3.bin`, the search for the outside
// catalogue module and the weights that divide the progress bar (the lead
// object's position of automatic processing: app/IdentifyRequest.h).
// Qt-free, so that the rules are tested without a view.
#include "catalog/CatalogExtractor.h"
#include "catalog/CatalogQuery.h"

#include <cstdint>
#include <string>

class CImageFrame;
class CProperties;

namespace identify {

// Degrees, minutes and seconds as arcminutes (or hours, minutes, seconds as
// minutes of time): d × 60 + m + s / 60, or -(|d × 60| + |m| + |s / 60|)
// when d is negative or south is set.
double SignedMinutes(int degrees, int minutes, double seconds, bool south);

// The frame header's pointing: RA [minutes of time] and Dec [arcmin].
void HeaderPointing(const CImageFrame& frame, double& raMinutes, double& decArcmin);

// The x scale [arcsec/pixel] for the field offered to the query dialog:
// the settings' scale when both its values are at least 0.00001; else,
// with a focal length and pixel sizes above 0, the scale those give (stored
// into the settings' scales, in memory); else the scale of the frame's
// plate constants when it has them (square root of the plate's
// determinant; the settings stay); else 0, the field cannot be sized.
double FieldScale(CProperties& settings, const CImageFrame& frame);

// What the identification tells when FieldScale is 0 (it then gives the
// query dialog a field that is not a number, which leaves the sizes empty).
inline constexpr const char* kNoFieldScaleMessage =
    "Размер поля не вычислить: не задан масштаб изображения. Задайте фокусное расстояние и размер пикселя "
    "(Настройки → Свойства, страница \"Телескоп\").";

// What an interactive identification tells when the field was not
// identified: "Звездное поле не отождествлено.", then the scale it assumed
// ["/px] and the focal length and pixel size of the settings it comes from,
// and that a wrong scale is the usual cause.
std::string NotIdentifiedMessage(double scaleX, double scaleY, const CProperties& settings);

// The field offered to the query dialog [arcsec]: 2 × columns × scaleX and
// 2 × rows × scaleX (the x scale serves both), each × 0.55 for very crowded
// fields.
void DefaultFieldExtents(int columns, int rows, double scaleX, bool veryManyStars, double& width,
                         double& height);

// The request `dlg1.prp` remembers: code, |RA| [minutes of time], signed Dec
// [arcmin], extents, magnitudes and source; the folder stays empty.
catalog::ExtractionRequest RememberedRequest(const catalog::CatalogQuerySettings& s);

// The pointing lies within a fifth of the remembered extents of the
// remembered centre, on both axes (RA is not reduced modulo 24 h). An extent
// of 0 or less (nothing remembered yet) is never near.
bool IsNearRequest(double raMinutes, double decArcmin, const catalog::ExtractionRequest& previous);

// The confirmed request equals the remembered one: centre and extents within
// 1/60 (a second of time, an arc second), magnitudes within 0.1, same
// catalogue and source.
bool IsSameRequest(const catalog::ExtractionRequest& request, const catalog::ExtractionRequest& previous);

// "catalog.exe" in the DataFolder, then the ProgramFolder, then the
// ResultsFolder: the first folder where it opens for reading, and its length
// in bytes. Not looked for when enabled is false.
bool FindCatalogModule(bool enabled, std::string& folder, std::int64_t& length);

// n (n - 1) / 2 in 64 bits; 0 for n below 2.
std::int64_t PairCount(std::int64_t n);

// The five weights of an identification's progress bar. Detection runs
// from 0 to detection / total, the measured stars up to (detection +
// measured) / total, the identification places its own steps with
// catalogPairs, imagePairs1 and imagePairs2.
struct IdentificationTimeModel {
    double detection = 0;
    double measured = 0;
    double catalogPairs = 0;
    double imagePairs1 = 0;
    double imagePairs2 = 0;
    double total = 0;
};

// The weights for a frame of rows × columns with frameStars image stars and
// catalogStars catalogue stars; with newScale the scale search weighs the
// image pairs 200 times in the total.
IdentificationTimeModel ComputeIdentificationTimeModel(int rows, int columns, int frameStars, int catalogStars,
                                                       bool newScale);

} // namespace identify
