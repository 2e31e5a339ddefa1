// The numbers of the skin library's pictures (RT_RCDATA resources and the strings naming them).
#pragma once

#define SKIN_SHEET_TOP 1
#define SKIN_SHEET_BOTTOM 2
#define SKIN_BUTTON_UP 3
#define SKIN_BUTTON_DOWN 4
#define SKIN_TRACK_H 5
#define SKIN_TRACK_V 6
#define SKIN_THUMB_H 7
#define SKIN_THUMB_V 8
#define SKIN_THUMB_H_DIM 9
#define SKIN_THUMB_V_DIM 10
