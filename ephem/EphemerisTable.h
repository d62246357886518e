#pragma once
// The ephemeris table: what the ephemeris dialog proposes, its checks of the
// typed span, and the table "ephemeris.txt" of an object's places.
#include <functional>
#include <string>

namespace ephem {

// The table's file name in the DataFolder.
inline constexpr const char* kEphemerisTableName = "ephemeris.txt";

// The dialog's four texts.
struct EphemerisRequest {
    std::string object;
    std::string start;  // "yyyy mm dd hh mm"
    std::string end;
    std::string step;   // minutes
};

// The proposals for an image path (empty: none) and a start date and hours:
// the object from the file name (after the last '/' or '\\'), the start,
// the next calendar day as the end, and "60".
EphemerisRequest ProposeEphemeris(const std::string& imagePath, int year, int month, int day, double hours);

// The checked span: start and end MJD, the step in days and the number of
// records N.
struct EphemerisSpan {
    double start = 0, end = 0, stepDays = 0;
    int records = 0;
};
enum class SpanCheck { Ok, Invalid, Ask };
// Checks the texts in their order: the message to show ("Invalid
// interval.", "Invalid moment.", "Error!\r\nNumber of records=%d"), or the
// question ("Number of records=%d\r\nContinue?", result Ask) in message.
SpanCheck CheckEphemerisSpan(const EphemerisRequest& request, EphemerisSpan& span, std::string& message);

// The place of the object at a UTC date and hours: the engine's result (0
// found) with RA, Dec [rad], magnitude and the object's name.
using EphemerisPlace = std::function<int(int year, int month, int day, double hours, double& ra, double& dec,
                                         double& magnitude, std::string& name)>;

// One record line: time, RA [deg], Dec [deg], magnitude, motion ["/min],
// position angle [deg], each rounded to its printed digits with the carry
// taken on.
std::string EphemerisRecordLine(double mjd, double ra, double dec, double magnitude, double motion,
                                double positionAngle);

// The table's text, in the Windows-1251 code page: title and headings with
// the first record, one record per step while t <= end. progress(fraction)
// false stops. result: 0, the engine's non-zero result, or -1 on Abort.
std::string EphemerisTableText(const std::string& object, const EphemerisSpan& span, const EphemerisPlace& place,
                               const std::function<bool(double)>& progress, int& result);

} // namespace ephem

#include "platform/Prompter.h"

class EphemerisEngine;
class CProperties;

namespace ephem {

// The ephemeris dialog's values: the proposals in, the texts and the
// checked span out on OK.
struct EphemerisPrompt : platform::PromptData {
    static constexpr const char* kDialogName = "CDlgEph";
    EphemerisRequest request;
    EphemerisSpan span;
};

// The dialog's OK: the checks with their messages (the question with OK and
// Cancel); true when the dialog may close, with prompt.span set.
bool AcceptEphemerisRequest(EphemerisPrompt& prompt);

// Computes the table of object (UTF-8 as typed) over span with the engine
// under a progress window and writes "ephemeris.txt" (DataFolder); the
// caller shows it when this returns 0. Whether the file can be written is
// checked before the computation. The engine's results 2 and 3 show "No
// planet were found in catalog." and "Invalid time"; they and Abort leave
// the earlier ephemeris.txt as it was. Returns the engine's result, -1 on
// Abort, -2 when the file could not be written.
int WriteEphemerisFile(EphemerisEngine& engine, CProperties* settings, const std::string& object,
                       const EphemerisSpan& span);

} // namespace ephem
