"""What the algorithms share: the network settings, the network files, staging and styles."""
import csv
import glob
import os
import shutil
import tempfile

from qgis.core import (QgsCoordinateTransform, QgsFeature, QgsFeatureRequest, QgsFeatureSink, QgsField, QgsFields,
                       QgsProcessing, QgsProcessingAlgorithm, QgsProcessingContext, QgsProcessingException,
                       QgsProcessingLayerPostProcessorInterface, QgsProcessingParameterBoolean,
                       QgsProcessingParameterDefinition, QgsProcessingParameterEnum,
                       QgsProcessingParameterFeatureSource, QgsProcessingParameterNumber, QgsProcessingParameterPoint,
                       QgsProcessingParameterRasterLayer, QgsWkbTypes)
from qgis.PyQt.QtCore import QVariant

STYLE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'styles')
FILL_METHODS = ['level', 'epsilon', 'breach']
# demnet's progress stages with the default and breach fills.
DEMNET_STAGES = 8

REFERENCES = (
    '<p>References: Barnes, Lehman &amp; Mulla (2014), Priority-flood and flats, Computers &amp; Geosciences 62; '
    'Tarboton (1997), D-infinity, Water Resources Research 33; Lindsay (2016), Efficient hybrid '
    'breaching-filling of sinks, Hydrological Processes 30; Strahler (1957), Quantitative analysis of '
    'watershed geomorphology, Trans. AGU 38.</p>')


class Algorithm(QgsProcessingAlgorithm):
    """The parts every channeltools algorithm has in common."""

    def group(self):
        return self.tr('Channel networks')

    def groupId(self):  # noqa: N802
        return 'channelnetworks'

    def tr(self, text):
        return text

    def tags(self):
        return ['channeltools', 'hydrology', 'dem', 'channel network', 'strahler', self.name()]

    def createInstance(self):  # noqa: N802
        return type(self)()


def add_network_settings(alg, snap=True):
    """DEM, AREA, CELLS, OUTLET, SNAP and FILL, named alike in every algorithm."""
    alg.addParameter(QgsProcessingParameterRasterLayer('DEM', alg.tr('DEM')))
    alg.addParameter(QgsProcessingParameterNumber(
        'AREA', alg.tr('Channel threshold as an area (m², map units squared)'),
        QgsProcessingParameterNumber.Double, defaultValue=1000000.0, optional=True, minValue=0.0))
    alg.addParameter(QgsProcessingParameterNumber(
        'CELLS', alg.tr('Channel threshold in cells (replaces the area when given)'),
        QgsProcessingParameterNumber.Integer, optional=True, minValue=1))
    alg.addParameter(QgsProcessingParameterPoint(
        'OUTLET', alg.tr('Outlet point (default: the largest basin\'s outlet)'), optional=True))
    alg.addParameter(QgsProcessingParameterFeatureSource(
        'OUTLET_LAYER', alg.tr('Outlet from a point layer (its first feature)'),
        [QgsProcessing.TypeVectorPoint], optional=True))
    if snap:
        alg.addParameter(QgsProcessingParameterNumber(
            'SNAP', alg.tr('Outlet snapping distance (cells)'), QgsProcessingParameterNumber.Integer,
            defaultValue=3, minValue=0))
    alg.addParameter(QgsProcessingParameterEnum('FILL', alg.tr('Depression handling'), options=FILL_METHODS,
                                                defaultValue=0))


NETWORK_SETTINGS_HELP = (
    '<h3>Parameters</h3><ul>'
    '<li><b>DEM</b>: the elevation raster (a local file: ASCII grid, GeoTIFF or another GDAL raster).</li>'
    '<li><b>AREA</b>: the channel threshold as a contributing area in m² (map units squared; true m² on '
    'grids in latitude and longitude); default 1000000.</li>'
    '<li><b>CELLS</b>: the threshold as a number of cells; when given, it replaces AREA.</li>'
    '<li><b>OUTLET</b>: a point (any CRS, turned into the DEM\'s): the network and basin of the outlet '
    'nearest it; without it, the largest basin.</li>'
    '<li><b>OUTLET_LAYER</b>: in place of OUTLET, the first feature of a point layer.</li>'
    '<li><b>SNAP</b>: the outlet moves to the cell of largest D8 area within this many cells (0 keeps its cell).</li>'
    '<li><b>FILL</b>: level (filled level, flats drained towards lower and away from higher ground), '
    'epsilon (each filled cell just above its neighbour) or breach (channels cut through embankments, '
    'what is left filled level).</li></ul>')


