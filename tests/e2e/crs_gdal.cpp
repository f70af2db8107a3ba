// What GDAL reads from every output of the chain: the DEM's system (EPSG
// 32616) in each grid and each GeoPackage of import71, for an ASCII DEM with
// its .prj and for a GeoTIFF DEM; without any, GeoPackages stay undefined.
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/crs_chain.h"
#include "tests/support/support.h"

namespace {

using namespace ct::test::crs;
using ct::test::TempDir;
using ct::test::writeFile;

// The EPSG code GDAL gives a system, as gdalsrsinfo -o epsg finds it: its own
// code, or that of the one EPSG entry it matches as equivalent; 0 for none.
int epsgOf(const OGRSpatialReference* srs) {
  if (!srs || srs->IsEmpty()) return 0;
  if (const char* code = srs->GetAuthorityCode(nullptr); code && EQUAL(srs->GetAuthorityName(nullptr), "EPSG"))
    return std::stoi(code);
  int count = 0;
  int* confidence = nullptr;
  OGRSpatialReferenceH* matches = srs->FindMatches(nullptr, &count, &confidence);
  int epsg = 0;
  if (count >= 1 && confidence[0] >= 70 && (count == 1 || confidence[1] < confidence[0]))
    epsg = std::stoi(OGRSpatialReference::FromHandle(matches[0])->GetAuthorityCode(nullptr));
  OSRFreeSRSArray(matches);
  CPLFree(confidence);
  return epsg;
}

// The system of a grid file, as GDAL opens it (an ASCII grid with its .prj).
int epsgOfGrid(const std::string& path) {
  GDALDatasetUniquePtr ds(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
  if (!ds) ADD_FAILURE() << "GDAL cannot open " << path;
  return ds ? epsgOf(ds->GetSpatialRef()) : -1;
}

// The GeoPackage layer's own system, as it stands in the file.
const OGRSpatialReference* layerSrs(GDALDataset& ds, const std::string& layer) {
  OGRLayer* l = ds.GetLayerByName(layer.c_str());
  if (!l) ADD_FAILURE() << "no layer " << layer;
  return l ? l->GetSpatialRef() : nullptr;
}

GDALDatasetUniquePtr openGeoPackage(const std::string& path) {
  const char* const drivers[] = {"GPKG", nullptr};
  GDALDatasetUniquePtr ds(GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers));
  if (!ds) ADD_FAILURE() << "GDAL cannot open " << path;
  return ds;
}

// The ASCII DEM's cells as a GeoTIFF in EPSG 32616.
void writeGeoTiffDem(const std::string& path) {
  std::istringstream in(kDem);
  std::string word;
  for (int k = 0; k < 12; ++k) in >> word;  // the six header lines
  std::vector<float> z(42);
  for (float& v : z) in >> v;
  GDALDriver* gtiff = GetGDALDriverManager()->GetDriverByName("GTiff");
  ASSERT_NE(gtiff, nullptr);
  GDALDatasetUniquePtr ds(gtiff->Create(path.c_str(), 7, 6, 1, GDT_Float32, nullptr));
  ASSERT_TRUE(ds);
  double transform[6] = {731925, 75, 0, 4037550 + 6 * 75, 0, -75};
  ds->SetGeoTransform(transform);
  OGRSpatialReference srs;
  srs.importFromEPSG(32616);
  ds->SetSpatialRef(&srs);
  ASSERT_EQ(ds->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, 7, 6, z.data(), 7, 6, GDT_Float32, 0, 0), CE_None);
}

TEST(CrsChainGdal, EveryOutputIsInTheDemsSystem) {
  GDALAllRegister();
  for (const std::string ext : {".asc", ".tif"}) {
    SCOPED_TRACE(ext);
    TempDir dir;
    if (ext == ".asc") {
      writeFile(dir / "dem.asc", kDem);
      writeFile(dir / "dem.prj", kUtm16n);
    } else {
      writeGeoTiffDem(dir / "dem.tif");
    }
    runChain(dir, ext, true);
    for (const std::string& grid : gridsOf(ext)) EXPECT_EQ(epsgOfGrid(dir / grid), 32616) << grid;
    // The layer names its code itself: no match needed to find it.
    for (const char* cover : {"vli", "vst"}) {
      auto ds = openGeoPackage(dir / (std::string(cover) + ".gpkg"));
      if (!ds) continue;
      const OGRSpatialReference* srs = layerSrs(*ds, cover);
      ASSERT_NE(srs, nullptr) << cover;
      EXPECT_STREQ(srs->GetAuthorityName(nullptr), "EPSG") << cover;
      EXPECT_STREQ(srs->GetAuthorityCode(nullptr), "32616") << cover;
    }
  }
}

TEST(CrsChainGdal, WithoutASystemNothingGetsOne) {
  GDALAllRegister();
  TempDir dir;
  writeFile(dir / "dem.asc", kDem);
  runChain(dir, ".asc", true);
  for (const std::string& grid : gridsOf(".asc")) EXPECT_EQ(epsgOfGrid(dir / grid), 0) << grid;
  for (const char* cover : {"vli", "vst"}) {
    auto ds = openGeoPackage(dir / (std::string(cover) + ".gpkg"));
    if (!ds) continue;
    const OGRSpatialReference* srs = layerSrs(*ds, cover);
    ASSERT_NE(srs, nullptr) << cover;
    EXPECT_TRUE(srs->IsLocal()) << cover;
  }
}

}  // namespace
