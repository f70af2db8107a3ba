"""channeltools:slopearea, tamrick's slope-area pairs and bins and netstats' fits as tables."""
import csv
import json
import os

from qgis.core import (QgsFeature, QgsFeatureSink, QgsField, QgsFields, QgsProcessing, QgsProcessingException,
                       QgsProcessingParameterEnum, QgsProcessingParameterFeatureSink,
                       QgsProcessingParameterNumber, QgsProcessingUtils, QgsWkbTypes)
from qgis.PyQt.QtCore import QVariant

from .. import common
from ..programs import Step
from .subbasins import add_network_input

METHODS = [('D8 (ad8, sd8)', 2), ('D-infinity (sca, slp)', 1)]
FIT_FIELDS = ['theta', 'ks', 'ksn']


def _fields(columns):
    fields = QgsFields()
    for name, kind in columns:
        fields.append(QgsField(name, kind))
    return fields


def _whitespace_rows(path, kinds):
    with open(path, encoding='ascii') as f:
        next(f, None)
        for line in f:
            words = line.split()
            if len(words) == len(kinds):
                yield [k(w) for k, w in zip(kinds, words)]


def _fit_rows(stats):
    sa = stats.get('slope_area', {})
    for source in ('channel_points', 'tamrick_pairs'):
        for fit in ('binned_medians', 'all_samples'):
            f = sa.get(source, {}).get(fit) if isinstance(sa.get(source), dict) else None
            if not isinstance(f, dict):
                continue
            row = [source, fit]
            for key in FIT_FIELDS:
                ci = f.get(key + '_ci95') or [None, None]
                row += [f.get(key), ci[0], ci[1]]
            row += [f.get('r2'), f.get('n'), f.get('reason')]
            yield row


FIT_COLUMNS = ([('sample_source', QVariant.String), ('fit', QVariant.String)]
            + [(n + s, QVariant.Double) for n in FIT_FIELDS for s in ('', '_ci95_low', '_ci95_high')]
            + [('r2', QVariant.Double), ('n', QVariant.Int), ('reason', QVariant.String)])


