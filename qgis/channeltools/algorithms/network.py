"""channeltools:network, demnet then netexport: links, streams and nodes in one GeoPackage."""
import os

from qgis.core import (QgsProcessingOutputFile, QgsProcessingOutputVectorLayer,
                       QgsProcessingParameterFileDestination, QgsProcessingParameterFolderDestination)

from .. import common
from ..programs import Step
from .demnet import run_demnet

LAYERS = [('LINKS', 'links', 'links.qml'), ('STREAMS', 'streams', 'streams.qml'), ('NODES', 'nodes', 'nodes.qml')]


class NetworkAlgorithm(common.Algorithm):
    def name(self):
        return 'network'

    def displayName(self):  # noqa: N802
        return self.tr('Channel network layers (demnet + netexport)')

    def shortHelpString(self):  # noqa: N802
        return self.tr(
            '<p>Extracts the channel network of a DEM with <code>demnet</code> and writes it with '
            '<code>netexport</code> as three layers of one GeoPackage, loaded with a style by Strahler '
            'order (width and colour).</p>' + common.NETWORK_SETTINGS_HELP +
            '<ul><li><b>OUTPUT</b>: the GeoPackage.</li>'
            '<li><b>FOLDER</b>: where demnet\'s grids and network files are kept (the subbasins, slopearea '
            'and report algorithms take them through NETWORK).</li></ul>'
            '<h3>Outputs</h3><ul><li><b>links</b>: one line per link with link_id, top_link, downstream_link, '
            'upstream_link1/2, strahler, magnitude, generation, length_m, straight_length_m, drop_m, '
            'elevation_m, area_m2, slope.</li><li><b>streams</b>: the Strahler streams with stream_id, '
            'strahler, downstream_stream, link_count, length_m, straight_length_m, drop_m, area_m2, slope.</li>'
            '<li><b>nodes</b>: the outlet, sources and junctions (kind, link_id).</li>'
            '<li><b>NETWORK</b>: the network\'s tree file.</li></ul>' + common.REFERENCES)

    def initAlgorithm(self, config=None):  # noqa: N802
        common.add_network_settings(self)
        self.addParameter(QgsProcessingParameterFileDestination(
            'OUTPUT', self.tr('Network GeoPackage'), fileFilter='GeoPackage (*.gpkg)'))
        self.addParameter(QgsProcessingParameterFolderDestination(
            'FOLDER', self.tr('Folder of the grids and network files')))
        for key, layer, _ in LAYERS:
            self.addOutput(QgsProcessingOutputVectorLayer(key, self.tr(layer)))
        self.addOutput(QgsProcessingOutputFile('NETWORK', self.tr('Network tree file')))

    def processAlgorithm(self, parameters, context, feedback):  # noqa: N802
        layer, dem = common.dem_file(self, parameters, context)
        output = self.parameterAsFileOutput(parameters, 'OUTPUT', context)
        folder = self.parameterAsString(parameters, 'FOLDER', context)
        os.makedirs(folder, exist_ok=True)
        with common.Staging(output) as staging:
            # The network files wait in the staging folder too, so that a failed export leaves nothing new.
            grids = run_demnet(self, parameters, context, feedback, layer, dem, staging.file('net'), False, 0, 80)
            prefix = os.path.join(staging.file('net'), common.dem_stem(dem))
            gpkg = staging.file('network.gpkg')
            Step(feedback, 80, 100).run('netexport', [prefix, '-o', gpkg])
            for name in sorted(os.listdir(staging.file('net'))):
                common.move_into_place(os.path.join(staging.file('net'), name), os.path.join(folder, name))
            common.move_into_place(gpkg, output)
        results = {'OUTPUT': output, 'NETWORK': os.path.join(folder, os.path.basename(grids['NETWORK']))}
        for key, layer_name, style in LAYERS:
            uri = f'{output}|layername={layer_name}'
            results[key] = uri
            common.load_styled(context, uri, layer_name, key, style)
        return results
