#include "catalog/RemoteAnswer.h"

#include "platform/CRuntime.h"
#include "platform/Cp1251.h"

#include <algorithm>

namespace catalog {

namespace {

constexpr std::size_t kAnswerLineWidth = 78;

void AppendLine(std::string& text, std::string line)
{
    if (line.size() < kAnswerLineWidth)
        line.append(kAnswerLineWidth - line.size(), ' ');
    text += line;
    text += "\r\n";
}

} // namespace

std::string FormatErrorAnswer(int code, const std::string& utf8Text)
{
    return platform::Format("Error=    %d\r\nErrorText=\"", code) + platform::Utf8ToCp1251(utf8Text) + "\"";
}

std::string FormatIdentifiedAnswer(const IdentifiedFieldAnswer& a)
{
    using platform::Format;
    const FramePlateConstants& p = a.plate;
    std::string text;
    AppendLine(text, "Error=    1");
    AppendLine(text, "ErrorText=\"No Error\"");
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
    const std::size_t stars = std::min(a.starX.size(), a.starY.size());
    AppendLine(text, Format("NStars=   %d // N stars from catalog on image", static_cast<int>(stars)));
    for (std::size_t k = 0; k < stars; ++k) {
        AppendLine(text, Format("X%03d=     %05.0f // X[pix] of star", static_cast<int>(k), a.starX[k]));
        AppendLine(text, Format("Y%03d=     %05.0f // Y[pix] of star", static_cast<int>(k), a.starY[k]));
    }
    return text;
}

} // namespace catalog