def dem_file(alg, parameters, context):
    layer = alg.parameterAsRasterLayer(parameters, 'DEM', context)
    if layer is None:
        raise QgsProcessingException('DEM: no raster layer given')
    path = layer.source().split('|')[0]
    if layer.providerType() != 'gdal' or not os.path.isfile(path):
        raise QgsProcessingException(f"DEM: '{layer.source()}' is not a local raster file")
    return layer, path


def demnet_arguments(alg, parameters, context, dem_layer, dem_path, prefix, clip=False):
    args = [dem_path]
    if parameters.get('CELLS') is not None:
        args.append(alg.parameterAsInt(parameters, 'CELLS', context))
    else:
        args += ['-area', repr(alg.parameterAsDouble(parameters, 'AREA', context))]
    args.append(prefix)
    point = outlet_point(alg, parameters, context, dem_layer.crs())
    if point is not None:
        args += ['-outlet', repr(point.x()), repr(point.y()),
                 '-snap', alg.parameterAsInt(parameters, 'SNAP', context)]
    args += ['-fill', FILL_METHODS[alg.parameterAsEnum(parameters, 'FILL', context)]]
    if clip:
        args.append('-clip')
    return args


def outlet_point(alg, parameters, context, crs):
    """OUTLET, or the first feature of OUTLET_LAYER, in the DEM's CRS; None for neither."""
    given = [name for name in ('OUTLET', 'OUTLET_LAYER') if parameters.get(name) is not None]
    if len(given) == 2:
        raise QgsProcessingException('OUTLET and OUTLET_LAYER: give one of them, not both')
    if given == ['OUTLET']:
        return alg.parameterAsPoint(parameters, 'OUTLET', context, crs)
    if given == ['OUTLET_LAYER']:
        source = alg.parameterAsSource(parameters, 'OUTLET_LAYER', context)
        feature = next(source.getFeatures(QgsFeatureRequest().setLimit(1)), None) if source else None
        if feature is None or not feature.hasGeometry():
            raise QgsProcessingException('OUTLET_LAYER: the layer has no point feature')
        point = feature.geometry()
        point.transform(QgsCoordinateTransform(source.sourceCrs(), crs, context.transformContext()))
        return point.vertexAt(0)
    return None


def dem_stem(dem_path):
    """The name demnet's outputs take: the DEM's own, with its extension kept for the grids."""
    return os.path.basename(dem_path)


class Staging:
    """A folder beside the outputs; what the programs write waits here until every step has succeeded."""

    def __init__(self, near):
        parent = os.path.dirname(os.path.abspath(near)) or '.'
        os.makedirs(parent, exist_ok=True)
        self.path = tempfile.mkdtemp(prefix='.channeltools-', dir=parent)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        shutil.rmtree(self.path, ignore_errors=True)
        return False

    def file(self, name):
        return os.path.join(self.path, name)


def network_prefix(tree_path):
    """The prefix of a network folder, from its tree file: grids and tables are named from it."""
    tree_path = os.path.abspath(tree_path)
    if not tree_path.endswith('tree.dat') or not os.path.isfile(tree_path):
        raise QgsProcessingException(f"NETWORK: '{tree_path}' is not a network's tree file (<stem>tree.dat)")
    stem = tree_path[:-len('tree.dat')]
    extension = ''
    for grid in sorted(glob.glob(glob.escape(stem) + 'p*')):
        rest = grid[len(stem) + 1:]
        if rest == '' or (rest.startswith('.') and rest not in ('.prj', '.aux.xml') and '.' not in rest[1:]):
            extension = rest
            break
    return stem, stem + extension


