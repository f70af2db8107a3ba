"""channeltools:watersheds, one basin per point of a layer (registered only where the program exists)."""
import os

from qgis.core import (QgsFeature, QgsFeatureRequest, QgsGeometry, QgsProcessing, QgsProcessingException,
                       QgsProcessingOutputFile, QgsProcessingOutputRasterLayer, QgsProcessingOutputVectorLayer,
                       QgsProcessingParameterFeatureSource, QgsProcessingParameterFileDestination,
                       QgsProcessingParameterNumber, QgsProcessingParameterRasterLayer, QgsVectorFileWriter,
                       QgsWkbTypes)

from .. import common
from ..programs import Step


class WatershedsAlgorithm(common.Algorithm):
    def name(self):
        return 'watersheds'

    def displayName(self):  # noqa: N802
        return self.tr('Watersheds of points (watersheds)')

    def shortHelpString(self):  # noqa: N802
        return self.tr(
            '<p>Runs <code>watersheds</code>: each point (a gauge, a sampling point) gets the basin upstream '
            'of its outlet cell, all points in one pass over the D8 direction grid. An outlet upstream of '
            'another cuts its basin out of the other\'s, so the basins never overlap.</p>'
            '<h3>Parameters</h3><ul><li><b>DIRECTIONS</b>: the D8 direction grid (demnet\'s p, a local '
            'file).</li>'
            '<li><b>POINTS</b>: a point layer in any CRS (reprojected onto the grid\'s); its <code>id</code> '
            'field, when it has one, gives each basin its id (whole numbers, each once), else the points are '
            'numbered from 1 in their order.</li>'
            '<li><b>SNAP</b>: the outlet is the cell of largest D8 area within this many cells of the '
            'point (0: the cell holding the point).</li>'
            '<li><b>AREA_GRID</b> (optional): the D8 area grid (demnet\'s ad8) the snapping reads; without '
            'it the area is computed from the directions.</li>'
            '<li><b>OUTPUT</b>: the polygons\' file (GeoPackage, or another format by its extension); the '
            'basin grid (<code>&lt;name&gt;ws</code>, in the direction grid\'s form) and the table '
            '(<code>&lt;name&gt;ws.csv</code>) are written beside it.</li></ul>'
            '<h3>Outputs</h3><p>BASINS: the layer <code>watersheds</code>, a polygon per basin with id, '
            'outlet_x, outlet_y, moved_m (m), cells, area_km2 (km²), downstream_id and complete, in the '
            'grid\'s CRS; a point without a basin keeps its row without a geometry. RASTER: the basin grid '
            '(each cell its basin\'s id); TABLE: the CSV table.</p>'
            '<p>Reference: O\'Callaghan &amp; Mark (1984), Computer Vision, Graphics and Image Processing 28.</p>')

    def initAlgorithm(self, config=None):  # noqa: N802
        self.addParameter(QgsProcessingParameterRasterLayer('DIRECTIONS', self.tr('D8 directions')))
        self.addParameter(QgsProcessingParameterFeatureSource('POINTS', self.tr('Outlet points'),
                                                              [QgsProcessing.TypeVectorPoint]))
        self.addParameter(QgsProcessingParameterNumber('SNAP', self.tr('Snapping distance (cells)'),
                                                       QgsProcessingParameterNumber.Double,
                                                       defaultValue=0.0, minValue=0.0))
        self.addParameter(QgsProcessingParameterRasterLayer('AREA_GRID', self.tr('D8 area grid'), optional=True))
        self.addParameter(QgsProcessingParameterFileDestination('OUTPUT', self.tr('Basins'),
                                                                fileFilter='GeoPackage (*.gpkg)'))
        self.addOutput(QgsProcessingOutputVectorLayer('BASINS', self.tr('Basins')))
        self.addOutput(QgsProcessingOutputRasterLayer('RASTER', self.tr('Basin grid')))
        self.addOutput(QgsProcessingOutputFile('TABLE', self.tr('Basin table')))

    def processAlgorithm(self, parameters, context, feedback):  # noqa: N802
        directions = local_raster(self, parameters, 'DIRECTIONS', context)
        output = self.parameterAsFileOutput(parameters, 'OUTPUT', context)
        area = local_raster(self, parameters, 'AREA_GRID', context) if parameters.get('AREA_GRID') else None
        snap = self.parameterAsDouble(parameters, 'SNAP', context)
        grid_name = os.path.basename(directions)
        grid_ext = os.path.splitext(grid_name)[1]
        # watersheds names its grid and table from the direction grid's stem: the grid is linked into the
        # staging folder under the output's name, so that they are named from the output and wait there.
        out_base = os.path.splitext(os.path.basename(output))[0]
        staged_stem = out_base + 'p'
        with common.Staging(output) as staging:
            staged_grid = staging.file(staged_stem + grid_ext)
            for real, staged in [(directions, staged_grid), (directions + '.aux.xml', staged_grid + '.aux.xml'),
                                 (os.path.splitext(directions)[0] + '.prj', staging.file(staged_stem + '.prj'))]:
                if os.path.exists(real):
                    os.symlink(real, staged)
            # A folder of its own: the output's name cannot meet it.
            os.mkdir(staging.file('in'))
            points = os.path.join(staging.file('in'), 'points.gpkg')
            write_points(self, parameters, context, points)
            args = [staged_grid, points, '-snap', repr(snap)]
            if area is not None:
                args += ['-area', area]
            staged_output = staging.file(os.path.basename(output))
            Step(feedback, 0, 100).run('watersheds', args + ['-o', staged_output])
            folder = os.path.dirname(output)
            # Whatever watersheds wrote (a Shapefile's parts too), not the links to the inputs.
            for name in sorted(os.listdir(staging.path)):
                if name != 'in' and not os.path.islink(staging.file(name)):
                    common.move_into_place(staging.file(name), os.path.join(folder, name))
        layer = output + '|layername=watersheds' if output.lower().endswith('.gpkg') else output
        results = {'OUTPUT': output, 'BASINS': layer, 'RASTER': os.path.join(folder, out_base + 'ws' + grid_ext),
                   'TABLE': os.path.join(folder, out_base + 'ws.csv')}
        # Outlined only, as the subbasins: the basins nest and the layers below stay visible.
        common.load_styled(context, results['BASINS'], 'watersheds', 'BASINS', 'subbasins.qml')
        return results


