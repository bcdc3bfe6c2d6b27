# Read by cpack before each generator runs. Without dpkg-shlibdeps the DEB
# generator would still write a package, with no dependencies at all: one
# that installs anywhere and then fails only when the program is run. Without
# file, which it uses to tell which installed files are programs, it stops
# with a message that does not say what to install.
cmake_policy(SET CMP0109 NEW) # a tool must be executable to be found
if(CPACK_GENERATOR STREQUAL "DEB")
  set(needs "")
  set(install "")
  find_program(HASH_PRACTICE_SHLIBDEPS dpkg-shlibdeps)
  if(NOT HASH_PRACTICE_SHLIBDEPS)
    list(APPEND needs "dpkg-shlibdeps to work out its dependencies")
    list(APPEND install dpkg-dev)
  endif()
  find_program(HASH_PRACTICE_FILE file)
  if(NOT HASH_PRACTICE_FILE)
    list(APPEND needs "the file utility to find its programs")
    list(APPEND install file)
  endif()
  if(needs)
    list(JOIN needs " and " needs)
    list(JOIN install " and " install)
    message(FATAL_ERROR "The Debian package needs ${needs}: install ${install}.")
  endif()
  # The version is the newest changelog entry's, as Debian's own tools read
  # it, and is written nowhere else. The archives' times are that entry's
  # too, so that the same source gives the same package, byte for byte,
  # wherever and whenever it is built; a time already set in the environment
  # is kept. Of a changelog it cannot read, dpkg-parsechangelog only warns,
  # and calls the version "unknown".
  execute_process(
    COMMAND dpkg-parsechangelog -l "${CPACK_HASH_PRACTICE_CHANGELOG}" -S Version
    OUTPUT_VARIABLE CPACK_PACKAGE_VERSION OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_VARIABLE warnings COMMAND_ERROR_IS_FATAL ANY)
  if(warnings)
    message(FATAL_ERROR "packaging/changelog is not as Debian's tools read it:\n${warnings}")
  endif()
  if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    execute_process(
      COMMAND dpkg-parsechangelog -l "${CPACK_HASH_PRACTICE_CHANGELOG}" -S Timestamp
      OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
  endif()
endif()
# cpack installs the build as it stands: the program and what comes with it
# are built here, and nothing else, not the tests.
execute_process(COMMAND "${CPACK_HASH_PRACTICE_CMAKE}" --build "${CPACK_HASH_PRACTICE_BUILD}"
  --target hash-practice COMMAND_ERROR_IS_FATAL ANY)
