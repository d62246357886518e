#pragma once
// The identification workflow of one frame, without a window: obtain the
// catalogue extract (the remembered request, the query dialog through the
// prompter, a remote request or the field of an automatic run), detect the
// frame's stars, offer the brightest as measured objects and identify the
// field against the extract. The view and automatic processing both call it;
// the caller keeps the outside programs it may have to start and wait for,
// the notices and the drawing.
#include "catalog/CatalogExtractor.h"

#include <cstdint>
#include <functional>
#include <string>

class CImageFrame;
class CProperties;
namespace platform { class Prompter; }

namespace catalog {

// What the caller must do after IdentifyFrame returned.
enum class IdentifyNext {
    Nothing,            // the flow has ended
    StartCatalogModule, // start the outside catalogue module (module*, field*, hours) and wait for it
    StartDownloader,    // start the stars downloader for request and wait for it
};

class EphemerisService;

// What the identifications of a run carry from one to the next: the job
// takes askCatalog and quiet from it and gives back identified.
struct IdentifySession {
    int askCatalog = 1;     // 1: obtain an extract before identifying; 0: the vyb3.bin there
    std::uint8_t quiet = 0; // quiet identification outside remote mode
    int lastIdentified = 0; // 1 when the last identification that reached its end identified the field
};

struct IdentifyFrameJob {
    // ---- How the command was started ----
    // Answering a remote request: its request replaces the query dialog,
    // drives are scanned, the identification is quiet, errors are answered.
    bool remote = false;
    ExtractionRequest remoteRequest; // the remote request's field
    bool askCatalog = true;          // obtain an extract first (else the vyb3.bin there)
    bool waitedForCatalog = false;   // an outside catalogue program has just ended
    bool automatic = false;          // an automatic-processing run is on
    bool laterAutomaticFile = false; // a later file of that run: its first file's field
    bool quiet = false;              // identification answers to file, no report
    // What the query dialog computes an object's place with; null: none.
    EphemerisService* ephemeris = nullptr;
    // The lead object's place [minutes of time], [arcmin] at a modified
    // Julian date; empty when the run does not centre on it.
    std::function<void(double mjd, double& raMinutes, double& decArcmin)> leadPosition;
    // Runs one local extraction, drives scanned or not; returns the
    // extraction's code and sets the stars extracted.
    std::function<int(const ExtractionRequest&, bool scanDrives, int& stars)> extract;
    // Shows the "%d stars found." notice.
    std::function<void(const std::string&)> showNotice;
    // Called before each detected star is added as a measured object (the
    // caller attaches its profile fitter to the frame); may be empty.
    std::function<void()> beforeMeasuredObject;

    // ---- What the flow leaves ----
    IdentifyNext next = IdentifyNext::Nothing;
    ExtractionRequest request;       // StartDownloader: the confirmed request
    std::string moduleFolder;        // StartCatalogModule: where it is
    std::int64_t moduleLength = 0;   // and its length [bytes]
    double fieldWidth = 0, fieldHeight = 0; // the field offered ["]
    double hours = 0;                // mid-exposure time of day [h]
    int remoteError = 0;             // the error code to answer (remote), 0 none
    bool reachedDetection = false;   // the frame's marks changed: redraw it
    int identified = -1;             // 1 identified, 0 not; -1 the identification did not run
    bool answerNotWritten = false;   // quiet: its answer file could not be written (the error was shown)
    bool scaleSearchEnded = false;   // a scale search changed the settings: save them
};

// The identification flow of the frame with the settings, asking through
// prompter (installed as the current prompter for the call, so that the
// readers' and the identification's messages go there too). Results: 1 finished (identified or not, nothing to do, or an
// outside program to start: job.next), 0 stopped by the user, -1 query
// cancelled, -2 no extract to identify against (also a remote request for a
// frame of no known scale: no box is shown, the answer is -4; and an old
// extract that cannot be removed for a new one: its file error is shown, a
// remote request is answered -3), else the extraction's code.
// An unloaded frame does nothing and gives 1.
int IdentifyFrame(CProperties& settings, CImageFrame& frame, platform::Prompter& prompter, IdentifyFrameJob& job);

} // namespace catalog
