# Run inside a GRASS session: a DEM (ASCII) in, r.watershed's single-flow
# (D8) drainage directions, accumulation and streams out as ASCII grids.
#   watershed.sh <dem.asc> <threshold cells> <prefix>
set -e
r.in.gdal -o --quiet --overwrite input="$1" output=dem
g.region raster=dem
r.watershed -s --quiet --overwrite elevation=dem drainage=dir accumulation=acc threshold="$2" stream=str
r.out.gdal --quiet --overwrite -c input=dir output="$3dir.asc" format=AAIGrid type=Int16
r.out.gdal --quiet --overwrite -c input=acc output="$3acc.asc" format=AAIGrid type=Float64
r.out.gdal --quiet --overwrite -c input=str output="$3str.asc" format=AAIGrid type=Int32
