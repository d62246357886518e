#pragma once
// The camera values of a sky chart: the table of standard sensor formats,
// the conversions between a nominal format ("1/2.5" inch) and a sensor size
// in millimetres, and the exchange of the camera dialog ("Параметры фото
// камеры") with its face.
#include "platform/Prompter.h"

#include <string>

class CConstellationChart;

namespace skychart {

struct SensorFormat {
    double num, den;       // nominal size num / den inch
    double width, height;  // [mm]
    double diagonal;       // [mm]
};
// From the largest format to the smallest.
extern const SensorFormat kSensorFormats[12];

// The format fields ("%.0f"/"%.1f" of a table row within 5 %, else
// interpolated, "%.3f") of a sensor of diagonal D [mm].
void FormatFromDiagonal(double D, std::string& num, std::string& den);

// The dialog's exchange: the six fields, as text, and the image they serve.
struct CameraDialogPrompt : platform::PromptData {
    static constexpr const char* kDialogName = "CConstellationChart";
    std::string focal, formatNum, formatDen, camera, width, height;
    int cols = 0, rows = 0; // the image, for its proportions
    bool edited = false;    // camera values typed by hand
    // The chart asking; WM_USER+31 reaching the dialog closes its options
    // window. Null: no chart.
    CConstellationChart* chart = nullptr;

    // Fills the fields from sozv.bin (in the DataFolder; defaults for a
    // missing file and for each value out of range) and the image's camera
    // data; camera values from the image clear `edited`.
    void Init(const std::string& instrument, double frameFocal, bool exif, double pixelWidth, double pixelHeight);
    // The user changed the numerator or denominator: width and height follow.
    void OnFormatChanged();
    // The user changed width or height: the format fields follow.
    void OnSensorSizeChanged();
    // The user changed the focal length or the camera name.
    void OnCameraTextChanged() { edited = true; }
    // Checks the fields for OK: "" when they are accepted (and then writes
    // sozv.bin and keeps the values in `taken`), else the message that keeps
    // the dialog open.
    std::string Accept(double& focalOut, double& numOut, double& denOut, double& widthOut, double& heightOut);
    // The values of the last accepted OK (focal length, format numerator and
    // denominator, width, height), already written: the chart takes them
    // without checking and writing them again.
    bool accepted = false;
    double taken[5] = {};
};

} // namespace skychart
