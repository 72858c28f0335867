#include "platform/ScreenInvert.h"

#include <QGuiApplication>
#include <QRegion>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <vector>

// Xlib after Qt: its macros (None, Bool, Status) would break Qt's headers.
#include <X11/Xlib.h>

bool invertOnScreen(QWidget *widget, const QRect &rect)
{
    if (!widget || !widget->isVisible() || QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    QWidget *top = widget->window();
    QWindow *window = top ? top->windowHandle() : nullptr;
    if (!x11 || !x11->display() || !window || !window->isExposed() ||
        window->devicePixelRatio() != 1.0 || !window->screen())
        return false;
    const int depth = window->screen()->depth();
    if (depth != 24 && depth != 32)
        return false;
    // Siblings lying over the widget (marks, popups within the window) keep
    // their pixels: only the part of the rect the widget itself shows changes.
    const QRegion shown = widget->visibleRegion() & rect;
    std::vector<XRectangle> rects;
    for (const QRect &r : shown) {
        const QPoint at = widget->mapTo(top, r.topLeft());
        rects.push_back({short(at.x()), short(at.y()), (unsigned short)(r.width()),
                         (unsigned short)(r.height())});
    }
    if (rects.empty())
        return true;
    Display *display = x11->display();
    const auto target = ::Window(window->winId());
    // XOR with white turns every colour channel to its inverse: the same
    // pixels a painter's difference with white gives. A GC of the window's
    // own depth; making and freeing it are requests without an answer.
    XGCValues values{};
    values.function = GXxor;
    values.foreground = 0xffffff;
    values.graphics_exposures = False;
    GC gc = XCreateGC(display, target, GCFunction | GCForeground | GCGraphicsExposures, &values);
    XFillRectangles(display, target, gc, rects.data(), int(rects.size()));
    XFreeGC(display, gc);
    XFlush(display);
    return true;
}
