# Renders one scdoc page: cmake -DSCDOC=... -DGZIP=... -DSOURCE=x.1.scd
# -DROFF=x.1 -DSOURCE_DATE_EPOCH=SECONDS -P render_page.cmake writes x.1
# and x.1.gz, compressed as Debian installs manual pages. The page's date is
# that of the sources, and gzip writes no name or time, so the same page of
# the same sources always gives the same bytes.
set(ENV{SOURCE_DATE_EPOCH} ${SOURCE_DATE_EPOCH})
execute_process(COMMAND ${SCDOC} INPUT_FILE ${SOURCE} OUTPUT_FILE ${ROFF} RESULT_VARIABLE scdoc_result)
if(NOT scdoc_result EQUAL 0)
  file(REMOVE ${ROFF})
  message(FATAL_ERROR "scdoc refused ${SOURCE}")
endif()
execute_process(COMMAND ${GZIP} -9 -n -c INPUT_FILE ${ROFF} OUTPUT_FILE ${ROFF}.gz RESULT_VARIABLE gzip_result)
if(NOT gzip_result EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${ROFF}")
endif()
