"""channeltools:watersheds, one basin per point of a layer (registered only where the program exists)."""
import os

from qgis.core import (QgsProcessing, QgsProcessingException, QgsProcessingOutputVectorLayer,
                       QgsProcessingParameterFileDestination, QgsProcessingParameterNumber,
                       QgsProcessingParameterRasterLayer, QgsProcessingParameterVectorLayer)

from .. import common
from ..programs import Step


class WatershedsAlgorithm(common.Algorithm):
    def name(self):
        return 'watersheds'

    def displayName(self):  # noqa: N802
        return self.tr('Watersheds of points (watersheds)')

    def shortHelpString(self):  # noqa: N802
        return self.tr(
            '<p>Runs <code>watersheds</code>: each point snaps to the cell of largest D8 area nearby and '
            'gets the basin upstream of it; nested basins are labelled by the nearest outlet upstream.</p>'
            '<h3>Parameters</h3><ul><li><b>DIRECTIONS</b>: the D8 direction grid (demnet\'s p).</li>'
            '<li><b>POINTS</b>: a point layer (a local file) in any CRS.</li>'
            '<li><b>SNAP</b>: cells the points may move (0 keeps the cell holding the point).</li>'
            '<li><b>AREA_GRID</b> (optional): the D8 area grid (ad8) the snapping looks at.</li>'
            '<li><b>OUTPUT</b>: the GeoPackage of the basins.</li></ul>'
            '<h3>Outputs</h3><p>The basin polygons with id, outlet_x, outlet_y, the distance moved, cells, '
            'area_km2, downstream_id and complete; the basin grid and a CSV table beside it.</p>'
            '<p>Reference: O\'Callaghan &amp; Mark (1984), Computer Vision, Graphics and Image Processing 28.</p>')

    def initAlgorithm(self, config=None):  # noqa: N802
        self.addParameter(QgsProcessingParameterRasterLayer('DIRECTIONS', self.tr('D8 directions')))
        self.addParameter(QgsProcessingParameterVectorLayer('POINTS', self.tr('Outlet points'),
                                                            [QgsProcessing.TypeVectorPoint]))
        self.addParameter(QgsProcessingParameterNumber('SNAP', self.tr('Snapping distance (cells)'),
                                                       QgsProcessingParameterNumber.Integer,
                                                       defaultValue=0, minValue=0))
        self.addParameter(QgsProcessingParameterRasterLayer('AREA_GRID', self.tr('D8 area grid'), optional=True))
        self.addParameter(QgsProcessingParameterFileDestination('OUTPUT', self.tr('Basins'),
                                                                fileFilter='GeoPackage (*.gpkg)'))
        self.addOutput(QgsProcessingOutputVectorLayer('BASINS', self.tr('Basins')))

    def processAlgorithm(self, parameters, context, feedback):  # noqa: N802
        directions = self.parameterAsRasterLayer(parameters, 'DIRECTIONS', context).source()
        points = self.parameterAsVectorLayer(parameters, 'POINTS', context)
        source = points.source().split('|')[0] if points is not None else ''
        if not os.path.isfile(source):
            raise QgsProcessingException(f"POINTS: '{source}' is not a local file")
        output = self.parameterAsFileOutput(parameters, 'OUTPUT', context)
        args = [directions, source, '-snap', self.parameterAsInt(parameters, 'SNAP', context)]
        area = self.parameterAsRasterLayer(parameters, 'AREA_GRID', context)
        if area is not None:
            args += ['-area', area.source()]
        with common.Staging(output) as staging:
            staged = staging.file(os.path.basename(output))
            Step(feedback, 0, 100).run('watersheds', args + ['-o', staged])
            for name in os.listdir(staging.path):
                common.move_into_place(staging.file(name), os.path.join(os.path.dirname(output), name))
        return {'OUTPUT': output, 'BASINS': output}
