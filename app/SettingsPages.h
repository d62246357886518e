#pragma once
// The pages of the settings sheet. Each page holds copies of settings of
// CProperties under the members' names; CIPropertySheet (SettingsSheet.h)
// copies them in before the run and out after OK. Every page but the
// folders page has a button 1039 "По умолчанию" that fills its fields from
// orvela.dpr in the DataFolder; nothing is written by the pages.
#include "platform/ui/Controls.h"
#include "platform/ui/PropertySheet.h"

#include <cstdint>
#include <string>

class CProperties;

// Degree text of a latitude or longitude: |degrees| as "%d", with "-" in
// front when positive is 0 (so that minus zero keeps its sign).
std::string FormatDegreeText(std::int32_t degrees, std::int32_t positive);
// Back from the text: |the integer at the start of the text| (0 when it does
// not start with one; clamped to the int32 range), negated with positive 0
// when the text holds a "-" anywhere, otherwise positive 1.
void ParseDegreeText(const std::string& text, std::int32_t& degrees, std::int32_t& positive);

// The leading decimal number of a text (blanks, sign, digits, point,
// exponent), 0 when there is none; no "inf", "nan" or hexadecimal.
double LeadingNumber(const std::string& text);

// What the pages share: the block that the default buttons start from.
class CSettingsPage : public platform::ui::CPropertyPage {
public:
    using CPropertyPage::CPropertyPage;
    // The settings block the sheet copied from (a default button reads
    // orvela.dpr over a copy of it); may be null.
    const CProperties* m_pSettings = nullptr;

    // Copy the page's fields from a settings block, and back.
    virtual void CopyFrom(const CProperties& p) = 0;
    virtual void CopyTo(CProperties& p) const = 0;

protected:
    // The default button's work: reads DataFolder + "orvela.dpr" over a copy
    // of the settings holding what the page shows, and copies the result
    // into the page. Items past a short file keep the page's values. Gives
    // false, the page untouched, without settings or when the file cannot be
    // opened (the file error is shown) or is damaged (with its own message).
    bool TakeDefaults();

    // Visitors for a page's list of the members it shares with the settings
    // under one name: the setting into the member, or the member back.
    static constexpr auto kIntoPage = [](auto& member, const auto& setting) { member = setting; };
    static constexpr auto kIntoSettings = [](const auto& member, auto& setting) { setting = member; };
};

// "Обсерватория": site and MPC report options.
class CMyPropertyPage1 : public CSettingsPage {
public:
    CMyPropertyPage1();
    std::int32_t m_nLatMin = 0;
    std::int32_t m_nLatSec = 0;
    std::int32_t m_nLonMin = 0;
    std::int32_t m_nLonSec = 0;
    std::string m_strObservatoryName;
    double m_dHeight = 0.0;
    double m_dTimeCorrection = 0.0;  // 1029 "время +", seconds, within settings::kTimeCorrectionRange
    std::string m_strMpcCode;
    int m_bMpcIncludeMagnitude = 0;
    int m_bMpcExtraDigit = 0;
    int m_bMpcExtraInfo = 0;
    std::string m_strLonDeg;
    std::string m_strLatDeg;

    void CopyFrom(const CProperties& p) override;
    void CopyTo(CProperties& p) const override;

protected:
    void BuildControls() override;
    void DoDataExchange(platform::ui::CDataExchange* pDX) override;

private:
    void OnDefault();
};

// "Телескоп": telescope and camera; focal length, pixel sizes and scales
// are kept consistent by the change handlers of their edits.
class CMyPropertyPage2 : public CSettingsPage {
public:
    CMyPropertyPage2();
    double m_dFocalLength = 0.0;  // mm
    double m_dScaleX = 0.0;       // arc seconds per pixel
    double m_dScaleY = 0.0;
    double m_dPixelSizeX = 0.0;   // mm
    double m_dPixelSizeY = 0.0;
    std::string m_strTelescopeName;
    int m_bNewScale = 0;
    int m_bLoadPartOfImage = 0;
    int m_bNoDesignationDialog = 0;
    std::string m_strScaleY;
    std::string m_strFocalLength;
    std::string m_strPixelSizeX;
    std::string m_strPixelSizeY;
    std::string m_strScaleX;

    void CopyFrom(const CProperties& p) override;
    void CopyTo(CProperties& p) const override;

protected:
    void BuildControls() override;
    void DoDataExchange(platform::ui::CDataExchange* pDX) override;
    bool OnInitDialog() override;
    // Takes the fields and also checks that the five numbers are finite.
    bool OnKillActive() override;

private:
    bool m_bLeaving = false;  // OnKillActive's exchange is running
    void FormatNumbers();
    void OnEdited(int id);
    void OnDefault();
};

// "Измерения": measurement options.
class CMyPropertyPage3 : public CSettingsPage {
public:
    CMyPropertyPage3();
    platform::ui::CButton m_checkFieldCorrection;
    int m_bVariableExponent = 0;
    int m_bLorentzProfile = 0;
    int m_bMoffatProfile = 0;
    int m_bEllipticImages = 0;
    int m_bFloatingAperture = 0;
    int m_bCommonAB = 0;
    int m_bApertureCentring = 0;
    std::int32_t m_nAperture = 0;  // pixels, 0..100
    double m_dExponent = 0.0;
    int m_bFieldCorrection = 0;

