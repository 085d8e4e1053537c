# SPDX-License-Identifier: GPL-3.0-or-later
# Runs at install time: links <prefix>/bin/${VZ_LINK_NAME} to the executable
# of that name in the program folder, relatively, so that the tree works
# wherever it is unpacked (a package's staging folder, a DESTDIR).
cmake_policy(VERSION 3.25)
set(bin "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin")
message(STATUS "Installing: ${bin}/${VZ_LINK_NAME} -> ../lib/VeviZarivoz/${VZ_LINK_NAME}")
file(MAKE_DIRECTORY "${bin}")
file(REMOVE "${bin}/${VZ_LINK_NAME}")
file(CREATE_LINK "../lib/VeviZarivoz/${VZ_LINK_NAME}" "${bin}/${VZ_LINK_NAME}" SYMBOLIC)
