"""channeltools:subbasins, wenlode's subbasin grid and netexport's polygons of the same subbasins."""
import os

from qgis.core import (QgsProcessingOutputFile, QgsProcessingOutputRasterLayer, QgsProcessingOutputVectorLayer,
                       QgsProcessingParameterFile, QgsProcessingParameterFileDestination,
                       QgsProcessingParameterNumber, QgsProcessingParameterRasterLayer)

from .. import common
from ..programs import Step


def add_network_input(alg):
    alg.addParameter(QgsProcessingParameterFile(
        'NETWORK', alg.tr('Network tree file (<stem>tree.dat, from demnet or network)'),
        extension='dat'))


class SubbasinsAlgorithm(common.Algorithm):
    def name(self):
        return 'subbasins'

    def displayName(self):  # noqa: N802
        return self.tr('Subbasins (wenlode + netexport -basins)')

    def shortHelpString(self):  # noqa: N802
        return self.tr(
            '<p>Divides the network\'s basin into subbasins, one for each stream of at least the order '
            'threshold: <code>wenlode</code> paints the subbasin grid from the D8 directions, and '
            '<code>netexport -basins</code> writes the same subbasins as polygons with their table.</p>'
            '<h3>Parameters</h3><ul><li><b>NETWORK</b>: the tree file of a network made by demnet or '
            'network (its folder holds the D8 directions).</li>'
            '<li><b>ORDER</b>: the Strahler order threshold (0 or more).</li>'
            '<li><b>DEM</b> (optional): the elevations for each subbasin\'s mean_elevation_m.</li>'
            '<li><b>OUTPUT</b>: the GeoPackage (links, streams, nodes and subbasins layers); the subbasin '
            'grid (<code>&lt;name&gt;w</code>, in the form of the direction grid) and the table '
            '(<code>&lt;name&gt;basins.csv</code>) are written beside it.</li></ul>'
            '<h3>Outputs</h3><p>SUBBASINS: polygons with basin_id, reach_id, strahler, outlet_link_id, '
            'outlet_x, outlet_y, downstream_basin_id, cell_count, area_km2, complete, mean_elevation_m; RASTER: the '
            'subbasin grid; TABLE: the CSV table; NETWORK: the tree file, passed on.</p>'
            '<p>Reference: Strahler (1957), Trans. AGU 38; Tarboton, Bras &amp; Rodriguez-Iturbe (1991), '
            'Hydrological Processes 5.</p>')

    def initAlgorithm(self, config=None):  # noqa: N802
        add_network_input(self)
        self.addParameter(QgsProcessingParameterNumber(
            'ORDER', self.tr('Strahler order threshold'), QgsProcessingParameterNumber.Integer,
            defaultValue=3, minValue=0))
        self.addParameter(QgsProcessingParameterRasterLayer('DEM', self.tr('DEM for mean elevations'),
                                                            optional=True))
        self.addParameter(QgsProcessingParameterFileDestination(
            'OUTPUT', self.tr('Subbasin GeoPackage'), fileFilter='GeoPackage (*.gpkg)'))
        self.addOutput(QgsProcessingOutputVectorLayer('SUBBASINS', self.tr('subbasins')))
        self.addOutput(QgsProcessingOutputRasterLayer('RASTER', self.tr('Subbasin grid')))
        self.addOutput(QgsProcessingOutputFile('TABLE', self.tr('Subbasin table')))
        self.addOutput(QgsProcessingOutputFile('NETWORK', self.tr('Network tree file')))

    def processAlgorithm(self, parameters, context, feedback):  # noqa: N802
        network = self.parameterAsFile(parameters, 'NETWORK', context)
        stem, prefix = common.network_prefix(network)
        order = self.parameterAsInt(parameters, 'ORDER', context)
        output = self.parameterAsFileOutput(parameters, 'OUTPUT', context)
        target_base = os.path.splitext(output)[0]
        grid_ext = prefix[len(stem):]
        with common.Staging(output) as staging:
            staged = common.link_network(stem, staging)
            staged_prefix = staged + grid_ext
            Step(feedback, 0, 40).run('wenlode', [staged_prefix, order])
            args = [staged_prefix, '-o', staging.file('basins.gpkg'), '-basins', order]
            if parameters.get('DEM') is not None:
                args += ['-dem', common.dem_file(self, parameters, context)[1]]
            Step(feedback, 40, 100).run('netexport', args)
            moves = [(staged + 'w' + grid_ext, target_base + 'w' + grid_ext),
                     (staged + 'w.prj', target_base + 'w.prj'),
                     (staged + 'basins.csv', target_base + 'basins.csv'),
                     (staging.file('basins.gpkg'), output)]
            for source, target in moves:
                if os.path.lexists(source) and not os.path.islink(source):
                    common.move_into_place(source, target)
        uri = f'{output}|layername=subbasins'
        common.load_styled(context, uri, 'subbasins', 'SUBBASINS', 'subbasins.qml')
        return {'OUTPUT': output, 'SUBBASINS': uri, 'RASTER': target_base + 'w' + grid_ext,
                'TABLE': target_base + 'basins.csv', 'NETWORK': network}
