"""channeltools:demnet, the D8 and D-infinity grids and the network files of a DEM."""
import os

from qgis.core import (QgsProcessingOutputFile, QgsProcessingOutputRasterLayer,
                       QgsProcessingParameterFolderDestination)

from .. import common
from ..programs import Step

GRIDS = [('P', 'p', 'D8 flow directions'), ('AD8', 'ad8', 'D8 contributing area (cells)'),
         ('SD8', 'sd8', 'D8 slope'), ('SCA', 'sca', 'D-infinity specific catchment area'),
         ('SLP', 'slp', 'D-infinity slope')]


class DemnetAlgorithm(common.Algorithm):
    def name(self):
        return 'demnet'

    def displayName(self):  # noqa: N802
        return self.tr('Flow grids and channel network (demnet)')

    def shortHelpString(self):  # noqa: N802
        return self.tr(
            '<p>Runs <code>demnet</code> on a DEM: fills or breaches the depressions, drains the flats, '
            'computes D8 directions, area and slope and D-infinity area and slope, and traces the channel '
            'network of one basin (binary junctions, Strahler orders) as the network files '
            '<code>&lt;stem&gt;tree.dat</code> and <code>&lt;stem&gt;coord.dat</code> that the network '
            'programs read.</p>' + common.NETWORK_SETTINGS_HELP +
            '<ul><li><b>CLIP</b>: the area and slope grids hold no data outside the outlet\'s basin.</li>'
            '<li><b>OUTPUT</b>: the folder of the results, named from the DEM\'s file name.</li></ul>'
            '<h3>Outputs</h3><p>The grids p, ad8, sd8, sca, slp (in the DEM\'s form and CRS), the network '
            'files (NETWORK is the tree file that the other algorithms take) and demnet\'s run record.</p>'
            + common.REFERENCES)

    def initAlgorithm(self, config=None):  # noqa: N802
        common.add_network_settings(self)
        common.add_clip(self)
        self.addParameter(QgsProcessingParameterFolderDestination('OUTPUT', self.tr('Output folder')))
        for key, _, title in GRIDS:
            self.addOutput(QgsProcessingOutputRasterLayer(key, self.tr(title)))
        self.addOutput(QgsProcessingOutputFile('NETWORK', self.tr('Network tree file')))
        self.addOutput(QgsProcessingOutputFile('COORD', self.tr('Network coordinate file')))

    def processAlgorithm(self, parameters, context, feedback):  # noqa: N802
        layer, dem = common.dem_file(self, parameters, context)
        folder = self.parameterAsString(parameters, 'OUTPUT', context)
        clip = self.parameterAsBool(parameters, 'CLIP', context)
        os.makedirs(folder, exist_ok=True)
        return run_demnet(self, parameters, context, feedback, layer, dem, folder, clip, 0, 100)


def run_demnet(alg, parameters, context, feedback, layer, dem, folder, clip, start, end):
    """demnet into a staging folder, its files moved into `folder` once it has succeeded."""
    stem = common.dem_stem(dem)
    base, ext = os.path.splitext(stem)
    with common.Staging(os.path.join(folder, stem)) as staging:
        args = common.demnet_arguments(alg, parameters, context, layer, dem, staging.file(stem), clip)
        Step(feedback, start, end, common.DEMNET_STAGES).run('demnet', args)
        for name in sorted(os.listdir(staging.path)):
            if not name.startswith('.'):
                common.move_into_place(staging.file(name), os.path.join(folder, name))
    results = {'OUTPUT': folder,
               'NETWORK': os.path.join(folder, base + 'tree.dat'),
               'COORD': os.path.join(folder, base + 'coord.dat')}
    for key, suffix, _ in GRIDS:
        results[key] = os.path.join(folder, base + suffix + ext)
    return results
