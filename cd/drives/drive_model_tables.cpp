// The product lists of the per-model drive classes and the drive list's identification table, which
// agree: every row's product is in the list of the class its command type creates. The texts are
// this library's own.
#include "cd/drives/drive_list.h"
#include "cd/drives/drive_models.h"

namespace drivelib {

// Holds constant tables that tie a drive's product text to the class that runs it. Each
// identification row gives a text, a command type and a number that runs from 1 to 105 in row
// order, until a closing row of zeros. The lists further down group texts by model, and
// kModelProducts finds a list by model number. Command type and model number are separate
// numberings: VS-R08 063 has type 8 yet stands in the list of model 17, while type 17 belongs to a
// product of model 22. A new product for a model therefore needs a row, a list entry and a higher
// count.
const IdentificationRow kIdentificationTable[kIdentificationRows] = {
    {"VELNOR CDR-6", 0, 1},
    {"VELNOR RW-4", 0, 2},
    {"VELNOR RW-4T", 0, 3},
    {"VELNOR CDROM-48", 0, 4},
    {"VS-R25 005", 25, 5},
    {"VS-R25 006", 25, 6},
    {"VS-R25 007", 25, 7},
    {"NOT_SUPPORT_VS_MODEL_25_RECORDER", 25, 8},
    {"VS-R25 009", 25, 9},
    {"VS-R03 010", 3, 10},
    {"VS-R03 011", 3, 11},
    {"VS-R03 012", 3, 12},
    {"VS-R03 013", 3, 13},
    {"VS-R03 014", 3, 14},
    {"VS-R03 015", 3, 15},
    {"VS-R03 016", 3, 16},
    {"VS-R03 017", 3, 17},
    {"VS-R03 018", 3, 18},
    {"VS-R03 019", 3, 19},
    {"VS-R03 020", 3, 20},
    {"VS-R03 021", 3, 21},
    {"VS-R03 022", 3, 22},
    {"VS-R03 023", 3, 23},
    {"VS-R03 024", 3, 24},
    {"VS-R03 025", 3, 25},
    {"VS-R03 026", 3, 26},
    {"VS-R03 027", 3, 27},
    {"VS-R03 028", 3, 28},
    {"VS-R29 029", 29, 29},
    {"VS-R29 030", 29, 30},
    {"VS-R29 031", 29, 31},
    {"VS-R12 032", 12, 32},
    {"VS-R12 033", 12, 33},
    {"NOT_SUPPORT_VS_GROUP_A_RECORDER", 1, 34},
    {"VS-R09 035", 9, 35},
    {"VS-R14 036", 14, 36},
    {"VS-R14 037", 14, 37},
    {"VS-R14 038", 14, 38},
    {"VS-R14 039", 14, 39},
    {"VS-R14 040", 14, 40},
    {"VS-R26 041", 26, 41},
    {"VS-R26 042", 26, 42},
    {"VS-R26 043", 26, 43},
    {"VS-R11 044", 11, 44},
    {"VS-R11 045", 11, 45},
    {"VS-R11 046", 11, 46},
    {"VS-R13 047", 13, 47},
    {"VS-R13 048", 13, 48},
    {"NOT_SUPPORT_VS_MODEL_09_RECORDER", 2, 49},
    {"VS-R23 050", 23, 50},
    {"VS-R23 051", 23, 51},
    {"VS-R27 052", 27, 52},
    {"VS-R27 053", 27, 53},
    {"VS-R27 054", 27, 54},
    {"VS-R27 055", 27, 55},
    {"VS-R27 056", 27, 56},
    {"VS-R27 057", 27, 57},
    {"VS-R18 058", 18, 58},
    {"VS-R18 059", 18, 59},
    {"VS-R24 060", 24, 60},
    {"VS-R22 061", 22, 61},
    {"VS-R22 062", 22, 62},
    {"VS-R08 063", 8, 63},
    {"VS-R19 064", 19, 64},
    {"VS-R19 065", 19, 65},
    {"VS-R19 066", 19, 66},
    {"VS-R19 067", 19, 67},
    {"VS-R19 068", 19, 68},
    {"VS-R19 069", 19, 69},
    {"VS-R19 070", 19, 70},
    {"VS-R19 071", 19, 71},
    {"VS-R19 072", 19, 72},
    {"VS-R19 073", 19, 73},
    {"VS-R19 074", 19, 74},
    {"VS-R19 075", 19, 75},
    {"VS-R19 076", 19, 76},
    {"VS-R19 077", 19, 77},
    {"VS-R19 078", 19, 78},
    {"VS-R19 079", 19, 79},
    {"VS-R10 080", 10, 80},
    {"VS-R10 081", 10, 81},
    {"VS-R16 082", 16, 82},
    {"VS-R16 083", 16, 83},
    {"VS-R16 084", 16, 84},
    {"VS-R16 085", 16, 85},
    {"VS-R17 086", 17, 86},
    {"VS-R15 087", 15, 87},
    {"VS-R15 088", 15, 88},
    {"VS-R15 089", 15, 89},
    {"VS-R28 090", 28, 90},
    {"VS-R07 091", 7, 91},
    {"VS-R07 092", 7, 92},
    {"VS-R07 093", 7, 93},
    {"VS-R07 094", 7, 94},
    {"VS-R07 095", 7, 95},
    {"VS-R07 096", 7, 96},
    {"VS-R07 097", 7, 97},
    {"VS-R07 098", 7, 98},
    {"VS-R05 099", 5, 99},
    {"VS-R05 100", 5, 100},
    {"VS-R05 101", 5, 101},
    {"VS-R05 102", 5, 102},
    {"VS-R05 103", 5, 103},
    {"VS-R05 104", 5, 104},
    {"VS-R21 105", 21, 105},
    {"", 0, 0},
};

// The same text is in the type 1 row above and is the whole of kModel02Products, each written as
// its own literal. A change has to reach all three, and comparing needs the characters, as the
// pointers may differ.
const char* const kGroupAMarker = "NOT_SUPPORT_VS_GROUP_A_RECORDER";

// Each list length is repeated by hand in kModelProducts, so an added or removed name needs its
// number changed there as well. These two products carry command type 12, not 1.
static const char* const kModel01Products[] = {"VS-R12 032", "VS-R12 033"};
static const char* const kModel02Products[] = {"NOT_SUPPORT_VS_GROUP_A_RECORDER"};
static const char* const kModel03Products[] = {"VS-R09 035"};
static const char* const kModel04Products[] = {"VS-R14 036", "VS-R14 037", "VS-R14 038", "VS-R14 039", "VS-R14 040"};
// All three also stand in kModel25Products and their rows carry type 25, so a text can belong to
// two lists, and finding it in this one does not give its command type.
static const char* const kModel05Products[] = {"VS-R25 006", "VS-R25 007", "VS-R25 009"};
static const char* const kModel06Products[] = {"VS-R26 041", "VS-R26 042", "VS-R26 043"};
static const char* const kModel07Products[] = {"VS-R11 044", "VS-R11 045", "VS-R11 046"};
static const char* const kModel08Products[] = {"VS-R13 047", "VS-R13 048"};
static const char* const kModel09Products[] = {"NOT_SUPPORT_VS_MODEL_09_RECORDER"};
// These are the 19 rows of command type 3, numbers 010 to 028.
static const char* const kModel10Products[] = {"VS-R03 010", "VS-R03 011", "VS-R03 012", "VS-R03 013", "VS-R03 014", "VS-R03 015", "VS-R03 016", "VS-R03 017", "VS-R03 018", "VS-R03 019", "VS-R03 020", "VS-R03 021", "VS-R03 022", "VS-R03 023", "VS-R03 024", "VS-R03 025", "VS-R03 026", "VS-R03 027", "VS-R03 028"};
static const char* const kModel11Products[] = {"VS-R23 050", "VS-R23 051"};
static const char* const kModel12Products[] = {"VS-R27 052", "VS-R27 053", "VS-R27 054", "VS-R27 055", "VS-R27 056", "VS-R27 057"};
static const char* const kModel13Products[] = {"VS-R18 058", "VS-R18 059"};
static const char* const kModel14Products[] = {"VS-R24 060"};
static const char* const kModel15Products[] = {"VS-R22 061", "VS-R22 062"};
// Shared with kModel10Products; the row for this text has type 3, like the other names of that
// list.
static const char* const kModel16Products[] = {"VS-R03 025"};
// CDriveModel17 fills its speed table only when ModelId gives 1 for its product, so a second name
// here may need speed values of its own.
static const char* const kModel17Products[] = {"VS-R08 063"};
// Sixteen names are the type 19 rows; VS-R29 030, set between 074 and 075, has type 29 and is in
// kModel21Products too.
static const char* const kModel18Products[] = {"VS-R19 064", "VS-R19 065", "VS-R19 066", "VS-R19 067", "VS-R19 068", "VS-R19 069", "VS-R19 070", "VS-R19 071", "VS-R19 072", "VS-R19 073", "VS-R19 074", "VS-R29 030", "VS-R19 075", "VS-R19 076", "VS-R19 077", "VS-R19 078", "VS-R19 079"};
static const char* const kModel19Products[] = {"VS-R10 080", "VS-R10 081"};
static const char* const kModel20Products[] = {"VS-R16 082", "VS-R16 083", "VS-R16 084", "VS-R16 085"};
static const char* const kModel21Products[] = {"VS-R29 029", "VS-R29 030", "VS-R29 031"};
static const char* const kModel22Products[] = {"VS-R17 086"};
static const char* const kModel23Products[] = {"VS-R15 087", "VS-R15 088", "VS-R15 089"};
static const char* const kModel24Products[] = {"VS-R28 090"};
// Holds the five rows of type 25, the one case where command type and model number are equal.
static const char* const kModel25Products[] = {"VS-R25 005", "VS-R25 006", "VS-R25 007", "NOT_SUPPORT_VS_MODEL_25_RECORDER", "VS-R25 009"};
static const char* const kModel26Products[] = {"VS-R07 091", "VS-R07 092", "VS-R07 093", "VS-R07 094", "VS-R07 095", "VS-R07 096", "VS-R07 097", "VS-R07 098"};
static const char* const kModel27Products[] = {"VS-R05 099", "VS-R05 100", "VS-R05 101", "VS-R05 102", "VS-R05 103", "VS-R05 104"};
static const char* const kModel28Products[] = {"VS-R21 105"};

// Indexed directly by model number, so entry 0 is an empty filler and 29 entries cover models 1 to
// 28. A count above the real length would let a reader run past the array, and one below it would
// hide the last names.
const ModelProducts kModelProducts[29] = {
    {nullptr, 0},
    {kModel01Products, 2},
    {kModel02Products, 1},
    {kModel03Products, 1},
    {kModel04Products, 5},
    {kModel05Products, 3},
    {kModel06Products, 3},
    {kModel07Products, 3},
    {kModel08Products, 2},
    {kModel09Products, 1},
    {kModel10Products, 19},
    {kModel11Products, 2},
    {kModel12Products, 6},
    {kModel13Products, 2},
    {kModel14Products, 1},
    {kModel15Products, 2},
    {kModel16Products, 1},
    {kModel17Products, 1},
    {kModel18Products, 17},
    {kModel19Products, 2},
    {kModel20Products, 4},
    {kModel21Products, 3},
    {kModel22Products, 1},
    {kModel23Products, 3},
    {kModel24Products, 1},
    {kModel25Products, 5},
    {kModel26Products, 8},
    {kModel27Products, 6},
    {kModel28Products, 1},
};

}  // namespace drivelib
