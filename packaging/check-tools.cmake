# Read by cpack before each generator runs. Without dpkg-shlibdeps the DEB
# generator would still write a package, with no dependencies at all: one
# that installs anywhere and then fails only when the program is run.
cmake_policy(SET CMP0109 NEW) # a tool must be executable to be found
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(HASH_PRACTICE_SHLIBDEPS dpkg-shlibdeps)
  if(NOT HASH_PRACTICE_SHLIBDEPS)
    message(FATAL_ERROR "The Debian package needs dpkg-shlibdeps to work out its dependencies: install dpkg-dev.")
  endif()
endif()
