# Fails where a file of the program has no counts in gcovr's summary: a
# report of nothing is not a report. Run by the coverage-report target, with
# -Dsummary=JSON -Dfiles=A,B,... -Dbuild=FOLDER -Dgcov=GCOV.
cmake_minimum_required(VERSION 3.22)
file(READ "${summary}" json)
string(REPLACE "," ";" uncounted "${files}")
string(JSON count LENGTH "${json}" files)
if(count GREATER 0)
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON covered GET "${json}" files ${i} line_covered)
    if(covered GREATER 0)
      string(JSON file GET "${json}" files ${i} filename)
      list(REMOVE_ITEM uncounted "${file}")
    endif()
  endforeach()
endif()
if(uncounted)
  list(JOIN uncounted ", " uncounted)
  message(FATAL_ERROR "The coverage report read no counts for ${uncounted} in ${build}: run "
    "the tests of this build first. The counts are read with ${gcov}, which must be of the "
    "compiler's own version.")
endif()
