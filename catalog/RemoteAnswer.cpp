#include "catalog/RemoteAnswer.h"

#include "platform/AtomicFile.h"
#include "platform/CRuntime.h"
#include "platform/Cp1251.h"
#include "platform/FileError.h"
#include "platform/Prompter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

namespace catalog {

namespace {

constexpr std::size_t kAnswerLineWidth = 78;
constexpr std::size_t kHeaderLines = 25;

void AppendLine(std::string& text, std::string_view line)
{
    text += line;
    if (line.size() < kAnswerLineWidth)
        text.append(kAnswerLineWidth - line.size(), ' ');
    text += "\r\n";
}

// Writes value with at least `width` digits, zeros in front; returns the end.
char* PutZeroPadded(char* at, char* end, unsigned long long value, int width)
{
    char digits[24];
    const auto [last, ec] = std::to_chars(digits, digits + sizeof digits, value);
    (void)ec; // 24 bytes hold every unsigned long long
    const auto n = static_cast<int>(last - digits);
    for (int k = n; k < width && at < end; ++k)
        *at++ = '0';
    const auto copied = std::min<std::ptrdiff_t>(n, end - at);
    return std::copy(digits, digits + copied, at);
}

// One star line, "X%03d=     %05.0f // X[pix] of star" for the axis 'X' or
// 'Y'. Large answers hold hundreds of thousands of these lines, so the usual
// case is written by hand: a position on a frame, whose "%.0f" is the exact
// value rounded to a whole number in the current rounding mode, as llrint
// rounds it. Negative zero, negatives, NaN and huge values take the
// formatter.
void AppendStarLine(std::string& text, char axis, int star, double position)
{
    if (!(position >= 0 && position < 1e15) || std::signbit(position) || star < 0) {
        AppendLine(text, platform::Format("%c%03d=     %05.0f // %c[pix] of star", axis, star, position, axis));
        return;
    }
    char line[96];
    char* const end = line + sizeof line;
    char* at = line;
    *at++ = axis;
    at = PutZeroPadded(at, end, static_cast<unsigned long long>(star), 3);
    for (const char c : std::string_view("=     "))
        *at++ = c;
    at = PutZeroPadded(at, end, static_cast<unsigned long long>(std::llrint(position)), 5);
    for (const char c : std::string_view(" // ?[pix] of star"))
        *at++ = c == '?' ? axis : c;
    AppendLine(text, std::string_view(line, static_cast<std::size_t>(at - line)));
}

} // namespace

std::string FormatErrorAnswer(int code, const std::string& utf8Text)
{
    return platform::Format("Error=    %d\r\nErrorText=\"", code) + platform::Utf8ToCp1251(utf8Text) + "\"";
}

bool WriteAnswerFile(const std::string& path, const std::string& bytes)
{
    if (path.empty())
        return false;
    try {
        platform::ReplaceFileAtomically(path, bytes);
        return true;
    } catch (const platform::FileError& error) {
        platform::ShowFileError(error);
        return false;
    }
}

std::string FormatIdentifiedAnswer(const IdentifiedFieldAnswer& a)
{
    using platform::Format;
    const FramePlateConstants& p = a.plate;
    const std::size_t stars = std::min(a.starX.size(), a.starY.size());
    std::string text;
    // Every line but a few overlong header lines is 80 bytes with its end.
    text.reserve((kHeaderLines + 2 * stars + 4) * (kAnswerLineWidth + 2));
    AppendLine(text, "Error=    1");
    AppendLine(text, "ErrorText=\"" + platform::Utf8ToCp1251(a.errorText) + "\"");
    AppendLine(text, Format("RACenter= %10.7f // hour", a.centreRa));
    AppendLine(text, Format("DCCenter= %10.6f // deg", a.centreDec));
    AppendLine(text, Format("NOutStars=%d", a.matchedStars));
    AppendLine(text, Format("NInStars= %d", a.offeredStars));
    AppendLine(text, Format("Mx=       %10.5f // \"/pix", a.mx));
    AppendLine(text, Format("My=       %10.5f // \"/pix", a.my));
    AppendLine(text, Format("Gamma=    %10.7f // deg", a.gamma));
    AppendLine(text, Format("Theta=    %10.6f // deg", a.theta));
    AppendLine(text, Format("RAOptCen= %10.7f // hour", a.extractRa));
    AppendLine(text, Format("DCOptCen=  %11.7f // deg", a.extractDec));
    AppendLine(text, Format("a0=       %15.7f // ksi[arc sec]=a0+a1*x[pix]+a2*y[pix]", p.xi_0));
    AppendLine(text, Format("a1=       %15.7f // eta[arc sec]=b0+b1*x[pix]+b2*y[pix]", p.xi_x));
    AppendLine(text, Format("a2=       %15.7f // x[pix]=c0+c1*ksi[arc sec]+c2*eta[arc sec]", p.xi_y));
    AppendLine(text, Format("b0=       %15.7f // y[pix]=d0+d1*ksi[arc sec]+d2*eta[arc sec]", p.eta_0));
    AppendLine(text, Format("b1=       %15.7f", p.eta_x));
    AppendLine(text, Format("b2=       %15.7f", p.eta_y));
    AppendLine(text, Format("c0=       %15.7f", p.xi_0));
    AppendLine(text, Format("c1=       %15.7f", p.xi_x));
    AppendLine(text, Format("c2=       %15.7f", p.xi_y));
    AppendLine(text, Format("d0=       %15.7f", p.eta_0));
    AppendLine(text, Format("d1=       %15.7f", p.eta_x));
    AppendLine(text, Format("d2=       %15.7f", p.eta_y));
    AppendLine(text, Format("NStars=   %d // N stars from catalog on image", static_cast<int>(stars)));
    for (std::size_t k = 0; k < stars; ++k) {
        AppendStarLine(text, 'X', static_cast<int>(k), a.starX[k]);
        AppendStarLine(text, 'Y', static_cast<int>(k), a.starY[k]);
    }
    return text;
}

} // namespace catalog
