# SPDX-License-Identifier: GPL-3.0-or-later
# The folders a build happens in stay out of what it makes: the debug info
# (and so the build ID that the linker hashes from it) and __FILE__ name the
# build folder "." and the sources by their path from there, as a build in
# any other folder names them. Two builds of the same sources then make the
# same executables, and so the same package. The later map wins where both
# match (a build folder inside the sources).
file(RELATIVE_PATH vz_sources_from_build "${PROJECT_BINARY_DIR}" "${PROJECT_SOURCE_DIR}")
if(vz_sources_from_build STREQUAL "")
  set(vz_sources_from_build .)
endif()
add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}=${vz_sources_from_build}"
                    "-ffile-prefix-map=${PROJECT_BINARY_DIR}=.")
