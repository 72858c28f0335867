/*
 * Reads the state of the whole keyboard from the X server in one request and tests the bit of the
 * wanted key. The display is Qt's own where Qt offers it, otherwise a private connection.
 */
#include "platform/X11Keys.h"

#include <QGuiApplication>

// Xlib after Qt: its macros (None, Bool, Status) would break Qt's headers.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace
{

KeySym keySymOf(HeldKey key)
{
    switch (key) {
    case HeldKey::Space:
        return XK_space;
    case HeldKey::LeftShift:
        return XK_Shift_L;
    case HeldKey::Enter:
        return XK_Return;
    case HeldKey::Escape:
        return XK_Escape;
    }
    return NoSymbol;
}

Display *x11Display()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    if (auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
        return x11->display();
    // Opened at most once and kept for the rest of the run; a failed attempt is not repeated.
    static Display *own = XOpenDisplay(nullptr);
    return own;
}

} // namespace

bool x11KeyHeld(HeldKey key)
{
    Display *display = x11Display();
    if (!display)
        return false;
    char keys[32] = {};
    XQueryKeymap(display, keys);
    const auto held = [&](KeySym sym) {
        // The key map has one bit per key code: code 65 is bit 1 of byte 8. Code 0 means that no
        // key carries the symbol.
        const KeyCode code = XKeysymToKeycode(display, sym);
        return code != 0 && (keys[code / 8] & (1 << (code % 8))) != 0;
    };
    // The keypad's Enter is Enter wherever Enter counts.
    return held(keySymOf(key)) || (key == HeldKey::Enter && held(XK_KP_Enter));
}
