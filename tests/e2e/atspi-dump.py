#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Prints what assistive technology sees of a running application's windows.

Usage: atspi-dump.py APPLICATION-NAME

One line per accessible object, depth first: its role, its name, its extents
on the screen (x,y,width,height) and its text, separated by tabs. The
end-to-end test reads the list rows and the status bar from this, the same way
a screen reader would, since the program has no test hooks of its own. Exits
with 3 when no application of that name is on the accessibility bus.
"""
import sys

import pyatspi


def walk(node, depth, out):
    try:
        role = node.getRoleName()
        name = node.name or ""
    except Exception:  # an object that went away while we walked
        return
    try:
        box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        extents = f"{box.x},{box.y},{box.width},{box.height}"
    except Exception:  # not every object has a place on the screen
        extents = ""
    try:
        text = node.queryText().getText(0, -1)
    except Exception:  # only objects that show text have any
        text = ""
    out.append(f"{'  ' * depth}{role}\t{name}\t{extents}\t{text}")
    try:
        count = node.childCount
    except Exception:
        return
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        if child is not None:
            walk(child, depth + 1, out)


def main():
    wanted = sys.argv[1]
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == wanted:
            out = []
            walk(app, 0, out)
            print("\n".join(out))
            return 0
    return 3


if __name__ == "__main__":
    sys.exit(main())
