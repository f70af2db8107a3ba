# A rank of demnet-mpi that fails while the others go on: a GeoTIFF whose
# last rows are damaged (deflated strips overwritten with zeros), read on
# bands of tiles dealt in runs, so that only the last rank reads them. Every
# rank must end, non-zero, with that rank's one line and no output written.
#   cmake -DTRANSLATE=gdal_translate -DSOURCE=<ascii grid> -DRUN="mpirun;...;demnet-mpi" -DDIR=<folder>
#         -P demnet_failure.cmake
file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR}/out)
execute_process(COMMAND ${TRANSLATE} -q -of GTiff -co COMPRESS=DEFLATE -co BLOCKYSIZE=1 ${SOURCE} ${DIR}/cut.tif
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gdal_translate failed")
endif()
file(SIZE ${DIR}/cut.tif size)
math(EXPR at "${size} * 9 / 10")
execute_process(COMMAND dd if=/dev/zero of=${DIR}/cut.tif bs=1 seek=${at} count=2000 conv=notrunc status=none)
execute_process(COMMAND ${RUN} ${DIR}/cut.tif 30 ${DIR}/out/c.tif -tile 100000 50 RESULT_VARIABLE status
                OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
string(STRIP "${out}" out)
if(status EQUAL 0)
  message(FATAL_ERROR "the run ended with status 0:\n${out}\n${err}")
endif()
if(NOT out MATCHES "^Could not read rows [0-9]+ to [0-9]+ of input grid [^\n]*cut.tif$")
  message(FATAL_ERROR "standard output is not the one line of the failed read (status ${status}):\n${out}\n${err}")
endif()
file(GLOB left ${DIR}/out/*)
if(left)
  message(FATAL_ERROR "outputs left after the failure: ${left}")
endif()
file(REMOVE_RECURSE ${DIR})
