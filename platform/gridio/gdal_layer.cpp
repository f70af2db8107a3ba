// The GDAL-backed raster layer (being written).
