// The skin's pictures: every numbered image with its file name, its size and its cell layout, and the
// four named pictures outside the numbering. The loader takes the names from here and the art tool
// draws each picture to the size given here, so a picture cannot drift from what its users expect.
// Plain data, shared with the art tool (which links no program code).
#pragma once

#include <cstddef>

namespace skin {

// How the art tool draws a picture; the users only rely on the sizes and cells.
enum class Look {
  // Each of these rows is a single cell, and controls are placed by pixel positions inside it, so
  // a new size moves or cuts what lies on top. The surround panner shows the tie: the handle range
  // 25..201 by 58..234 spans 176 x 176, exactly the size of pan_all.
  Panel,      // a background area, framed
  // Single cells meant to repeat, so opposite edges must meet without a seam. One side may still
  // be fixed by the layout: view_left is 160 wide like view_topleft and repeats every 8 pixels
  // downwards, while navi_bg sets the height of its pane.
  Tile,       // a small repeating pattern
  // The cell order is not the same for every row. The LFE switch keeps off, pressed off, on and
  // pressed on in cells 0, 2, 4 and 6, and the speaker picture holds five groups of four cells, so
  // read the row's last column before drawing or picking a cell.
  Button,     // cells of one button: normal, disabled, pressed, hot...
  // Four cells of 64 / 4 = 16 pixels. SkinScrollPane measures two of these pictures, the height of
  // 105 for a horizontal bar and a quarter of 112's width for a vertical one, so resizing them
  // resizes the bar itself.
  Arrow,      // scroll-bar arrow cells
  // 4 pixels along the bar and 16 across it. The widths of 107 and 109 add up to the smallest
  // thumb SkinScrollPane allows, for vertical bars as well; the vertical caps, 114 and 116, are 4
  // high and so need the same 8 pixels.
  Cap,        // end of a scroll thumb
  // 8 pixels along the bar and 16 across, matching the caps. The pictures for a bar with nothing
  // to scroll, 111 and 118, have this look too and the same size as the normal tracks 110 and 117,
  // so either one fits the same area.
  Track,      // scroll-bar track or thumb centre
  // Thirteen equal cells in the order given, so a digit is its own cell number, the colon is cell
  // 10, the point 11 and the blank 12. In ctrl_num_big, with cells 11 wide, the colon starts at x
  // = 10 * 11 = 110.
  Glyphs,     // digit cells 0-9 : . (space)
  // Both columns have the same size, 12 / 2 = 6 pixels wide and 160 high, so a level can be shown
  // by taking part of the height from one column and the rest from the other at the same y.
  Meter,      // two columns, lit and unlit
  // All of these are 12 pixels high and a single cell. The width can matter for the mouse as well
  // as the eye: widening mark_q also widens the zone in which the cue flag is caught.
  Mark,       // a small marker flag or handle
  // Two shapes share this look: the track separators are 16 x 2 and run across, the cue, loop and
  // section lines are 1 x 16 and run down. The direction has to be taken from width and height.
  Line,       // a line pattern
  // The zoom glyphs are 10 x 10 and leave 6 of their cell's 16 pixels free in each direction; the
  // other icons are 16 x 16.
  Icon,       // a small picture
  // The disabled thumb is a row of its own instead of a second cell, so 94 and 96, and likewise 95
  // and 97, must keep equal sizes or the thumb would change size when its slider is disabled.
  Thumb,      // a slider thumb
  // Used by one named picture. It counts as a single cell because its parts differ in size and are
  // cut out by a separate table, so 98 x 77 cannot change without that table.
  Frame,      // the tool-window caption and border picture
  // Used by one named picture, 400 x 240, which has no image number and has to be asked for by
  // name.
  Splash,     // the start-up picture
  // Used by two named pictures of four cells each, 288 / 4 = 72 pixels wide and 22 high. Both
  // names appear again in kCheckedPictures, so a rename has to be made in both places.
  Tab,        // an effect page tab
};

// The rows below fill this by position, without field names, so a field added or moved here shifts
// the meaning of every row. Only constants and plain pointers are held, which lets the tables be
// built at compile time.
struct ImageRow {
  // Carries no folder or extension. It need not be unique, as rows 74 and 76 show, so a name
  // cannot be turned back into one image number.
  const char* name;
  // Width of the whole picture, all cells together. It must stay a multiple of `cells`: 144 / 8
  // gives 18 exactly, while 145 / 8 would also give 18 and leave one column in no cell.
  int width;
  // Shared by all cells, since they lie only side by side and never in rows.
  int height;
  // Serves as a divisor, so it must be at least 1. Cell n starts at n * (width / cells): cell 3 of
  // track_mute_btn is at 3 * 18 = 54. A SkinButtonPart counts in pairs instead, so 4 cells there
  // are 2 pairs.
  int cells;         // equal cells side by side; 1 for a single picture
  // Says nothing certain about the number of cells: Button rows range from 1 cell (effect_btn_u)
  // to 20 (pan_speaker).
  Look look;
  // Plain text, so the compiler does not tie the positions in it to the code that uses them; when
  // a control moves, this has to be edited by hand.
  const char* user;  // who draws it and what fixes its size
};

// Valid numbers are 0 to 131. As the array bound it rejects a row too many, but a row too few
// compiles and leaves an entry with a null name and zero size. Code names pictures by number, such
// as 105 or 112, so new ones belong at the end; one inserted earlier would shift all that follow.
inline constexpr int kSkinImageCount = 132;

// Row n is image n. 74 and 76 name one file; they keep one size.
inline constexpr ImageRow kSkinImages[kSkinImageCount] = {
    {"group_btn", 128, 16, 8, Look::Button, "view corner button, 8 cells"},
    {"ZoomI16", 10, 10, 1, Look::Icon, "zoom-in glyph inside a 16-pixel zoom cell"},
    {"ZoomO16", 10, 10, 1, Look::Icon, "zoom-out glyph inside a 16-pixel zoom cell"},
    {"mark_q", 9, 12, 1, Look::Mark, "cue flag; half its width is the hit tolerance"},
    {"mark_s", 10, 12, 1, Look::Mark, "section start flag"},
    {"mark_e", 10, 12, 1, Look::Mark, "section end flag"},
    {"loop_s", 10, 12, 1, Look::Mark, "loop start flag"},
    {"loop_e", 10, 12, 1, Look::Mark, "loop end flag"},
    {"track_mute_btn", 144, 16, 8, Look::Button, "track header: mute at (93, 5), 8 cells"},
    {"track_solo_btn", 144, 16, 8, Look::Button, "track header: solo at (113, 5), 8 cells"},
    {"track_rec_btn", 144, 16, 8, Look::Button, "track header: record arm at (133, 5), 8 cells"},
    {"track_bg", 160, 120, 1, Look::Panel, "track header row background, copied from its corner"},
    {"track_number", 24, 16, 1, Look::Panel, "track header: number field at (11, 6)"},
    {"track_name", 140, 14, 1, Look::Panel, "track header: name field at (11, 25)"},
    {"info_btn", 72, 14, 4, Look::Button, "track header: information at (133, 42), 4 cells"},
    {"split_btn", 96, 14, 4, Look::Button, "track header: split at (34, 42), 4 cells"},
    {"mix_btn", 96, 14, 4, Look::Button, "track header: mix at (7, 42), 4 cells"},
    {"line_1", 16, 2, 1, Look::Line, "track separator line"},
    {"line_2", 16, 2, 1, Look::Line, "second track separator line"},
    {"fade_in", 12, 12, 1, Look::Mark, "fade-in handle"},
    {"fade_out", 12, 12, 1, Look::Mark, "fade-out handle"},
    {"view_topleft", 160, 40, 1, Look::Panel, "view corner: header column width, ruler row height"},
    {"view_top", 16, 40, 1, Look::Panel, "ruler gap box, stretched"},
    {"view_left", 160, 8, 1, Look::Tile, "track header row, tiled"},
    {"view_ruler", 16, 40, 1, Look::Tile, "ruler pattern brush"},
    {"view_ruler2", 40, 40, 1, Look::Panel, "value column width"},
    {"ctrl_base", 292, 88, 1, Look::Panel, "small controller background"},
    {"ctrl_loop", 208, 26, 8, Look::Button, "small controller: loop at (199, 31), 8 frames"},
    {"ctrl_totop", 104, 26, 4, Look::Button, "small controller: go to start at (172, 31), 4 frames"},
    {"ctrl_back", 104, 26, 4, Look::Button, "small controller: rewind at (2, 31), 4 frames"},
    {"ctrl_play", 208, 26, 8, Look::Button, "small controller: play at (30, 31), 8 frames"},
    {"ctrl_next", 104, 26, 4, Look::Button, "small controller: fast forward at (82, 31), 4 frames"},
    {"ctrl_stop", 104, 26, 4, Look::Button, "small controller: stop at (56, 31), 4 frames"},
    {"ctrl_pause", 208, 26, 8, Look::Button, "small controller: pause at (109, 31), 8 frames"},
    {"ctrl_rec", 208, 26, 8, Look::Button, "small controller: record at (136, 31), 8 frames"},
    {"ctrl_rauto_btn", 448, 20, 8, Look::Button, "small controller: read automation at (219, 5), 8 frames"},
    {"ctrl_wauto_btn", 448, 20, 8, Look::Button, "small controller: write automation at (149, 5), 8 frames"},
    {"ctrl_bgm", 120, 14, 2, Look::Button, "small controller: record while playing at (2, 65), 2 frames"},
    {"ctrl_prevcue", 104, 26, 4, Look::Button, "small controller: previous marker at (235, 31), 4 frames"},
    {"ctrl_nextcue", 104, 26, 4, Look::Button, "small controller: next marker at (263, 31), 4 frames"},
    {"ctrl_num_big", 143, 16, 13, Look::Glyphs, "small time display: 13 glyphs of 11 x 16"},
    {"ctrl_num_small", 104, 11, 13, Look::Glyphs, "small counter: 13 glyphs of 8 x 11"},
    {"bctrl_base", 418, 122, 1, Look::Panel, "large controller background"},
    {"bctrl_loop", 272, 34, 8, Look::Button, "large controller: loop at (298, 48), 8 frames"},
    {"bctrl_totop", 136, 34, 4, Look::Button, "large controller: go to start at (263, 48), 4 frames"},
    {"bctrl_back", 136, 34, 4, Look::Button, "large controller: rewind at (2, 48), 4 frames"},
    {"bctrl_play", 272, 34, 8, Look::Button, "large controller: play at (44, 48), 8 frames"},
    {"bctrl_next", 136, 34, 4, Look::Button, "large controller: fast forward at (128, 48), 4 frames"},
    {"bctrl_stop", 136, 34, 4, Look::Button, "large controller: stop at (86, 48), 4 frames"},
    {"bctrl_pause", 272, 34, 8, Look::Button, "large controller: pause at (170, 48), 8 frames"},
    {"bctrl_rec", 272, 34, 8, Look::Button, "large controller: record at (212, 48), 8 frames"},
    {"bctrl_rauto_btn", 640, 28, 8, Look::Button, "large controller: read automation at (323, 11), 8 frames"},
    {"bctrl_wauto_btn", 640, 28, 8, Look::Button, "large controller: write automation at (232, 11), 8 frames"},
    {"bctrl_bgm", 168, 20, 2, Look::Button, "large controller: record while playing at (2, 93), 2 frames"},
    {"bctrl_prevcue", 136, 34, 4, Look::Button, "large controller: previous marker at (343, 48), 4 frames"},
    {"bctrl_nextcue", 136, 34, 4, Look::Button, "large controller: next marker at (378, 48), 4 frames"},
    {"bctrl_num_big", 247, 28, 13, Look::Glyphs, "large time display: 13 glyphs of 19 x 28"},
    {"bctrl_num_small", 143, 15, 13, Look::Glyphs, "large counter: 13 glyphs of 11 x 15"},
    {"mixer_rec_bg", 80, 400, 1, Look::Panel, "mixer input strip"},
    {"mixer_vol_bg", 110, 400, 1, Look::Panel, "mixer stereo master strip: fader at 77"},
    {"mixer_track_bg", 72, 400, 1, Look::Panel, "mixer stereo track strip"},
    {"mixer_track_bg2", 20, 400, 1, Look::Panel, "mixer stereo track strip, collapsed"},
    {"mixer_asio_vol_bg", 110, 400, 1, Look::Panel, "mixer ASIO stereo master strip: fader at 77"},
    {"mixer_asio_track_bg_mono", 72, 400, 1, Look::Panel, "mixer ASIO stereo strip of a mono track"},
    {"mixer_asio_track_bg_ste", 72, 400, 1, Look::Panel, "mixer ASIO stereo strip of a stereo track"},
    {"mixer_asio_track_bg2", 20, 400, 1, Look::Panel, "mixer ASIO track strip, collapsed"},
    {"mixer_vol_meter3", 12, 160, 2, Look::Meter, "ASIO track meter: lit and unlit columns"},
    {"asio_track_level_btn", 96, 12, 4, Look::Button, "ASIO track mono/stereo switch, 2 state pairs"},
    {"mixer_vol_group_btn", 80, 14, 4, Look::Button, "mixer button, 2 state pairs"},
    {"mixer_rec_mono_btn", 80, 14, 4, Look::Button, "mixer button, 2 state pairs"},
    {"mixer_rec_stereo_btn", 80, 14, 4, Look::Button, "mixer button, 2 state pairs"},
    {"mixer_track_btrack_btn", 80, 14, 4, Look::Button, "mixer button, 2 state pairs"},
    {"mixer_track_group_btn", 80, 14, 4, Look::Button, "mixer button, 2 state pairs"},
    {"mixer_rec_monitor_btn", 80, 14, 4, Look::Button, "mixer button, 2 state pairs"},
    {"mixer_vol_meter1", 12, 160, 2, Look::Meter, "master and input meter at y 132: lit and unlit columns"},
    {"mixer_vol_meter2", 12, 160, 2, Look::Meter, "ASIO track meter: lit and unlit columns"},
    {"mixer_vol_meter1", 12, 160, 2, Look::Meter, "master and input meter at y 132: lit and unlit columns"},
    {"mixer_resize", 16, 16, 1, Look::Icon, "mixer size grip in the bottom-right corner"},
    {"mixer_asio_vol_meter_6ch", 12, 160, 2, Look::Meter, "six-channel ASIO meter: lit and unlit columns"},
    {"mixer_pro_vol_bg", 190, 400, 1, Look::Panel, "mixer 5.1 master strip: six meters, fader at 157"},
    {"mixer_pro_track_bg", 72, 400, 1, Look::Panel, "mixer 5.1 track strip (surround field at 4, 130 to 68, 194)"},
    {"mixer_pro_track_bg2", 20, 400, 1, Look::Panel, "mixer 5.1 track strip, collapsed"},
    {"mixer_pro_vol_bg_asio", 190, 400, 1, Look::Panel, "mixer ASIO 5.1 master strip: six meters, fader at 157"},
    {"mixer_pan_track_bg_asio_mono", 72, 400, 1, Look::Panel, "mixer ASIO 5.1 strip of a mono track"},
    {"mixer_pan_track_bg_asio_ste", 72, 400, 1, Look::Panel, "mixer ASIO 5.1 strip of a stereo track"},
    {"mixer_pan_track_bg_asio_6ch", 72, 400, 1, Look::Panel, "mixer ASIO 5.1 strip of a six-channel track"},
    {"mixer_pan_track_bg2_asio", 20, 400, 1, Look::Panel, "mixer ASIO 5.1 track strip, collapsed"},
    {"mixer_pan", 64, 64, 1, Look::Panel, "mixer surround field, 4, 130 to 68, 194"},
    {"pan_base", 226, 430, 1, Look::Panel, "surround panner background; the handle moves in 25..201 x 58..234"},
    {"pan_all", 176, 176, 1, Look::Panel, "surround panner field"},
    {"pan_point", 32, 16, 2, Look::Button, "surround panner handle, 2 cells"},
    {"pan_point_s", 12, 12, 1, Look::Mark, "small surround handle"},
    {"pan_speaker", 320, 16, 20, Look::Button, "surround speaker switches: five switches of on, off, pressed on, pressed off"},
    {"checkbox", 104, 13, 8, Look::Button, "LFE switch: off, -, pressed off, -, on, -, pressed on, -"},
    {"thumb_h", 10, 18, 1, Look::Thumb, "horizontal slider thumb"},
    {"thumb_v", 24, 12, 1, Look::Thumb, "fader thumb"},
    {"thumb_h_dim", 10, 18, 1, Look::Thumb, "horizontal slider thumb, disabled"},
    {"thumb_v_dim", 24, 12, 1, Look::Thumb, "fader thumb, disabled"},
    {"navi_bg", 8, 24, 1, Look::Tile, "overview pane pattern brush; its height is the pane's"},
    {"cue_line", 1, 16, 1, Look::Line, "cue line"},
    {"loop_line", 1, 16, 1, Look::Line, "loop line"},
    {"sec_line", 1, 16, 1, Look::Line, "section line"},
    {"fold_vert", 24, 12, 4, Look::Button, "track header: stretch at (5, 5), 4 cells"},
    {"fold_horz", 24, 12, 4, Look::Button, "horizontal fold button, 4 cells"},
    {"track_bar", 8, 8, 1, Look::Tile, "pattern brush of a track's top bar"},
    {"scrl_left_btn", 64, 16, 4, Look::Arrow, "scroll bar left arrow, 4 cells; its height is the arrow length"},
    {"scrl_right_btn", 64, 16, 4, Look::Arrow, "scroll bar right arrow, 4 cells"},
    {"scrl_nob_rlleft", 4, 16, 1, Look::Cap, "horizontal thumb, left cap"},
    {"scrl_nob_rlcenter", 8, 16, 1, Look::Track, "horizontal thumb, centre"},
    {"scrl_nob_rlright", 4, 16, 1, Look::Cap, "horizontal thumb, right cap"},
    {"scrl_line_rl", 8, 16, 1, Look::Track, "horizontal track"},
    {"scrl_bg_rlcenter", 8, 16, 1, Look::Track, "horizontal track with nothing to scroll"},
    {"scrl_up_btn", 64, 16, 4, Look::Arrow, "scroll bar up arrow, 4 cells; a quarter of its width is the bar width"},
    {"scrl_down_btn", 64, 16, 4, Look::Arrow, "scroll bar down arrow, 4 cells"},
    {"scrl_nob_udtop", 16, 4, 1, Look::Cap, "vertical thumb, top cap"},
    {"scrl_nob_udcenter", 16, 8, 1, Look::Track, "vertical thumb, centre"},
    {"scrl_nob_udbottom", 16, 4, 1, Look::Cap, "vertical thumb, bottom cap"},
    {"scrl_line_ud", 16, 8, 1, Look::Track, "vertical track"},
    {"scrl_bg_udcenter", 16, 8, 1, Look::Track, "vertical track with nothing to scroll"},
    {"el_base_top", 320, 32, 1, Look::Panel, "effect launcher top"},
    {"el_base_bottom", 320, 24, 1, Look::Panel, "effect launcher bottom"},
    {"el_resize", 16, 16, 1, Look::Icon, "effect launcher size grip"},
    {"effect_bg", 320, 40, 1, Look::Panel, "effect dialog background"},
    {"effect_btn_u", 24, 20, 1, Look::Button, "effect button, up"},
    {"effect_btn_d", 24, 20, 1, Look::Button, "effect button, down"},
    {"presetadd_btn_u", 20, 20, 1, Look::Button, "add-preset button, up"},
    {"presetadd_btn_d", 20, 20, 1, Look::Button, "add-preset button, down"},
    {"presetadd_btn_dim", 20, 20, 1, Look::Button, "add-preset button, disabled"},
    {"presetdel_btn_u", 20, 20, 1, Look::Button, "delete-preset button, up"},
    {"presetdel_btn_d", 20, 20, 1, Look::Button, "delete-preset button, down"},
    {"presetdel_btn_dim", 20, 20, 1, Look::Button, "delete-preset button, disabled"},
    {"multi_icon", 16, 16, 1, Look::Icon, "multichannel document mark at (8, 8) of the view corner"},
};

// Pictures of the skin outside the numbering.
inline constexpr ImageRow kNamedPictures[] = {
    {"frame", 98, 77, 1, Look::Frame, "tool-window caption and borders, cut by the caption's part table"},
    {"SPLASH", 400, 240, 1, Look::Splash, "start-up window"},
    {"el_vn5tab", 288, 22, 4, Look::Tab, "effect launcher's effects tab, 4 state cells"},
    {"el_vn5tab02", 288, 22, 4, Look::Tab, "effect launcher's channel tools tab, 4 state cells"},
};
// Worked out from the array, so a new named picture is counted without further edits, unlike
// kSkinImageCount, which is written by hand.
inline constexpr size_t kNamedPictureCount = sizeof(kNamedPictures) / sizeof(kNamedPictures[0]);

// The skin colours (0x00BBGGRR). Entry 36 is never assigned and stays black.
inline constexpr int kSkinColorCount = 56;
// Blue comes first, the reverse of the usual web order: entry 23, 0x0000dd, is a red of 221, and
// entry 24, 0xff333c, is blue 255, green 51, red 60. The position is the colour's number, so
// change values in place and do not insert. A missing entry would compile and turn the last colour
// black.
inline constexpr unsigned kSkinColors[kSkinColorCount] = {
    0xff00ff, 0xffffff, 0x6e0021, 0xaf3c5e, 0x963171, 0x832742, 0x000000, 0xd0d0d0, 0x808080, 0xc0c0c0,
    0x976b66, 0x404040, 0x8a8a8a, 0x373737, 0xa6a6a6, 0xffffff, 0x000000, 0x333333, 0xc0c0c0, 0xb3cacc,
    0x808080, 0x00ff00, 0xffd1e3, 0x0000dd, 0xff333c, 0x247500, 0xdd089b, 0x03ff00, 0x0000ff, 0xf923b7,
    0xcf99b9, 0xcf99b9, 0x00ff00, 0x80b080, 0x0098ff, 0x65819a, 0x000000, 0xd47562, 0xffffff, 0x000000,
    0xffffff, 0x565656, 0x0000ff, 0x000000, 0x979797, 0xcccccc, 0x333333, 0x0000ff, 0xf0f0f0, 0x8c8500,
    0x795905, 0x808080, 0x3d3d3d, 0x979797, 0x6d6d6d, 0xe2e2e2,
};

// The two named pictures the loader only checks for.
inline constexpr const char* kCheckedPictures[2] = {"el_vn5tab", "el_vn5tab02"};

}  // namespace skin
