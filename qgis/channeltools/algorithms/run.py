"""channeltools:run, the whole job in one algorithm (registered only where `channeltools` exists)."""
from qgis.core import QgsProcessingOutputFile, QgsProcessingParameterFolderDestination, QgsProcessingParameterNumber

from .. import common
from ..programs import Step


class RunAlgorithm(common.Algorithm):
    def name(self):
        return 'run'

    def displayName(self):  # noqa: N802
        return self.tr('Whole job (channeltools run)')

    def shortHelpString(self):  # noqa: N802
        return self.tr(
            '<p>Runs <code>channeltools run</code>: demnet, the link and stream tables, the GeoPackage of '
            'links, streams, nodes and subbasins, tamrick, the subbasin grid, netstats and the report, into '
            'one folder that appears only when every step has succeeded.</p>' + common.NETWORK_SETTINGS_HELP +
            '<ul><li><b>ORDER</b>: the subbasin order threshold.</li><li><b>OUTPUT</b>: the folder.</li></ul>'
            '<h3>Outputs</h3><p>The folder, with index.html (the report) and README.txt listing every file.</p>'
            + common.REFERENCES)

    def initAlgorithm(self, config=None):  # noqa: N802
        common.add_network_settings(self, snap=False)
        self.addParameter(QgsProcessingParameterNumber('ORDER', self.tr('Subbasin order threshold'),
                                                       QgsProcessingParameterNumber.Integer,
                                                       defaultValue=3, minValue=0))
        self.addParameter(QgsProcessingParameterFolderDestination('OUTPUT', self.tr('Output folder')))
        self.addOutput(QgsProcessingOutputFile('REPORT', self.tr('Report')))

    def processAlgorithm(self, parameters, context, feedback):  # noqa: N802
        layer, dem = common.dem_file(self, parameters, context)
        folder = self.parameterAsString(parameters, 'OUTPUT', context)
        args = ['run', dem]
        if parameters.get('CELLS') is not None:
            args += ['-cells', self.parameterAsInt(parameters, 'CELLS', context)]
        else:
            args += ['-area', repr(self.parameterAsDouble(parameters, 'AREA', context))]
        point = common.outlet_point(self, parameters, context, layer.crs())
        if point is not None:
            args += ['-outlet', repr(point.x()), repr(point.y())]
        args += ['-basins', self.parameterAsInt(parameters, 'ORDER', context),
                 '-fill', common.FILL_METHODS[self.parameterAsEnum(parameters, 'FILL', context)], '-o', folder]
        # The program builds its folder under a temporary name and renames it into place itself.
        Step(feedback, 0, 100, 8).run('channeltools', args)
        return {'OUTPUT': folder, 'REPORT': folder.rstrip('/') + '/index.html'}
