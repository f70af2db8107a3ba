# Run inside a GRASS session: drainage grid (GRASS codes, ASCII) in, the
# basin above the outlet out as an ASCII grid.
#   water_outlet.sh <directions.asc> <x> <y> <basin.asc>
set -e
r.in.gdal -o --quiet --overwrite input="$1" output=dir
g.region raster=dir
r.water.outlet --quiet --overwrite input=dir output=basin coordinates="$2,$3"
r.out.gdal --quiet --overwrite -c input=basin output="$4" format=AAIGrid type=Int16 nodata=-1