def local_raster(alg, parameters, name, context):
    layer = alg.parameterAsRasterLayer(parameters, name, context)
    path = layer.source().split('|')[0] if layer is not None else ''
    if layer is None or layer.providerType() != 'gdal' or not os.path.isfile(path):
        raise QgsProcessingException(f"{name}: '{layer.source() if layer else ''}' is not a local raster file")
    return os.path.abspath(path)


def write_points(alg, parameters, context, path):
    """The point layer (any provider, its selection or filter as Processing gives it) as a GeoPackage of points."""
    source = alg.parameterAsSource(parameters, 'POINTS', context)
    if source is None:
        raise QgsProcessingException(alg.invalidSourceError(parameters, 'POINTS'))
    options = QgsVectorFileWriter.SaveVectorOptions()
    options.driverName = 'GPKG'
    options.layerName = 'points'
    writer = QgsVectorFileWriter.create(path, source.fields(), QgsWkbTypes.Point, source.sourceCrs(),
                                        context.transformContext(), options)
    if writer.hasError() != QgsVectorFileWriter.NoError:
        raise QgsProcessingException(f"POINTS: cannot be written for watersheds: {writer.errorMessage()}")
    for n, feature in enumerate(source.getFeatures(QgsFeatureRequest()), start=1):
        out = QgsFeature(feature)
        geometry = feature.geometry()
        if not geometry.isNull() and QgsWkbTypes.isMultiType(geometry.wkbType()):
            parts = geometry.asGeometryCollection()
            if len(parts) != 1:
                raise QgsProcessingException(
                    f'POINTS: feature {n} (id {feature.id()}) holds {len(parts)} points: one point per outlet')
            out.setGeometry(QgsGeometry(parts[0]))
        writer.addFeature(out)
    del writer