def link_network(stem, staging):
    """The network folder's files of this stem, linked into the staging folder; returns the staged prefix base."""
    folder, base = os.path.split(stem)
    for name in os.listdir(folder):
        if name.startswith(base) and not name.startswith('.'):
            os.symlink(os.path.join(folder, name), staging.file(name))
    return staging.file(base)


def move_into_place(source, target):
    """Moves a finished file over its target: a rename where the two share a file system."""
    os.makedirs(os.path.dirname(os.path.abspath(target)), exist_ok=True)
    try:
        os.replace(source, target)
    except OSError:
        shutil.copy2(source, target + '.part')
        os.replace(target + '.part', target)
        os.remove(source)


class StyleLoader(QgsProcessingLayerPostProcessorInterface):
    """Gives a loaded layer the plugin's style."""
    alive = []

    def __init__(self, qml):
        super().__init__()
        self.qml = qml

    def postProcessLayer(self, layer, context, feedback):  # noqa: N802
        if layer is not None and layer.isValid():
            layer.loadNamedStyle(self.qml)
            layer.triggerRepaint()

    @classmethod
    def create(cls, qml):
        loader = cls(qml)
        cls.alive.append(loader)  # Processing keeps no reference of its own
        return loader


def load_styled(context, uri, name, output_name, style):
    details = QgsProcessingContext.LayerDetails(name, context.project(), output_name)
    details.setPostProcessor(StyleLoader.create(os.path.join(STYLE_DIR, style)))
    context.addLayerToLoadOnCompletion(uri, details)


def add_clip(alg):
    alg.addParameter(QgsProcessingParameterBoolean(
        'CLIP', alg.tr('Area and slope grids only within the outlet\'s basin'), defaultValue=False))


def _is_whole_column(name):
    return name in ('strahler', 'top_link', 'magnitude', 'generation', 'bin_index', 'bin_used') or \
        name.endswith(('_id', '_count'))


def csv_table(path):
    """A CSV table of our tools as (columns, rows): whole-number and real fields by name, empty cells null."""
    with open(path, newline='', encoding='utf-8') as f:
        reader = csv.reader(f)
        header = next(reader, [])
        rows = list(reader)
    kinds = []
    for i, name in enumerate(header):
        kind = int if _is_whole_column(name) else float
        try:
            for row in rows:
                if row[i] != '':
                    kind(row[i])
        except ValueError:
            kind = str
        kinds.append(kind)
    variant = {int: QVariant.Int, float: QVariant.Double, str: QVariant.String}
    columns = [(name, variant[kind]) for name, kind in zip(header, kinds)]
    typed = ([None if v == '' else k(v) for k, v in zip(kinds, row)] for row in rows)
    return columns, typed


def write_tables(alg, parameters, context, feedback, tables, start, end, label):
    """Writes each (key, columns, rows) to its table destination; a cancel removes what was written.

    Returns the destinations; a table not asked for (an optional destination left empty) is skipped."""
    results, written = {}, []
    for i, (key, columns, rows) in enumerate(tables):
        fields = QgsFields()
        for name, kind in columns:
            fields.append(QgsField(name, kind))
        sink, dest = alg.parameterAsSink(parameters, key, context, fields, QgsWkbTypes.NoGeometry)
        if sink is None:
            if parameters.get(key) is None and alg.parameterDefinition(key).flags() & \
                    QgsProcessingParameterDefinition.FlagOptional:
                continue
            raise QgsProcessingException(alg.invalidSinkError(parameters, key))
        written.append(dest)
        for row in rows:
            if feedback.isCanceled():
                del sink
                remove_tables(written)
                raise QgsProcessingException(f'{label}: cancelled')
            feature = QgsFeature(fields)
            feature.setAttributes(row)
            sink.addFeature(feature, QgsFeatureSink.FastInsert)
        del sink
        results[key] = dest
        feedback.setProgress(start + (end - start) * (i + 1) / len(tables))
    return results


def remove_tables(destinations):
    """The tables written before a cancel: a file each, or a layer of the run that goes with it."""
    for dest in destinations:
        path = dest.split('|')[0]
        if os.path.isfile(path):
            os.remove(path)
