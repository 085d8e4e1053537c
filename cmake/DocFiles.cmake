# SPDX-License-Identifier: GPL-3.0-or-later
# Documents that Debian keeps compressed. gzip -n leaves out the time stamp,
# so that two builds of the same text are the same file.

# vz_add_gzipped(<source> <compressed> <target>): builds <compressed> from
# <source> with every build, under the custom target <target>.
function(vz_add_gzipped source compressed target)
  add_custom_command(OUTPUT "${compressed}"
    COMMAND sh -c "gzip -9 -n -c \"$1\" > \"$2\"" sh "${source}" "${compressed}"
    DEPENDS "${source}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS "${compressed}")
endfunction()

# vz_add_manpage(<page source> <section>): a manual page, compressed and
# installed under man<section>.
function(vz_add_manpage source section)
  get_filename_component(name "${source}" NAME)
  set(compressed "${CMAKE_CURRENT_BINARY_DIR}/${name}.gz")
  string(REPLACE "." "_" target "manpage_${name}")
  vz_add_gzipped("${source}" "${compressed}" ${target})
  install(FILES "${compressed}" DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()
