#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders the SVG sources of the program's pictures to the 64x64 PNGs that the
# build compiles in. Needed only after changing a picture (Debian: librsvg2-bin);
# the PNGs are committed, so building needs no extra package.
set -euo pipefail
cd "$(dirname "$0")"
for svg in *.svg; do
  rsvg-convert --width 64 --height 64 --output "${svg%.svg}.png" "$svg"
done
