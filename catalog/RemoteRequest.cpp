/*
 * Turns a request file into a filled request and a loaded frame, or into an error answer.
 * ReadRemoteRequest drives the work: it clears old answers, finds and reads the file, has
 * ParseRemoteRequest pick out the values, then opens the image. The parser rests on KeyText, which
 * cuts out a key's stretch of text for the quoted and numeric readers. Failures with a code go
 * through WriteRemoteErrorAnswer, whose success decides between Answered and Unanswered.
 */
#include "catalog/RemoteRequest.h"

#include "catalog/RemoteAnswer.h"
#include "frame/ImageFrame.h"
#include "platform/CRuntime.h"
#include "platform/File.h"
#include "platform/FileFinder.h"
#include "platform/Folders.h"
#include "platform/Prompter.h"
#include "platform/Registry.h"

#include <algorithm>
#include <optional>

namespace catalog {

namespace {

constexpr std::string_view kLineEnds = "\r\n";
constexpr std::string_view kNumberEnds = "\r\n/";

// The key's text: from its first occurrence up to (not including) the first
// of ends, or to the end of the text. False when the key is not there.
bool KeyText(std::string_view text, std::string_view key, std::string_view ends, std::string_view& out)
{
    const std::size_t at = text.find(key);
    if (at == std::string_view::npos)
        return false;
    const std::string_view rest = text.substr(at);
    // Without an end character find_first_of gives npos, which min turns into the rest's full
    // length.
    out = rest.substr(0, std::min(rest.find_first_of(ends), rest.size()));
    return true;
}

// A quoted value. Its line runs to the line end, not to a '/', so that a
// path with forward slashes survives; the value ends at the next quote, so
// that a comment after it stays out.
bool QuotedValue(std::string_view text, std::string_view key, std::string& value)
{
    std::string_view line;
    if (!KeyText(text, key, kLineEnds, line))
        return false;
    // Cleared before the quotes are looked for: a key with fewer than two quotes counts as found,
    // with an empty value.
    value.clear();
    const std::size_t open = line.find('"');
    if (open == std::string_view::npos)
        return true;
    const std::size_t close = line.find('"', open + 1);
    if (close != std::string_view::npos)
        value.assign(line.substr(open + 1, close - open - 1));
    return true;
}

// The text of a number: after the first '=' of the key's text; none when
// the key is missing.
std::optional<std::string> NumberText(std::string_view text, std::string_view key)
{
    std::string_view keyText;
    if (!KeyText(text, key, kNumberEnds, keyText))
        return std::nullopt;
    const std::size_t equals = keyText.find('=');
    // "RACenter= 5.5 // hour" arrives here as "RACenter= 5.5 " and leaves as " 5.5 ". Without '='
    // the text is empty, yet the key still counts as found.
    return std::string(equals == std::string_view::npos ? std::string_view() : keyText.substr(equals + 1));
}

// A missing key leaves value untouched, so the default set in RemoteRequest survives.
bool RealValue(std::string_view text, std::string_view key, double& value)
{
    const auto number = NumberText(text, key);
    if (number)
        value = platform::CrtAtof(*number);
    return number.has_value();
}

bool IntValue(std::string_view text, std::string_view key, int& value)
{
    const auto number = NumberText(text, key);
    if (number)
        value = platform::CrtAtoi(*number);
    return number.has_value();
}

} // namespace

RemoteRequestText ParseRemoteRequest(std::string_view text)
{
    RemoteRequestText out;
    RemoteRequest& r = out.request;
    // Every key is read, also after one is missing.
    bool complete = QuotedValue(text, "File", out.imagePath);
    // Kept out of complete: a request may come without a window name.
    out.hasAnswerWindow = QuotedValue(text, "NameOfWindow", out.answerWindow);
    complete &= IntValue(text, "Catalog", r.CatalogIndex);
    complete &= RealValue(text, "RACenter", r.RaCentre);
    complete &= RealValue(text, "DCCenter", r.DecCentre);
    complete &= RealValue(text, "RASize", r.RaSize);
    complete &= RealValue(text, "DCSize", r.DecSize);
    complete &= RealValue(text, "MMin", r.MagMin);
    complete &= RealValue(text, "MMax", r.MagMax);
    complete &= IntValue(text, "SourceOfCat", r.Source);
    // 0 becomes 1 and 7 becomes 2; a missing key has left the default 1.
    r.Source = std::clamp(r.Source, 1, 2);
    out.complete = complete;
    return out;
}

RemoteRequestRead ReadRemoteRequest(CImageFrame& frame, CProperties* settings, RemoteRequest& request)
{
    RemoteRequestRead read;
    if (!RemoveRemoteAnswers()) {
        read.result = RemoteReadResult::Unanswered;
        return read;
    }
    const std::string path = platform::FindReadableNoCase(
        {platform::DataFolder(), platform::ProgramFolder(), platform::ResultsFolder()}, kRequestFileName);
    platform::File file;
    if (path.empty() || !file.TryOpen(path, platform::File::Mode::Read))
        return read;
    std::string text;
    const std::int64_t length = file.Length();
    // The length is tested before the buffer is sized. An oversized file leaves text empty, so its
    // answer window is not known either.
    if (length <= kMaxRequestFileBytes) {
        text.resize(static_cast<std::size_t>(std::max<std::int64_t>(length, 0)));
        // Cuts the buffer to the bytes really read, so that a short read leaves no zero bytes at
        // the end.
        text.resize(file.Read(text.data(), text.size()));
    }
    file.Close();
    read.found = true;

    const RemoteRequestText parsed = ParseRemoteRequest(text);
    // Copied before the request is judged, so the caller has the window even when the answer is an
    // error.
    read.hasAnswerWindow = parsed.hasAnswerWindow;
    read.answerWindow = parsed.answerWindow;
    if (length > kMaxRequestFileBytes || !parsed.complete) {
        read.result = WriteRemoteErrorAnswer(-4) ? RemoteReadResult::Answered : RemoteReadResult::Unanswered;
        return read;
    }
    // The caller's request changes only from here on; it is also filled when the image then fails
    // to open.
    request = parsed.request;

    read.imagePath = platform::MapDrivePath(parsed.imagePath);
    // This return keeps the result NoRequest, though found is already true.
    if (read.imagePath.empty() || !platform::File().TryOpen(read.imagePath, platform::File::Mode::Read))
        return read;
    if (frame.Open(read.imagePath, settings) != 0) {
        read.result = WriteRemoteErrorAnswer(-2) ? RemoteReadResult::Answered : RemoteReadResult::Unanswered;
        return read;
    }
    read.result = RemoteReadResult::Loaded;
    return read;
}

std::string RemoteErrorAnswer(int code)
{
    const char* text = nullptr;
    switch (code) {
    case -2:
        text = "Unknown format of image";
        break;
    case -3:
        text = "Catalog";
        break;
    case -4:
        text = "Invalid data";
        break;
    case -21:
    case -24:
        text = "Unknown error";
        break;
    default:
        // The empty string tells WriteRemoteErrorAnswer that there is nothing to write.
        return std::string();
    }
    return FormatErrorAnswer(code, text) + "\r\n";
}

bool WriteRemoteErrorAnswer(int code)
{
    const std::string bytes = RemoteErrorAnswer(code);
    // The empty check comes first, so an unknown code leaves an existing answer file as it is.
    return !bytes.empty() && WriteAnswerFile(platform::DataFolder() + kAnswerFileName, bytes);
}

bool RemoveRemoteAnswers()
{
    if (!platform::RemoveFileOrShowError(platform::DataFolder() + kAnswerFileName))
        return false;
    const std::string identified = platform::MapDrivePath(kIdentifiedAnswerPath);
    // An empty mapped path leaves nothing to remove and counts as success.
    return identified.empty() || platform::RemoveFileOrShowError(identified);
}

} // namespace catalog
