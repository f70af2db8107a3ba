"""channeltools:slopearea, tamrick's slope-area pairs and bins and netstats' fits as tables."""
import json
import os

from qgis.core import (QgsProcessing, QgsProcessingParameterEnum, QgsProcessingParameterFeatureSink,
                       QgsProcessingParameterNumber, QgsProcessingUtils)
from qgis.PyQt.QtCore import QVariant

from .. import common
from ..programs import Step
from .subbasins import add_network_input

METHODS = [('D8 (ad8, sd8)', 2), ('D-infinity (sca, slp)', 1)]
FIT_FIELDS = ['theta', 'ks', 'ksn']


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
            '<h3>Outputs</h3><ul><li><b>PAIRS</b>: contributing_area (D8: m²; D-infinity: specific '
            'catchment area, m) and slope_m_per_m of every pair, by area (tamrick\'s saraw.dat).</li>'
            '<li><b>BINS</b>: pair_count, geometric_mean_area, mean_slope_m_per_m and slope_variance of '
            'each bin (tamrick\'s sa.dat).</li>'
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
            medians = common.csv_table(staged + 'slopearea.csv')
            # tamrick's files keep their layout; its columns, as QGIS tables, are named as our other tables.
            tables = [
                ('PAIRS', [('contributing_area', QVariant.Double), ('slope_m_per_m', QVariant.Double)],
                 _whitespace_rows(staged + 'saraw.dat', [float, float])),
                ('BINS', [('pair_count', QVariant.Int), ('geometric_mean_area', QVariant.Double),
                          ('mean_slope_m_per_m', QVariant.Double), ('slope_variance', QVariant.Double)],
                 _whitespace_rows(staged + 'sa.dat', [int, float, float, float])),
                ('MEDIANS', *medians),
                ('FITS', FIT_COLUMNS, _fit_rows(_json(staged + 'stats.json'))),
            ]
            results = common.write_tables(self, parameters, context, feedback, tables, 80, 100, 'slopearea')
        feedback.pushInfo(f'{base}: slope-area tables written')
        return results


def _json(path):
    with open(path, encoding='utf-8') as f:
        return json.load(f)
