#pragma once
// One HTTP exchange with the catalogue service at a time, moved on in small
// steps that never wait, so that the program's one thread stays live and a
// cancel aborts a transfer at once.
#include "downloader/DownloaderSettings.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace downloader {

using AnswerBytesSink = std::function<void(const char* data, std::size_t size)>;

class AnswerExchange {
public:
    enum class Progress {
        Running,       // more may come
        Complete,      // the answer ended as HTTP frames it; see HttpStatus
        ConnectFailed, // no connection was made: the request may be tried again
        Failed,        // the transfer broke, timed out or was refused; see Failure
    };

    // What ended an exchange that did not complete.
    enum class Failure {
        None,
        SetUp,        // the library could not make or start the transfer
        NoConnection, // no connection was made
        NoAnswer,     // nothing came within the first-byte wait
        Stalled,      // the answer stopped for longer than the idle wait
        TooSlow,      // the answer came slower than the low-speed limit
        CutShort,     // the connection closed before the answer was whole
        Reset,        // the server reset the connection
        Redirects,    // more redirects than allowed: a loop
        Other,        // anything else; Error() holds the library's words
    };

    virtual ~AnswerExchange() = default;

    // Starts a form-encoded POST of body to url (an earlier exchange is
    // dropped first). False, with Error() set, when it cannot be set up.
    virtual bool Start(const std::string& url, const std::string& body) = 0;
    // Moves the transfer on without waiting and gives the answer bytes that
    // arrived to sink, exactly as they came.
    virtual Progress Poll(const AnswerBytesSink& sink) = 0;
    // The final HTTP status of a complete exchange.
    virtual long HttpStatus() const = 0;
    // Whether a complete answer ended only where the service closed the
    // connection: neither a length nor a last chunk framed it, so HTTP cannot
    // tell it from an answer cut short. False when it came whole by its frame.
    virtual bool EndedByClose() const = 0;
    // The content coding of a complete answer's body as its Content-Encoding
    // names it ("gzip"). The exchange asks for none, so the bytes of a coded
    // body are not the answer's text. Empty when the body came as it is.
    virtual const std::string& BodyCoding() const = 0;
    // What ended the last exchange that did not complete, and the library's
    // own words for it.
    virtual Failure LastFailure() const = 0;
    virtual const std::string& Error() const = 0;
    // When a connection failed after the service redirected the request:
    // the address it was sent to, which did not take it. Empty when the
    // service itself was not reached.
    virtual const std::string& RedirectTarget() const = 0;
    // Drops the transfer under way, if any.
    virtual void Abort() = 0;
};

// The exchange over libcurl, with the settings' timeouts; null (and error
// set) when the library cannot be set up.
std::unique_ptr<AnswerExchange> CreateHttpExchange(const DownloaderSettings& settings, std::string& error);

} // namespace downloader
