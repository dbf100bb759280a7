# Checks that a translation covers its sources: lupdate, run on a copy of the .ts file, finds no
# text the file lacks, none it holds that the sources no longer have, and none left untranslated.
# Usage: cmake -DLUPDATE=... -DTS=<file.ts> -DWORK=<folder> -DSOURCES=<a;b;...> -P check_translations.cmake
get_filename_component(name ${TS} NAME)
file(MAKE_DIRECTORY ${WORK})
set(copy ${WORK}/${name})
file(COPY_FILE ${TS} ${copy})
execute_process(
  COMMAND ${LUPDATE} -silent -locations none -no-obsolete ${SOURCES} -ts ${copy}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "lupdate failed on ${TS}")
endif()
file(READ ${TS} before)
file(READ ${copy} after)
if(NOT before STREQUAL after)
  execute_process(COMMAND diff -u ${TS} ${copy})
  message(FATAL_ERROR "${TS} does not match its sources: run lupdate -locations none -no-obsolete "
    "on them and translate what it adds")
endif()
if(after MATCHES "type=\"unfinished\"")
  message(FATAL_ERROR "${TS} has texts without a translation")
endif()
