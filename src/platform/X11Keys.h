#pragma once

#include "platform/Platform.h"

/// Whether key is held right now on the X server the application runs on;
/// false when the application does not run on X11 (xcb).
bool x11KeyHeld(HeldKey key);
