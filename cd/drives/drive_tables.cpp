// The MMC drive's built-in tables: the products of its special rules and its read constants. Their
// product texts are this library's own.
#include "cd/drives/drive_list.h"
#include "cd/drives/drive_mmc.h"

namespace drivelib {

const char* const kProductRowA = "VELNOR CDR-6";
const char* const kProductRowB = "VELNOR RW-4";
const char* const kProductRowC = "VELNOR RW-4T";
const char* const kProduct1412 = "VS-R08 008";
const char* const kReadCdProducts[2] = {"VELNOR CDROM-48", "VS-R12 012"};

// Row 0 is never taken for a match: callers read index 0 as not found.
const ReadConstRow kReadConstTable[] = {
    {"VSIM", "VS-TOC 00", 1, 0x00},
    {"VSIM", "VS-TOC 01", 0, 0x81},
    {"VSIM", "VS-TOC 02", 0, 0x00},
    {"VSIM", "VS-TOC 03", 0, 0x80},
    {"VSIM", "VS-TOC 04", 0, 0x00},
    {"VSIM", "VS-TOC 05", 1, 0x00},
    {"VSIM", "VS-TOC 06", 0, 0x81},
    {"VSIM", "VS-TOC 07", 0, 0x00},
    {"VSIM", "VS-TOC 08", 0, 0x80},
    {"VSIM", "VS-TOC 09", 0, 0x00},
    {"VSIM", "VS-TOC 10", 1, 0x00},
    {"VSIM", "VS-TOC 11", 0, 0x81},
    {"VSIM", "VS-TOC 12", 0, 0x00},
    {"VSIM", "VS-TOC 13", 0, 0x80},
    {"VSIM", "VS-TOC 14", 0, 0x00},
    {"VSIM", "VS-TOC 15", 1, 0x00},
    {"VSIM", "VS-TOC 16", 0, 0x81},
    {"VSIM", "VS-TOC 17", 0, 0x00},
    {"VSIM", "VS-TOC 18", 0, 0x80},
    {"VSIM", "VS-TOC 19", 0, 0x00},
    {"VSIM", "VS-TOC 20", 1, 0x00},
    {"VSIM", "VS-TOC 21", 0, 0x81},
    {"VSIM", "VS-TOC 22", 0, 0x00},
    {"VSIM", "VS-TOC 23", 0, 0x80},
    {"VSIM", "VS-TOC 24", 0, 0x00},
    {"VSIM", "VS-TOC 25", 1, 0x00},
    {"VSIM", "VS-TOC 26", 0, 0x81},
    {"VSIM", "VS-TOC 27", 0, 0x00},
    {"VSIM", "VS-TOC 28", 0, 0x80},
    {"VSIM", "VS-TOC 29", 0, 0x00},
    {"VSIM", "VS-TOC 30", 1, 0x00},
    {"VSIM", "VS-TOC 31", 0, 0x81},
    {"VSIM", "VS-TOC 32", 0, 0x00},
    {"VSIM", "VS-TOC 33", 0, 0x80},
    {"VSIM", "VS-TOC 34", 0, 0x00},
    {"VSIM", "VS-TOC 35", 1, 0x00},
    {nullptr, nullptr, 0, 0},
};

}  // namespace drivelib
