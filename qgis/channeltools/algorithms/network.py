"""channeltools:network, demnet then netexport: links, streams and nodes in one GeoPackage."""
import os

from qgis.core import (QgsProcessing, QgsProcessingOutputFile, QgsProcessingOutputVectorLayer,
                       QgsProcessingParameterFeatureSink, QgsProcessingParameterFileDestination,
                       QgsProcessingParameterFolderDestination)

from .. import common
from ..programs import Step
from .demnet import run_demnet

LAYERS = [('LINKS', 'links', 'links.qml'), ('STREAMS', 'streams', 'streams.qml'), ('NODES', 'nodes', 'nodes.qml')]
# netstats' tables: they join the layers by link_id and stream_id and add the steepness fits.
TABLES = [('LINK_TABLE', 'links.csv', 'Link table (netstats)'), ('STREAM_TABLE', 'streams.csv', 'Stream table (netstats)'),
          ('HORTON_TABLE', 'horton.csv', 'Horton table by Strahler order (netstats)')]


class NetworkAlgorithm(common.Algorithm):
    def name(self):
        return 'network'

    def displayName(self):  # noqa: N802
        return self.tr('Channel network layers (demnet + netexport)')

    def shortHelpString(self):  # noqa: N802
        return self.tr(
            '<p>Extracts the channel network of a DEM with <code>demnet</code> and writes it with '
            '<code>netexport</code> as three layers of one GeoPackage, loaded with a style by Strahler '
            'order (width and colour), and <code>netstats</code>\' link, stream and Horton tables.</p>' + common.NETWORK_SETTINGS_HELP +
            '<ul><li><b>OUTPUT</b>: the GeoPackage.</li>'
            '<li><b>FOLDER</b>: where demnet\'s grids and network files are kept (the subbasins, slopearea '
            'and report algorithms take them through NETWORK).</li></ul>'
            '<h3>Outputs</h3><ul><li><b>links</b>: one line per link with link_id, top_link, '
            'downstream_link_id, upstream_link_id_1/2, stream_id, strahler, magnitude, generation, length_m, '
            'straight_length_m, drop_m, elevation_m, area_m2, slope_m_per_m, ksn, ksn_r2, chi_top_m, '
            'chi_bottom_m.</li><li><b>streams</b>: the Strahler streams with stream_id, strahler, '
            'downstream_stream_id, link_count, length_m, straight_length_m, drop_m, area_m2, slope_m_per_m.</li>'
            '<li><b>nodes</b>: the outlet, sources and junctions (node_id, kind, link_id).</li>'
            '<li><b>LINK_TABLE</b>: netstats\' links.csv: link_id, top_link, downstream_link_id, strahler, '
            'stream_id, ksn, ksn_r2, ksn_point_count (joins the links layer by link_id).</li>'
            '<li><b>STREAM_TABLE</b>: netstats\' streams.csv: stream_id, strahler, top_link, '
            'bottom_link_id, length_m, drop_m, area_m2, slope_m_per_m, ksn, ksn_r2, ksn_point_count (joins '
            'the streams layer by stream_id).</li>'
            '<li><b>HORTON_TABLE</b>: netstats\' horton.csv: per Strahler order stream_count, '
            'total_length_m, mean_length_m, mean_area_m2, mean_slope_m_per_m, mean_drop_m.</li>'
            '<li>ksn is in m^(2θref), θref 0.45, A0 1 m². Leave the three tables empty (skip) and netstats '
            'is not run.</li>'
            '<li><b>NETWORK</b>: the network\'s tree file.</li></ul>' + common.REFERENCES)

    def initAlgorithm(self, config=None):  # noqa: N802
        common.add_network_settings(self)
        self.addParameter(QgsProcessingParameterFileDestination(
            'OUTPUT', self.tr('Network GeoPackage'), fileFilter='GeoPackage (*.gpkg)'))
        self.addParameter(QgsProcessingParameterFolderDestination(
            'FOLDER', self.tr('Folder of the grids and network files')))
        for key, _, title in TABLES:
            self.addParameter(QgsProcessingParameterFeatureSink(key, self.tr(title), QgsProcessing.TypeVector,
                                                                optional=True, createByDefault=True))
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
            grids = run_demnet(self, parameters, context, feedback, layer, dem, staging.file('net'), False, 0, 70)
            prefix = os.path.join(staging.file('net'), common.dem_stem(dem))
            gpkg = staging.file('network.gpkg')
            wanted = [t for t in TABLES if parameters.get(t[0]) is not None]
            Step(feedback, 70, 80 if wanted else 100).run('netexport', [prefix, '-o', gpkg])
            tables = {}
            if wanted:
                # netstats writes beside its prefix: its other files stay out of the network folder.
                with common.Staging(output) as stats:
                    stem, ext = os.path.splitext(prefix)
                    staged = common.link_network(stem, stats)
                    Step(feedback, 80, 95).run('netstats', [staged + ext])
                    tables = common.write_tables(
                        self, parameters, context, feedback,
                        [(key, *common.csv_table(staged + name)) for key, name, _ in wanted], 95, 100, 'network')
            for name in sorted(os.listdir(staging.file('net'))):
                common.move_into_place(os.path.join(staging.file('net'), name), os.path.join(folder, name))
            common.move_into_place(gpkg, output)
        results = {'OUTPUT': output, 'NETWORK': os.path.join(folder, os.path.basename(grids['NETWORK'])), **tables}
        for key, layer_name, style in LAYERS:
            uri = f'{output}|layername={layer_name}'
            results[key] = uri
            common.load_styled(context, uri, layer_name, key, style)
        return results
