/*
 * Answers whether a text is an assigned country code or a language code by looking it up in two
 * constant tables. Both lookups are binary searches, so they rely on the tables being sorted,
 * which is checked while compiling. Nothing is allocated or changed at run time, so the functions
 * can be called from several threads at once. Matching is exact: there is no trimming and no
 * change of case, and a caller with other spellings has to normalize them first.
 */
#include "calyra/iso_codes.h"

#include <algorithm>
#include <array>

namespace calyra {

namespace {

using namespace std::string_view_literals;

// Officially assigned ISO 3166-1 alpha-2 codes, sorted.
constexpr std::array COUNTRY_CODES{
    "AD"sv, "AE"sv, "AF"sv, "AG"sv, "AI"sv, "AL"sv, "AM"sv, "AO"sv, "AQ"sv, "AR"sv, "AS"sv, "AT"sv, "AU"sv, "AW"sv,
    "AX"sv, "AZ"sv, "BA"sv, "BB"sv, "BD"sv, "BE"sv, "BF"sv, "BG"sv, "BH"sv, "BI"sv, "BJ"sv, "BL"sv, "BM"sv, "BN"sv,
    "BO"sv, "BQ"sv, "BR"sv, "BS"sv, "BT"sv, "BV"sv, "BW"sv, "BY"sv, "BZ"sv, "CA"sv, "CC"sv, "CD"sv, "CF"sv, "CG"sv,
    "CH"sv, "CI"sv, "CK"sv, "CL"sv, "CM"sv, "CN"sv, "CO"sv, "CR"sv, "CU"sv, "CV"sv, "CW"sv, "CX"sv, "CY"sv, "CZ"sv,
    "DE"sv, "DJ"sv, "DK"sv, "DM"sv, "DO"sv, "DZ"sv, "EC"sv, "EE"sv, "EG"sv, "EH"sv, "ER"sv, "ES"sv, "ET"sv, "FI"sv,
    "FJ"sv, "FK"sv, "FM"sv, "FO"sv, "FR"sv, "GA"sv, "GB"sv, "GD"sv, "GE"sv, "GF"sv, "GG"sv, "GH"sv, "GI"sv, "GL"sv,
    "GM"sv, "GN"sv, "GP"sv, "GQ"sv, "GR"sv, "GS"sv, "GT"sv, "GU"sv, "GW"sv, "GY"sv, "HK"sv, "HM"sv, "HN"sv, "HR"sv,
    "HT"sv, "HU"sv, "ID"sv, "IE"sv, "IL"sv, "IM"sv, "IN"sv, "IO"sv, "IQ"sv, "IR"sv, "IS"sv, "IT"sv, "JE"sv, "JM"sv,
    "JO"sv, "JP"sv, "KE"sv, "KG"sv, "KH"sv, "KI"sv, "KM"sv, "KN"sv, "KP"sv, "KR"sv, "KW"sv, "KY"sv, "KZ"sv, "LA"sv,
    "LB"sv, "LC"sv, "LI"sv, "LK"sv, "LR"sv, "LS"sv, "LT"sv, "LU"sv, "LV"sv, "LY"sv, "MA"sv, "MC"sv, "MD"sv, "ME"sv,
    "MF"sv, "MG"sv, "MH"sv, "MK"sv, "ML"sv, "MM"sv, "MN"sv, "MO"sv, "MP"sv, "MQ"sv, "MR"sv, "MS"sv, "MT"sv, "MU"sv,
    "MV"sv, "MW"sv, "MX"sv, "MY"sv, "MZ"sv, "NA"sv, "NC"sv, "NE"sv, "NF"sv, "NG"sv, "NI"sv, "NL"sv, "NO"sv, "NP"sv,
    "NR"sv, "NU"sv, "NZ"sv, "OM"sv, "PA"sv, "PE"sv, "PF"sv, "PG"sv, "PH"sv, "PK"sv, "PL"sv, "PM"sv, "PN"sv, "PR"sv,
    "PS"sv, "PT"sv, "PW"sv, "PY"sv, "QA"sv, "RE"sv, "RO"sv, "RS"sv, "RU"sv, "RW"sv, "SA"sv, "SB"sv, "SC"sv, "SD"sv,
    "SE"sv, "SG"sv, "SH"sv, "SI"sv, "SJ"sv, "SK"sv, "SL"sv, "SM"sv, "SN"sv, "SO"sv, "SR"sv, "SS"sv, "ST"sv, "SV"sv,
    "SX"sv, "SY"sv, "SZ"sv, "TC"sv, "TD"sv, "TF"sv, "TG"sv, "TH"sv, "TJ"sv, "TK"sv, "TL"sv, "TM"sv, "TN"sv, "TO"sv,
    "TR"sv, "TT"sv, "TV"sv, "TW"sv, "TZ"sv, "UA"sv, "UG"sv, "UM"sv, "US"sv, "UY"sv, "UZ"sv, "VA"sv, "VC"sv, "VE"sv,
    "VG"sv, "VI"sv, "VN"sv, "VU"sv, "WF"sv, "WS"sv, "YE"sv, "YT"sv, "ZA"sv, "ZM"sv, "ZW"sv,
};

// ISO 639-1 codes, sorted.
constexpr std::array LANGUAGE_CODES{
    "aa"sv, "ab"sv, "ae"sv, "af"sv, "ak"sv, "am"sv, "an"sv, "ar"sv, "as"sv, "av"sv, "ay"sv, "az"sv, "ba"sv, "be"sv,
    "bg"sv, "bh"sv, "bi"sv, "bm"sv, "bn"sv, "bo"sv, "br"sv, "bs"sv, "ca"sv, "ce"sv, "ch"sv, "co"sv, "cr"sv, "cs"sv,
    "cu"sv, "cv"sv, "cy"sv, "da"sv, "de"sv, "dv"sv, "dz"sv, "ee"sv, "el"sv, "en"sv, "eo"sv, "es"sv, "et"sv, "eu"sv,
    "fa"sv, "ff"sv, "fi"sv, "fj"sv, "fo"sv, "fr"sv, "fy"sv, "ga"sv, "gd"sv, "gl"sv, "gn"sv, "gu"sv, "gv"sv, "ha"sv,
    "he"sv, "hi"sv, "ho"sv, "hr"sv, "ht"sv, "hu"sv, "hy"sv, "hz"sv, "ia"sv, "id"sv, "ie"sv, "ig"sv, "ii"sv, "ik"sv,
    "io"sv, "is"sv, "it"sv, "iu"sv, "ja"sv, "jv"sv, "ka"sv, "kg"sv, "ki"sv, "kj"sv, "kk"sv, "kl"sv, "km"sv, "kn"sv,
    "ko"sv, "kr"sv, "ks"sv, "ku"sv, "kv"sv, "kw"sv, "ky"sv, "la"sv, "lb"sv, "lg"sv, "li"sv, "ln"sv, "lo"sv, "lt"sv,
    "lu"sv, "lv"sv, "mg"sv, "mh"sv, "mi"sv, "mk"sv, "ml"sv, "mn"sv, "mr"sv, "ms"sv, "mt"sv, "my"sv, "na"sv, "nb"sv,
    "nd"sv, "ne"sv, "ng"sv, "nl"sv, "nn"sv, "no"sv, "nr"sv, "nv"sv, "ny"sv, "oc"sv, "oj"sv, "om"sv, "or"sv, "os"sv,
    "pa"sv, "pi"sv, "pl"sv, "ps"sv, "pt"sv, "qu"sv, "rm"sv, "rn"sv, "ro"sv, "ru"sv, "rw"sv, "sa"sv, "sc"sv, "sd"sv,
    "se"sv, "sg"sv, "si"sv, "sk"sv, "sl"sv, "sm"sv, "sn"sv, "so"sv, "sq"sv, "sr"sv, "ss"sv, "st"sv, "su"sv, "sv"sv,
    "sw"sv, "ta"sv, "te"sv, "tg"sv, "th"sv, "ti"sv, "tk"sv, "tl"sv, "tn"sv, "to"sv, "tr"sv, "ts"sv, "tt"sv, "tw"sv,
    "ty"sv, "ug"sv, "uk"sv, "ur"sv, "uz"sv, "ve"sv, "vi"sv, "vo"sv, "wa"sv, "wo"sv, "xh"sv, "yi"sv, "yo"sv, "za"sv,
    "zh"sv, "zu"sv,
};

// Binary search needs the order; a slip when editing a table fails the build.
static_assert(std::ranges::is_sorted(COUNTRY_CODES) && std::ranges::adjacent_find(COUNTRY_CODES) == COUNTRY_CODES.end());
// is_sorted alone lets equal neighbours pass. In a sorted table duplicates always stand next to
// each other, so adjacent_find reaching the end proves that every entry is there once.
static_assert(std::ranges::is_sorted(LANGUAGE_CODES) &&
              std::ranges::adjacent_find(LANGUAGE_CODES) == LANGUAGE_CODES.end());
// Pins the length of the country table, so an entry lost or added by mistake stops the build; a
// real change to the list must change this number too. LANGUAGE_CODES has no such count, and there
// only order and uniqueness are checked.
static_assert(COUNTRY_CODES.size() == 249);

}  // namespace

// Comparison is by bytes and over the whole text. "de" sorts behind every upper-case entry and is
// not found, "DEU" falls between "DE" and "DJ" and is not found, and the empty text sorts before
// "AD" and gives false as well.
bool is_iso3166_alpha2(std::string_view code) { return std::ranges::binary_search(COUNTRY_CODES, code); }

// The entries are lower-case, so "de" is found and "DE" is not. A tag with a region, such as
// "de-DE", is not found either; only its first part would be.
bool is_iso639_1(std::string_view code) { return std::ranges::binary_search(LANGUAGE_CODES, code); }

}  // namespace calyra
