# SPDX-License-Identifier: GPL-3.0-or-later
# Runs at install time, when the prefix is known for certain (cmake --install
# --prefix): writes the desktop entry for the program folder under that
# prefix, and links bin/VeviZarivoz to the executable in the program folder.
# VZ_DESKTOP_TEMPLATE and VZ_DATADIR come from the install rules.
cmake_policy(VERSION 3.25)
set(VZ_PROGRAM_DIR "${CMAKE_INSTALL_PREFIX}/lib/VeviZarivoz")

# Inside the quoted Exec argument these characters need a backslash; the
# entry's string level then doubles every backslash.
set(exec_dir "${VZ_PROGRAM_DIR}")
foreach(special "\\" "\"" "`" "$")
  string(REPLACE "${special}" "\\${special}" exec_dir "${exec_dir}")
endforeach()
string(REPLACE "\\" "\\\\" exec_dir "${exec_dir}")
string(REPLACE "\\" "\\\\" plain_dir "${VZ_PROGRAM_DIR}")

file(READ "${VZ_DESKTOP_TEMPLATE}" entry)
string(REPLACE "Exec=\"@VZ_PROGRAM_DIR@" "Exec=\"${exec_dir}" entry "${entry}")
string(REPLACE "@VZ_PROGRAM_DIR@" "${plain_dir}" entry "${entry}")
set(applications "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${VZ_DATADIR}/applications")
message(STATUS "Installing: ${applications}/vevizarivoz.desktop")
file(MAKE_DIRECTORY "${applications}")
file(WRITE "${applications}/vevizarivoz.desktop" "${entry}")

set(bin "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin")
message(STATUS "Installing: ${bin}/VeviZarivoz -> ../lib/VeviZarivoz/VeviZarivoz")
file(MAKE_DIRECTORY "${bin}")
file(REMOVE "${bin}/VeviZarivoz")
file(CREATE_LINK "../lib/VeviZarivoz/VeviZarivoz" "${bin}/VeviZarivoz" SYMBOLIC)
