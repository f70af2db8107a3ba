"""channeltools:report, netreport's self-contained HTML page, shown in the results viewer."""
from qgis.core import (QgsProcessingParameterFileDestination, QgsProcessingParameterNumber,
                       QgsProcessingParameterRasterLayer)

from .. import common
from ..programs import Step
from .subbasins import add_network_input


class ReportAlgorithm(common.Algorithm):
    def name(self):
        return 'report'

    def displayName(self):  # noqa: N802
        return self.tr('Network report (netreport)')

    def shortHelpString(self):  # noqa: N802
        return self.tr(
            '<p>Writes <code>netreport</code>\'s HTML page of a network: a hillshade map with the network by '
            'Strahler order, the slope-area plot with its fit, Horton plots, longitudinal and χ profiles, '
            'and the Horton, subbasin and settings tables. The page needs no network access; it opens in '
            'the Processing results viewer.</p>'
            '<h3>Parameters</h3><ul><li><b>NETWORK</b>: the tree file of a network made by demnet or '
            'network.</li><li><b>DEM</b> (optional): the elevations under the map\'s hillshade.</li>'
            '<li><b>ORDER</b> (optional): with a Strahler order threshold, the subbasins of that order are '
            'drawn and tabled.</li><li><b>OUTPUT</b>: the HTML file.</li></ul>'
            '<h3>Outputs</h3><p>OUTPUT: the HTML report.</p>'
            '<p>References: Horton (1945), GSA Bulletin 56; Perron &amp; Royden (2013), An integral approach '
            'to bedrock river profile analysis, Earth Surface Processes and Landforms 38; Flint (1974).</p>')

    def initAlgorithm(self, config=None):  # noqa: N802
        add_network_input(self)
        self.addParameter(QgsProcessingParameterRasterLayer('DEM', self.tr('DEM for the hillshade'),
                                                            optional=True))
        self.addParameter(QgsProcessingParameterNumber(
            'ORDER', self.tr('Subbasin order threshold'), QgsProcessingParameterNumber.Integer,
            optional=True, minValue=0))
        self.addParameter(QgsProcessingParameterFileDestination(
            'OUTPUT', self.tr('Report'), fileFilter='HTML files (*.html)'))

    def processAlgorithm(self, parameters, context, feedback):  # noqa: N802
        network = self.parameterAsFile(parameters, 'NETWORK', context)
        stem, prefix = common.network_prefix(network)
        output = self.parameterAsFileOutput(parameters, 'OUTPUT', context)
        with common.Staging(output) as staging:
            staged = common.link_network(stem, staging)
            page = staging.file('report.html')
            args = [staged + prefix[len(stem):], '-o', page]
            if parameters.get('DEM') is not None:
                args += ['-dem', common.dem_file(self, parameters, context)[1]]
            if parameters.get('ORDER') is not None:
                args += ['-basins', self.parameterAsInt(parameters, 'ORDER', context)]
            Step(feedback, 0, 100).run('netreport', args)
            common.move_into_place(page, output)
        return {'OUTPUT': output}