    void CopyFrom(const CProperties& p) override;
    void CopyTo(CProperties& p) const override;

protected:
    void BuildControls() override;
    void DoDataExchange(platform::ui::CDataExchange* pDX) override;
    bool OnInitDialog() override;

private:
    void OnDefault();
};

// The note under "Включать WCS систему в fits файл": the check changes the
// image file itself.
inline constexpr const char* kWcsInFileNote =
    "Карточки WCS записываются в сам исходный fits файл; заменённые и удалённые карточки "
    "файла сохраняются в его заголовке строками HISTORY.";

// "Отождествление": field identification.
class CMyPropertyPage4 : public CSettingsPage {
public:
    CMyPropertyPage4();
    platform::ui::CEdit m_editThetaTolerance;
    platform::ui::CEdit m_editTheta;
    std::int32_t m_nFrameStars = 5;     // 5..100
    std::int32_t m_nCatalogStars = 5;   // 5..200, its edit hidden
    double m_dIdentMaxResidual = 1.0;   // pixels, 0.01..100
    std::int32_t m_nIdentMinStars = 4;  // 4..100
    int m_bWriteWcs = 0;
    int m_bUseOrientation = 0;
    double m_dTheta = 0.0;              // degrees, -90..90
    double m_dThetaTolerance = 1.0;     // degrees, 0.1..20
    int m_bUseOverexposed = 0;
    int m_bExternalCatalogModule = 0;
    int m_bVeryManyStars = 0;

    // The catalogue-star count is clamped into 5..200 on the way in: its
    // edit is hidden, so a stored value outside would lock the page.
    void CopyFrom(const CProperties& p) override;
    void CopyTo(CProperties& p) const override;

protected:
    void BuildControls() override;
    void DoDataExchange(platform::ui::CDataExchange* pDX) override;
    bool OnInitDialog() override;

private:
    void SetOrientationEditsReadOnly();
    void OnDefault();
};

// "Поиск движущихся объектов": built and copied in and out, never shown.
class CMyPropertyPage5 : public CSettingsPage {
public:
    CMyPropertyPage5();
    double m_dMinMotion = 2.0;          // pixels, 0.5..200
    double m_dMotionMaxResidual = 1.0;  // pixels
    double m_dSignalLevel = 3.0;        // sigma
    std::int32_t m_nBlinkFrequency = 10;  // 10 ms units, 1..300

    void CopyFrom(const CProperties& p) override;
    void CopyTo(CProperties& p) const override;

protected:
    void BuildControls() override;
    void DoDataExchange(platform::ui::CDataExchange* pDX) override;

private:
    void OnDefault();
};

// "Вычисление экваториальных координат": the plate solution.
class CMyPropertyPage6 : public CSettingsPage {
public:
    CMyPropertyPage6();
    platform::ui::CComboBox m_comboResidualUnit;
    platform::ui::CEdit m_editTemperature;
    platform::ui::CEdit m_editPressure;
    int m_bRefraction = 0;
    int m_bLinear = 0;
    int m_bEightConstants = 0;
    int m_bOrder2 = 0;
    int m_bOrder3 = 0;
    int m_bOrder4 = 0;
    int m_bOpticalCentreAtImageCentre = 0;
    double m_dPressure = 0.0;
    double m_dTemperature = 0.0;
    double m_dCoordMaxResidual = 1.0;     // 0..100000
    std::int32_t m_nResidualUnit = 0;     // 0 pixsels, 1 arc seconds, 2 sigma
    std::uint32_t m_nLocalMinStars = 10;  // 4..1000
    double m_dLocalMaxEmptySector = 90.0; // degrees, 1..180

    // The five radios from the order and the eight-constant switch, and back
    // (the switch first, then the order; no radio set keeps order).
    void SetOrderRadios(std::int32_t order, std::int32_t eightConstants);
    void GetOrder(std::int32_t& order, std::int32_t& eightConstants) const;

    void CopyFrom(const CProperties& p) override;
    void CopyTo(CProperties& p) const override;

protected:
    void BuildControls() override;
    void DoDataExchange(platform::ui::CDataExchange* pDX) override;
    bool OnInitDialog() override;

private:
    void SetRefractionEditsReadOnly();
    void OnDefault();
};

// "Папки каталогов": the nine catalogue folders of cat.prp.
class CMyPropertyPage7 : public CSettingsPage {
public:
    CMyPropertyPage7();
    std::string m_strUcac2Folder1;
    std::string m_strUcac2Folder2;
    std::string m_strUcac2Folder3;
    std::string m_strUcac3Folder1;
    std::string m_strUcac3Folder2;
    std::string m_strUcac4Folder1;
    std::string m_strUcac4Folder2;
    std::string m_strUsnoFolder;
    std::string m_strTycho2Folder;

    void CopyFrom(const CProperties& p) override;
    void CopyTo(CProperties& p) const override;

protected:
    void BuildControls() override;
    void DoDataExchange(platform::ui::CDataExchange* pDX) override;

private:
    void Browse(std::string& folder);
    // Button 1044: the default catalogue folders into the fields.
    void OnResetFolders();
};
