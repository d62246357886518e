#pragma once
// The designation of a measured object without its window: the packing of a
// typed designation into the observation lines' packed form and the last
// designations remembered in `desd.prp`.
#include <string>

namespace measure {

inline constexpr const char* kDesignationFileName = "desd.prp";

// A packed designation and what it is: a number (a numbered minor planet,
// periodic comet or a planet's code) or a provisional designation; at most
// one flag is set, none when nothing could be packed.
struct PackedDesignation {
    std::string text;
    bool numbered = false;
    bool provisional = false;
};

// Packs a designation typed in its readable form (UTF-8), tried in this
// order: "" gives nothing; a text ending in 'C', 'P' or 'D' a numbered
// periodic comet ("1P" gives "0001P", "P" alone "0004P"); year, half-month
// letter, optional second letter and count without blanks a provisional
// designation ("2006QK12" gives "K06Q12K", "2006QK123" "K06QC3K", a comet
// letter in front is kept: "C2006A1" gives "CK06A010"); a text of at least
// 7 characters beginning with 'J' or 'K' is taken as already packed (its
// first 7); a number of at most 5 digits, or of 6 below 620000, is packed
// ("433" gives "00433", "123456" "C3456"); a planet's or the Moon's name
// (Latin or Cyrillic, three letters) gives its code ("Jup" gives "   -5",
// "Moon" "  -11"); anything else nothing. A count above 619 cannot be
// packed and gives nothing.
PackedDesignation PackDesignation(const std::string& typed);

// The number field (5 characters) and the provisional field (7, or 8 for a
// comet's) of `desd.prp`; all zeros for none.
struct DesignationFields {
    std::string number = "00000";
    std::string provisional = "0000000";
};

// The full path of `desd.prp` in the DataFolder.
std::string DesignationFilePath();

// Reads `desd.prp` of the DataFolder: 5 bytes of number, 7 of provisional
// designation and one more when that begins with 'C', 'P' or 'D' (CP1251
// bytes in the file). A missing, unreadable or short file gives the all-zero
// fields and false; never throws.
bool LoadDesignationFields(DesignationFields& fields);

// Pads the fields as OK stores them: the number on the left with '0' to 5
// characters and cut to 5; the provisional designation on the left with '0'
// to 7 and, when it then begins with 'P', 'C' or 'D', on the right to 8 and
// cut to 8, otherwise cut to 7.
void PadDesignationFields(DesignationFields& fields);

// Pads the fields (PadDesignationFields) and replaces `desd.prp` whole with
// their bytes, without separators or line end. Throws platform::FileError
// when the file cannot be written.
void SaveDesignationFields(DesignationFields& fields);

} // namespace measure
