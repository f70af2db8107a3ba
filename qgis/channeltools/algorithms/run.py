"""channeltools:run, the whole job in one algorithm (registered only where `channeltools` exists)."""
import os

from qgis.core import (QgsProcessingOutputHtml, QgsProcessingOutputRasterLayer, QgsProcessingOutputVectorLayer,
                       QgsProcessingParameterFolderDestination, QgsProcessingParameterNumber)

from .. import common
from ..programs import Step
from .network import LAYERS

# demnet, pellor, quonder, tamrick twice, demnet -clip, tamrick, wenlode, netexport, netstats, netreport.
STEPS = 11


class RunAlgorithm(common.Algorithm):
    def name(self):
        return 'run'

    def displayName(self):  # noqa: N802
        return self.tr('Whole job (channeltools run)')

    def shortHelpString(self):  # noqa: N802
        return self.tr(
            '<p>Runs <code>channeltools run</code>: demnet, the link and stream tables (pellor, quonder), '
            'tamrick\'s pairs, the subbasin grid (wenlode), the GeoPackage of links, streams, nodes and '
            'subbasins (netexport), netstats\' tables and the report (netreport), into one folder that '
            'appears only when every step has succeeded; an earlier folder that channeltools run made is '
            'replaced whole.</p>'
            '<h3>Parameters</h3><ul><li><b>DEM</b>, <b>AREA</b>, <b>CELLS</b>, <b>OUTLET</b>, '
            '<b>OUTLET_LAYER</b>, <b>FILL</b>: as in the network algorithm (the outlet is not snapped).</li>'
            '<li><b>ORDER</b> (optional): the subbasin order threshold; without it 3, or the outlet\'s '
            'order when that is lower.</li><li><b>OUTPUT</b>: the folder; a folder that channeltools run '
            'did not make is refused (an empty one is taken).</li></ul>'
            '<h3>Outputs</h3><ul><li><b>REPORT</b>: index.html, the report, opened in the results viewer.'
            '</li><li><b>LINKS</b>, <b>STREAMS</b>, <b>NODES</b>, <b>SUBBASINS</b>: the GeoPackage\'s '
            'layers, loaded with the Strahler style; <b>RASTER</b>: the subbasin grid.</li>'
            '<li><b>OUTPUT</b>: the folder, with README.txt saying what each file is.</li></ul>'
            + common.REFERENCES)

    def initAlgorithm(self, config=None):  # noqa: N802
        common.add_network_settings(self, snap=False)
        self.addParameter(QgsProcessingParameterNumber('ORDER', self.tr('Subbasin order threshold'),
                                                       QgsProcessingParameterNumber.Integer,
                                                       optional=True, minValue=0))
        self.addParameter(QgsProcessingParameterFolderDestination('OUTPUT', self.tr('Output folder')))
        self.addOutput(QgsProcessingOutputHtml('REPORT', self.tr('Report')))
        for key, layer, _ in LAYERS + [('SUBBASINS', 'subbasins', 'subbasins.qml')]:
            self.addOutput(QgsProcessingOutputVectorLayer(key, self.tr(layer)))
        self.addOutput(QgsProcessingOutputRasterLayer('RASTER', self.tr('Subbasin grid')))

    def processAlgorithm(self, parameters, context, feedback):  # noqa: N802
        layer, dem = common.dem_file(self, parameters, context)
        folder = os.path.abspath(self.parameterAsString(parameters, 'OUTPUT', context)).rstrip('/')
        args = ['run', dem]
        if parameters.get('CELLS') is not None:
            args += ['-cells', self.parameterAsInt(parameters, 'CELLS', context)]
        else:
            args += ['-area', repr(self.parameterAsDouble(parameters, 'AREA', context))]
        point = common.outlet_point(self, parameters, context, layer.crs())
        if point is not None:
            args += ['-outlet', repr(point.x()), repr(point.y())]
        if parameters.get('ORDER') is not None:
            args += ['-basins', self.parameterAsInt(parameters, 'ORDER', context)]
        args += ['-fill', common.FILL_METHODS[self.parameterAsEnum(parameters, 'FILL', context)], '-o', folder]
        # Processing may make a folder destination before the run; channeltools run replaces only a folder
        # it made itself, and an empty one holds nothing to keep.
        if os.path.isdir(folder) and not os.path.islink(folder) and not os.listdir(folder):
            os.rmdir(folder)
        # The program builds its folder under a temporary name and renames it into place itself.
        Step(feedback, 0, 100, STEPS).run('channeltools', args)
        stem, ext = os.path.splitext(os.path.basename(dem))
        results = {'OUTPUT': folder, 'REPORT': os.path.join(folder, 'index.html'),
                   'RASTER': os.path.join(folder, stem + 'w' + ext)}
        gpkg = os.path.join(folder, stem + 'net.gpkg')
        if os.path.isfile(gpkg):  # netexport is built with GDAL only
            for key, layer_name, style in LAYERS + [('SUBBASINS', 'subbasins', 'subbasins.qml')]:
                uri = f'{gpkg}|layername={layer_name}'
                results[key] = uri
                common.load_styled(context, uri, layer_name, key, style)
        return results