class SlopeAreaAlgorithm(common.Algorithm):
    def name(self):
        return 'slopearea'

    def displayName(self):  # noqa: N802
        return self.tr('Slope-area tables (tamrick + netstats)')

    def shortHelpString(self):  # noqa: N802
        return self.tr(
            '<p>Pairs each interior cell\'s slope with its contributing area (<code>tamrick</code>), bins '
            'the pairs, and fits the slope-area law S = ks A<sup>-θ</sup> to the network\'s points and to '
            'the pairs (<code>netstats -pairs</code>, bootstrap 95 % intervals).</p>'
            '<h3>Parameters</h3><ul><li><b>NETWORK</b>: the tree file of a network made by demnet or '
            'network.</li><li><b>METHOD</b>: D8 (area in m²) or D-infinity (specific catchment area, m).'
            '</li><li><b>POINTS</b>: the least number of pairs in a bin.</li></ul>'
            '<h3>Outputs</h3><ul><li><b>PAIRS</b>: area, slope of every pair, by area.</li>'
            '<li><b>BINS</b>: no (pairs), area (geometric mean), slope (mean), svar (variance).</li>'
            '<li><b>MEDIANS</b>: netstats\' binned medians (sample_source, bin_index, sample_count, median_area_m2, median_slope_m_per_m, '
            'bin_used).</li><li><b>FITS</b>: θ, ks and ksn (at the reference concavity) with their 95 % '
            'intervals, r2 and n, for the network points and the pairs.</li></ul>'
            '<p>References: Flint (1974), Water Resources Research 10; Tarboton, Bras &amp; Rodriguez-Iturbe '
            '(1989), Water Resources Research 25; Wobus et al. (2006), GSA Special Paper 398.</p>')

    def initAlgorithm(self, config=None):  # noqa: N802
        add_network_input(self)
        self.addParameter(QgsProcessingParameterEnum('METHOD', self.tr('Flow method'),
                                                     options=[m[0] for m in METHODS], defaultValue=0))
        self.addParameter(QgsProcessingParameterNumber(
            'POINTS', self.tr('Least number of pairs per bin'), QgsProcessingParameterNumber.Integer,
            defaultValue=100, minValue=1))
        for key, title in [('PAIRS', 'Slope-area pairs'), ('BINS', 'Slope-area bins'),
                           ('MEDIANS', 'Binned medians'), ('FITS', 'Slope-area fits')]:
            self.addParameter(QgsProcessingParameterFeatureSink(key, self.tr(title), QgsProcessing.TypeVector))

    def processAlgorithm(self, parameters, context, feedback):  # noqa: N802
        network = self.parameterAsFile(parameters, 'NETWORK', context)
        stem, prefix = common.network_prefix(network)
        method = METHODS[self.parameterAsEnum(parameters, 'METHOD', context)][1]
        points = self.parameterAsInt(parameters, 'POINTS', context)
        base = os.path.basename(stem)
        # tamrick and netstats write beside their prefix: into a staging folder, not the network's.
        with common.Staging(os.path.join(QgsProcessingUtils.tempFolder(), 'slopearea')) as staging:
            staged = common.link_network(stem, staging)
            staged_prefix = staged + prefix[len(stem):]
            for name in ('saraw.dat', 'sa.dat'):
                if os.path.islink(staged + name):  # tamrick's own, not an earlier run's through the link
                    os.remove(staged + name)
            Step(feedback, 0, 30).run('tamrick', [staged_prefix, '-m', method, '-np', points])
            Step(feedback, 30, 80).run('netstats', [staged_prefix, '-pairs'])
            results = {}
            tables = [
                ('PAIRS', [('area', QVariant.Double), ('slope', QVariant.Double)],
                 _whitespace_rows(staged + 'saraw.dat', [float, float])),
                ('BINS', [('no', QVariant.Int), ('area', QVariant.Double), ('slope', QVariant.Double),
                          ('svar', QVariant.Double)],
                 _whitespace_rows(staged + 'sa.dat', [int, float, float, float])),
                ('MEDIANS', [('sample_source', QVariant.String), ('bin_index', QVariant.Int),
                             ('sample_count', QVariant.Int), ('median_area_m2', QVariant.Double),
                             ('median_slope_m_per_m', QVariant.Double), ('bin_used', QVariant.Int)],
                 _csv_rows(staged + 'slopearea.csv', [str, int, int, float, float, int])),
                ('FITS', FIT_COLUMNS, _fit_rows(_json(staged + 'stats.json'))),
            ]
            written = []
            for i, (key, columns, rows) in enumerate(tables):
                fields = _fields(columns)
                sink, dest = self.parameterAsSink(parameters, key, context, fields, QgsWkbTypes.NoGeometry)
                if sink is None:
                    raise QgsProcessingException(self.invalidSinkError(parameters, key))
                written.append(dest)
                for row in rows:
                    if feedback.isCanceled():
                        del sink
                        _remove_files(written)
                        raise QgsProcessingException('slopearea: cancelled')
                    feature = QgsFeature(fields)
                    feature.setAttributes(row)
                    sink.addFeature(feature, QgsFeatureSink.FastInsert)
                del sink
                results[key] = dest
                feedback.setProgress(80 + 5 * (i + 1))
        feedback.pushInfo(f'{base}: slope-area tables written')
        return results


def _csv_rows(path, kinds):
    with open(path, newline='', encoding='utf-8') as f:
        reader = csv.reader(f)
        next(reader, None)
        for row in reader:
            yield [k(v) for k, v in zip(kinds, row)]


def _json(path):
    with open(path, encoding='utf-8') as f:
        return json.load(f)


def _remove_files(destinations):
    """The tables written before a cancel: a file each, or a layer of the run that goes with it."""
    for dest in destinations:
        path = dest.split('|')[0]
        if os.path.isfile(path):
            os.remove(path)
