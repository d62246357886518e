#pragma once
// The request file "inq.ini" of a remote identification, and the error
// answers that end such a request early. Another program puts the request
// into one of the program's three folders, asks for the identification and
// reads "ans.ini" (catalog/RemoteAnswer.h) when it is told that the work is
// done.
#include <cstdint>
#include <string>
#include <string_view>

class CImageFrame;
class CProperties;

namespace catalog {

inline constexpr const char* kRequestFileName = "inq.ini";
// A request file larger than this is no request that any program writes: it
// is answered as invalid data instead of being read into memory.
inline constexpr std::int64_t kMaxRequestFileBytes = 1 << 20;

// What a remote request asks; RaCentre [h], DecCentre [deg], RaSize
// [minutes of time], DecSize [arcmin].
struct RemoteRequest {
    int CatalogIndex = 0;  // catalogue code - 1
    double RaCentre = 0, DecCentre = 0, RaSize = 0, DecSize = 0, MagMin = 0, MagMax = 0;
    int Source = 1;        // 1 catalogue disc, 2 hard disc
};

// The request file as read.
struct RemoteRequestText {
    RemoteRequest request;
    std::string imagePath;       // File, as written
    bool hasAnswerWindow = false;
    std::string answerWindow;    // NameOfWindow, when hasAnswerWindow
    bool complete = false;       // every key but NameOfWindow was found
};

// Reads the keys File, NameOfWindow, Catalog, RACenter, DCCenter, RASize,
// DCSize, MMin, MMax and SourceOfCat from the request text. Each key is its
// name's first occurrence anywhere in the text. File and NameOfWindow take
// the text between the first two double quotes of the key's line (empty
// without two). A number is read as the run-time's atof (atoi for Catalog
// and SourceOfCat) from after the first '=' up to the first CR, LF or '/'
// (so '/' starts a comment), 0 when there is none. SourceOfCat is clamped
// to 1..2. A missing key leaves its default and clears complete.
RemoteRequestText ParseRemoteRequest(std::string_view text);

// Outcomes of ReadRemoteRequest.
enum class RemoteReadResult {
    NoRequest,  // no request file, or its image file does not open: no answer
    Answered,   // an error answer was written (invalid request, unknown format)
    Loaded,     // the image is in the frame, request filled
    Unanswered, // an old answer stays, or the error answer cannot be written
                // (the file's error was shown): the request is not answered
};

// What ReadRemoteRequest found besides the request.
struct RemoteRequestRead {
    RemoteReadResult result = RemoteReadResult::NoRequest;
    bool found = false; // a request file was read (also one that is then not answered)
    bool hasAnswerWindow = false;
    std::string answerWindow;
    std::string imagePath; // the image file as opened (drive letters mapped)
};

// Removes the answers of an earlier request (RemoveRemoteAnswers), then
// takes the first "inq.ini" that opens in the DataFolder, the ProgramFolder
// or the ResultsFolder and reads it whole; an incomplete (or oversized)
// request is answered with -4. The image file named by File (its drive
// letter through the drive map) is opened once to see that it is there,
// then read into frame with settings; a format no reader accepts is
// answered with -2.
RemoteRequestRead ReadRemoteRequest(CImageFrame& frame, CProperties* settings, RemoteRequest& request);

// The bytes of error answer code (-2, -3, -4, -21 or -24), two lines each
// ended by CR LF; empty for any other code.
std::string RemoteErrorAnswer(int code);
// Writes that answer as "ans.ini" of the DataFolder, whole, in place of
// what was there; nothing for other codes. Returns whether an answer was
// written; a failed write is shown (WriteAnswerFile).
bool WriteRemoteErrorAnswer(int code);
// Removes the answers of an earlier request (the DataFolder's "ans.ini" and
// the file of an identified field), so that a request that ends without an
// answer leaves none to be taken for its own. False, after the file's
// error, when one stays: then the request must not be worked.
bool RemoveRemoteAnswers();

} // namespace catalog
