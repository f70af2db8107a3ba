# SAGA's fill (Wang & Liu, XXL) and D8 flow accumulation (top-down): a DEM
# (ASCII) in, the accumulation out as an ASCII grid.
#   saga.sh <dem.asc> <prefix>
set -e
saga_cmd -f=q io_gdal 0 -FILES "$1" -GRIDS "$2dem.sgrd" >/dev/null
saga_cmd -f=q ta_preprocessor 5 -ELEV "$2dem.sgrd" -FILLED "$2fill.sgrd" -MINSLOPE 0.01 >/dev/null
saga_cmd -f=q ta_hydrology 0 -ELEVATION "$2fill.sgrd" -FLOW "$2acc.sgrd" -METHOD 0 -FLOW_UNIT 0 >/dev/null
saga_cmd -f=q io_grid 0 -GRID "$2acc.sgrd" -FILE "$2acc.asc" -FORMAT 1 >/dev/null
