// A plain child window filled black: the news page's frame and the holder of the browser.
#pragma once

#include <windows.h>

#include "layout.h"

namespace vestrel {

HWND MakePanel(HWND parent, const layout::Rect& rect, bool visible);

}  // namespace vestrel
