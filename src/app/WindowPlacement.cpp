// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/WindowPlacement.h"

#include <algorithm>

#include <QGuiApplication>
#include <QRect>
#include <QRegion>
#include <QScreen>
#include <QWidget>

#include "platform/Registry.h"
#include "platform/SettingsKey.h"

namespace vz {

namespace {

// A stored placement from another screen setup (a screen unplugged, another
// scale) is brought onto the screen nearest to it, keeping its size where it
// fits; a placement that the attached screens show whole, and that is no
// larger than that screen, stays as it is.
QRect FitOnScreens(const QRect& placed)
{
    QRegion shown;
    const QScreen* nearest = nullptr;
    qint64 nearestDistance = 0;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect area = screen->availableGeometry();
        shown += area;
        const QPoint gap(std::max({0, area.left() - placed.center().x(), placed.center().x() - area.right()}),
                         std::max({0, area.top() - placed.center().y(), placed.center().y() - area.bottom()}));
        const qint64 distance = qint64(gap.x()) * gap.x() + qint64(gap.y()) * gap.y();
        if (nearest == nullptr || distance < nearestDistance) {
            nearest = screen;
            nearestDistance = distance;
        }
    }
    if (nearest == nullptr)
        return placed;
    // A size larger than the screen is fitted too: a window wider than its
    // screen hides its own edges and close box, wherever it is placed.
    const QRect area = nearest->availableGeometry();
    if (shown.intersected(placed) == QRegion(placed) && placed.width() <= area.width()
        && placed.height() <= area.height())
        return placed;
    QRect fitted(placed.topLeft(), placed.size().boundedTo(area.size()));
    fitted.moveLeft(std::clamp(fitted.left(), area.left(), area.right() + 1 - fitted.width()));
    fitted.moveTop(std::clamp(fitted.top(), area.top(), area.bottom() + 1 - fitted.height()));
    return fitted;
}

} // namespace

void RestorePlacement(QWidget& window, TRegistry& registry, const QRect& designed)
{
    window.resize(designed.size());
    bool restore = true;
    if (registry.ValueExists("Savepos"))
        restore = registry.ReadBool("Savepos");
    bool centred = true;
    if (restore && registry.ValueExists("Maximize")) {
        if (registry.ReadBool("Maximize")) {
            window.setWindowState(window.windowState() | Qt::WindowMaximized);
        } else {
            centred = false;
            QRect bounds(designed.topLeft(), window.size());
            if (registry.ValueExists("Left"))
                bounds.moveLeft(registry.ReadInteger("Left"));
            if (registry.ValueExists("Top"))
                bounds.moveTop(registry.ReadInteger("Top"));
            if (registry.ValueExists("Width"))
                bounds.setWidth(registry.ReadInteger("Width"));
            if (registry.ValueExists("Height"))
                bounds.setHeight(registry.ReadInteger("Height"));
            bounds = FitOnScreens(bounds);
            window.move(bounds.topLeft());
            window.resize(bounds.size());
        }
    }
    if (centred) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect area = screen->availableGeometry();
            window.move(area.center() - QPoint(window.width() / 2, window.height() / 2));
        }
    }
}

bool PlatformReportsWindowPositions()
{
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void StorePlacement(const QWidget& window, bool positionKnown)
{
    try {
        TRegistry registry;
        registry.Access = KEY_ALL_ACCESS;
        registry.OpenKey(kSettingsKey, true);
        if (window.isMaximized()) {
            registry.WriteBool("Maximize", true);
        } else {
            registry.WriteBool("Maximize", false);
            if (positionKnown) {
                registry.WriteInteger("Left", window.x());
                registry.WriteInteger("Top", window.y());
            }
            registry.WriteInteger("Width", window.width());
            registry.WriteInteger("Height", window.height());
        }
    } catch (...) {
    }
}

} // namespace vz
