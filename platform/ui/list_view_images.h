// Icons in image lists, and image lists in list views: a list view given a small image list shows
// each item's image (LVIF_IMAGE) before its text, in report view too; given a state image list, it
// shows before that the image its state bits name (LVIS_STATEIMAGEMASK, 1 the list's first image, 0
// none).
#pragma once

#include "ui/icons.h"
#include "ui/image_list.h"

#define LVM_GETIMAGELIST (0x1000 + 2)
#define LVM_SETIMAGELIST (0x1000 + 3)
#define LVSIL_NORMAL 0
#define LVSIL_SMALL 1
#define LVSIL_STATE 2
#define INDEXTOSTATEIMAGEMASK(i) (static_cast<UINT>(i) << 12)
#define I_IMAGENONE (-2)

// Adds (index -1) or replaces the image at `index` with the icon scaled to the list's size; the
// index it took, or -1.
VS_API int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon);
inline int ImageList_AddIcon(HIMAGELIST list, HICON icon) { return ImageList_ReplaceIcon(list, -1, icon); }
