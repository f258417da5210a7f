// The status server's pictures compiled in: the status window's pictures and
// button faces, and the tray icons. Written by draw_pictures.py together
// with the files in xpm/ that it includes; change the drawing there and run
// it again rather than editing this file.
#include "pictures.h"

namespace {

#include "xpm/status_11.xpm"
#include "xpm/status_12.xpm"
#include "xpm/status_21.xpm"
#include "xpm/status_22.xpm"
#include "xpm/status_31.xpm"
#include "xpm/status_41.xpm"
#include "xpm/status_42.xpm"
#include "xpm/status_43.xpm"
#include "xpm/status_44.xpm"
#include "xpm/status_45.xpm"
#include "xpm/status_46.xpm"
#include "xpm/status_47.xpm"
#include "xpm/status_51.xpm"
#include "xpm/status_52.xpm"
#include "xpm/status_53.xpm"
#include "xpm/status_54.xpm"
#include "xpm/status_55.xpm"
#include "xpm/status_56.xpm"
#include "xpm/status_57.xpm"
#include "xpm/status_61.xpm"
#include "xpm/status_62.xpm"
#include "xpm/status_63.xpm"
#include "xpm/status_64.xpm"
#include "xpm/status_65.xpm"
#include "xpm/status_66.xpm"
#include "xpm/status_67.xpm"
#include "xpm/status_71.xpm"
#include "xpm/status_72.xpm"
#include "xpm/status_73.xpm"
#include "xpm/status_74.xpm"
#include "xpm/status_75.xpm"
#include "xpm/status_76.xpm"
#include "xpm/status_77.xpm"
#include "xpm/status_213.xpm"
#include "xpm/status_214.xpm"
#include "xpm/button_MANUP.xpm"
#include "xpm/button_MANDOWN.xpm"
#include "xpm/button_MINUP.xpm"
#include "xpm/button_MINDOWN.xpm"
#include "xpm/button_CLOSEUP.xpm"
#include "xpm/button_CLOSEDOWN.xpm"
#include "xpm/icon_110_32.xpm"
#include "xpm/icon_110_16.xpm"
#include "xpm/icon_125_32.xpm"
#include "xpm/icon_125_16.xpm"
#include "xpm/icon_144_32.xpm"
#include "xpm/icon_144_16.xpm"
#include "xpm/icon_145_32.xpm"
#include "xpm/icon_145_16.xpm"
#include "xpm/icon_167_32.xpm"
#include "xpm/icon_167_16.xpm"
#include "xpm/icon_168_32.xpm"
#include "xpm/icon_168_16.xpm"
#include "xpm/icon_169_32.xpm"
#include "xpm/icon_169_16.xpm"
#include "xpm/icon_170_32.xpm"
#include "xpm/icon_170_16.xpm"
#include "xpm/icon_171_32.xpm"
#include "xpm/icon_171_16.xpm"
#include "xpm/icon_172_32.xpm"
#include "xpm/icon_172_16.xpm"
#include "xpm/icon_173_32.xpm"
#include "xpm/icon_173_16.xpm"
#include "xpm/icon_176_32.xpm"
#include "xpm/icon_176_16.xpm"
#include "xpm/icon_177_32.xpm"
#include "xpm/icon_177_16.xpm"
#include "xpm/icon_178_32.xpm"
#include "xpm/icon_178_16.xpm"
#include "xpm/icon_179_32.xpm"
#include "xpm/icon_179_16.xpm"
#include "xpm/icon_180_32.xpm"
#include "xpm/icon_180_16.xpm"
#include "xpm/icon_181_32.xpm"
#include "xpm/icon_181_16.xpm"
#include "xpm/icon_182_32.xpm"
#include "xpm/icon_182_16.xpm"
#include "xpm/icon_183_32.xpm"
#include "xpm/icon_183_16.xpm"
#include "xpm/icon_184_32.xpm"
#include "xpm/icon_184_16.xpm"
#include "xpm/icon_185_32.xpm"
#include "xpm/icon_185_16.xpm"
#include "xpm/icon_186_32.xpm"
#include "xpm/icon_186_16.xpm"
#include "xpm/icon_187_32.xpm"
#include "xpm/icon_187_16.xpm"
#include "xpm/icon_189_32.xpm"
#include "xpm/icon_189_16.xpm"
#include "xpm/icon_190_32.xpm"
#include "xpm/icon_190_16.xpm"
#include "xpm/icon_191_32.xpm"
#include "xpm/icon_191_16.xpm"
#include "xpm/icon_192_32.xpm"
#include "xpm/icon_192_16.xpm"
#include "xpm/icon_193_32.xpm"
#include "xpm/icon_193_16.xpm"
#include "xpm/icon_194_32.xpm"
#include "xpm/icon_194_16.xpm"
#include "xpm/icon_195_32.xpm"
#include "xpm/icon_195_16.xpm"
#include "xpm/icon_196_32.xpm"
#include "xpm/icon_196_16.xpm"
#include "xpm/icon_197_32.xpm"
#include "xpm/icon_197_16.xpm"
#include "xpm/icon_215_32.xpm"
#include "xpm/icon_215_16.xpm"
#include "xpm/icon_216_32.xpm"
#include "xpm/icon_216_16.xpm"
#include "xpm/icon_220_32.xpm"
#include "xpm/icon_220_16.xpm"
#include "xpm/icon_221_32.xpm"
#include "xpm/icon_221_16.xpm"
#include "xpm/icon_222_32.xpm"
#include "xpm/icon_222_16.xpm"

// Status pictures by number (no name); button faces by name (no number).
constexpr BitmapResource kBitmaps[] = {
    {11, nullptr, kv_status_11},
    {12, nullptr, kv_status_12},
    {21, nullptr, kv_status_21},
    {22, nullptr, kv_status_22},
    {31, nullptr, kv_status_31},
    {41, nullptr, kv_status_41},
    {42, nullptr, kv_status_42},
    {43, nullptr, kv_status_43},
    {44, nullptr, kv_status_44},
    {45, nullptr, kv_status_45},
    {46, nullptr, kv_status_46},
    {47, nullptr, kv_status_47},
    {51, nullptr, kv_status_51},
    {52, nullptr, kv_status_52},
    {53, nullptr, kv_status_53},
    {54, nullptr, kv_status_54},
    {55, nullptr, kv_status_55},
    {56, nullptr, kv_status_56},
    {57, nullptr, kv_status_57},
    {61, nullptr, kv_status_61},
    {62, nullptr, kv_status_62},
    {63, nullptr, kv_status_63},
    {64, nullptr, kv_status_64},
    {65, nullptr, kv_status_65},
    {66, nullptr, kv_status_66},
    {67, nullptr, kv_status_67},
    {71, nullptr, kv_status_71},
    {72, nullptr, kv_status_72},
    {73, nullptr, kv_status_73},
    {74, nullptr, kv_status_74},
    {75, nullptr, kv_status_75},
    {76, nullptr, kv_status_76},
    {77, nullptr, kv_status_77},
    {213, nullptr, kv_status_213},
    {214, nullptr, kv_status_214},
    {0, "MANUP", kv_button_MANUP},
    {0, "MANDOWN", kv_button_MANDOWN},
    {0, "MINUP", kv_button_MINUP},
    {0, "MINDOWN", kv_button_MINDOWN},
    {0, "CLOSEUP", kv_button_CLOSEUP},
    {0, "CLOSEDOWN", kv_button_CLOSEDOWN},
};

// Tray icons by number, each in 32 x 32 and 16 x 16.
constexpr IconResource kIcons[] = {
    {110, kv_icon_110_32, kv_icon_110_16},
    {125, kv_icon_125_32, kv_icon_125_16},
    {144, kv_icon_144_32, kv_icon_144_16},
    {145, kv_icon_145_32, kv_icon_145_16},
    {167, kv_icon_167_32, kv_icon_167_16},
    {168, kv_icon_168_32, kv_icon_168_16},
    {169, kv_icon_169_32, kv_icon_169_16},
    {170, kv_icon_170_32, kv_icon_170_16},
    {171, kv_icon_171_32, kv_icon_171_16},
    {172, kv_icon_172_32, kv_icon_172_16},
    {173, kv_icon_173_32, kv_icon_173_16},
    {176, kv_icon_176_32, kv_icon_176_16},
    {177, kv_icon_177_32, kv_icon_177_16},
    {178, kv_icon_178_32, kv_icon_178_16},
    {179, kv_icon_179_32, kv_icon_179_16},
    {180, kv_icon_180_32, kv_icon_180_16},
    {181, kv_icon_181_32, kv_icon_181_16},
    {182, kv_icon_182_32, kv_icon_182_16},
    {183, kv_icon_183_32, kv_icon_183_16},
    {184, kv_icon_184_32, kv_icon_184_16},
    {185, kv_icon_185_32, kv_icon_185_16},
    {186, kv_icon_186_32, kv_icon_186_16},
    {187, kv_icon_187_32, kv_icon_187_16},
    {189, kv_icon_189_32, kv_icon_189_16},
    {190, kv_icon_190_32, kv_icon_190_16},
    {191, kv_icon_191_32, kv_icon_191_16},
    {192, kv_icon_192_32, kv_icon_192_16},
    {193, kv_icon_193_32, kv_icon_193_16},
    {194, kv_icon_194_32, kv_icon_194_16},
    {195, kv_icon_195_32, kv_icon_195_16},
    {196, kv_icon_196_32, kv_icon_196_16},
    {197, kv_icon_197_32, kv_icon_197_16},
    {215, kv_icon_215_32, kv_icon_215_16},
    {216, kv_icon_216_32, kv_icon_216_16},
    {220, kv_icon_220_32, kv_icon_220_16},
    {221, kv_icon_221_32, kv_icon_221_16},
    {222, kv_icon_222_32, kv_icon_222_16},
};

}  // namespace

// The span takes its length from the array, so a new row needs no separate count. A lookup has to
// search the rows, since the numbers have gaps: picture 213 sits at index 33. It also has to
// choose its key by the kind of row: status rows have a null name that must not be compared as a
// string, and the six button rows share number 0, so only their names tell them apart.
std::span<const BitmapResource> KestravonBitmaps() { return kBitmaps; }

// Here too the number is a key and not a position: 174, 175 and 188 are absent, so icon 187 is at
// index 22 and icon 189 at index 23. In each row the 32 x 32 picture comes before the 16 x 16 one,
// and that order must be kept in new rows. The rows for 110, 220, 221 and 222 carry the numbers
// that resource_ids.h names IDI_MONITOR, IDI_NEW_FAX, IDI_FAX_SPOOLING and IDI_FAX_FAILED, so a
// number changed in one place must be changed in the other.
std::span<const IconResource> KestravonIcons() { return kIcons; }
