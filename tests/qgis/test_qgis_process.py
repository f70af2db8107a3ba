"""The plugin as a user reaches it: installed by scripts/install-qgis-plugin, run through qgis_process."""
import os
import re

import pytest

from conftest import DEM, run_cli

ALGORITHMS = ['demnet', 'network', 'subbasins', 'slopearea', 'report']
# Offered only where their program is built (watersheds needs GDAL).
WHEN_BUILT = [('watersheds', 'watersheds'), ('channeltools', 'run')]


def listed(qgis_process):
    out = qgis_process('list').stdout
    return set(re.findall(r'^\s*channeltools:(\w+)\s', out, re.M))


def test_enable_then_list_shows_every_algorithm(qgis_process, bin_dir):
    qgis_process('plugins', 'disable', 'channeltools')
    assert listed(qgis_process) == set()
    qgis_process('plugins', 'enable', 'channeltools')
    expected = set(ALGORITHMS)
    # Offered only where their programs are built.
    for program, algorithm in WHEN_BUILT:
        if os.access(os.path.join(bin_dir, program), os.X_OK):
            expected.add(algorithm)
    assert listed(qgis_process) == expected


@pytest.mark.parametrize('algorithm', ALGORITHMS + [a for _, a in WHEN_BUILT])
def test_help_names_parameters_outputs_and_reference(qgis_process, bin_dir, algorithm):
    needs = dict((a, p) for p, a in WHEN_BUILT).get(algorithm)
    if needs and not os.access(os.path.join(bin_dir, needs), os.X_OK):
        pytest.skip(f'{needs} is not built')
    out = qgis_process('help', f'channeltools:{algorithm}').stdout
    description = out.split('Description')[1].split('Arguments')[0]
    for part in ('<h3>Parameters</h3>', '<h3>Outputs</h3>', 'Reference'):
        assert part in description, (algorithm, part)


def test_settings_share_names(qgis_process):
    for algorithm in ('demnet', 'network'):
        out = qgis_process('help', f'channeltools:{algorithm}').stdout
        arguments = re.findall(r'^(\w+): ', out.split('Arguments')[1], re.M)
        assert arguments[:7] == ['DEM', 'AREA', 'CELLS', 'OUTLET', 'OUTLET_LAYER', 'SNAP', 'FILL'], algorithm
        assert 'OUTPUT' in arguments


def layer_content(path, name):
    from qgis.core import QgsVectorLayer
    layer = QgsVectorLayer(f'{path}|layername={name}', name, 'ogr')
    assert layer.isValid(), (path, name)
    fields = [(f.name(), f.typeName()) for f in layer.fields()]
    features = [(f.attributes(), f.geometry().asWkb().data()) for f in layer.getFeatures()]
    return layer.crs().authid(), fields, features


def test_network_equals_demnet_and_netexport(qgis_process, bin_dir, tmp_path):
    cli = tmp_path / 'cli'
    cli.mkdir()
    run_cli(bin_dir, 'demnet', DEM, '-area', '1000000', cli / 'jb.asc')
    run_cli(bin_dir, 'netexport', cli / 'jb.asc', '-o', cli / 'jb.gpkg')
    out = tmp_path / 'qgis' / 'network.gpkg'
    qgis_process('run', 'channeltools:network', '--', f'DEM={DEM}', 'AREA=1000000', f'OUTPUT={out}',
                 f'FOLDER={tmp_path / "qgis" / "net"}')
    for name in ('links', 'streams', 'nodes'):
        crs, fields, features = layer_content(str(out), name)
        assert crs == 'EPSG:32616'
        assert features, name
        assert (crs, fields, features) == layer_content(str(cli / 'jb.gpkg'), name), name
        assert_field_names(name, [f for f, _ in fields])
    # Only the GeoPackage and the network folder: the staging folder is gone.
    assert sorted(os.listdir(tmp_path / 'qgis')) == ['net', 'network.gpkg']


def test_network_tables_equal_netstats(qgis_process, bin_dir, tmp_path):
    cli = tmp_path / 'cli'
    cli.mkdir()
    run_cli(bin_dir, 'demnet', DEM, '-area', '1000000', cli / 'jb.asc')
    run_cli(bin_dir, 'netstats', cli / 'jb.asc')
    out = tmp_path / 'qgis'
    tables = {'LINK_TABLE': 'links', 'STREAM_TABLE': 'streams', 'HORTON_TABLE': 'horton'}
    qgis_process('run', 'channeltools:network', '--', f'DEM={DEM}', 'AREA=1000000', f'OUTPUT={out / "n.gpkg"}',
                 f'FOLDER={out / "net"}', *[f'{k}={out / v}.csv' for k, v in tables.items()])
    for name in tables.values():
        got, want = csv_rows(out / f'{name}.csv'), csv_rows(cli / f'jb{name}.csv')
        assert got[0] == want[0] and len(got) > 1, name
        assert [[_number(v) for v in r] for r in got[1:]] == [[_number(v) for v in r] for r in want[1:]], name
        assert_field_names(f'{name}.csv', got[0])
    # netstats' other files are not added to the network folder.
    assert not [n for n in os.listdir(out / 'net') if n.endswith(('.csv', 'stats.json'))]
    assert sorted(os.listdir(out)) == ['horton.csv', 'links.csv', 'n.gpkg', 'net', 'streams.csv']


def _number(text):
    return None if text == '' else pytest.approx(float(text), rel=1e-14, abs=1e-300)


def csv_rows(path):
    import csv
    with open(path, newline='') as f:
        return list(csv.reader(f))


def readme_fields():
    """Every field the README's tables name (the first two columns), and the words SQL reserves."""
    from conftest import REPO
    with open(os.path.join(REPO, 'README.md'), encoding='utf-8') as f:
        cells = [ln.split('|')[1:3] for ln in f if ln.startswith('| ')]
    listed = {m for c in cells for cell in c for m in re.findall(r'`([a-z0-9_<>]+)`', cell)}
    with open(os.path.join(REPO, 'tests', 'support', 'sql_words.h'), encoding='utf-8') as f:
        words = set(re.findall(r'"([^"]+)"', f.read()))
    return listed, words


def assert_field_names(table, names):
    listed, words = readme_fields()
    for name in names:
        if name in ('fid', 'geom'):  # GDAL's own GeoPackage columns
            continue
        assert re.fullmatch(r'[a-z][a-z0-9]*(_[a-z0-9]+)*', name), (table, name)
        assert name not in words, (table, name, 'a word SQL reserves')
        assert name in listed or re.sub(r'_\d+$', '_<n>', name) in listed, (table, name, 'not in the README')


@pytest.mark.parametrize('arguments, message', [
    (['AREA=0'], "demnet: -area '0.0' is out of range (above 0)"),
    (['OUTLET=0,0 [EPSG:32616]'], 'demnet: the outlet (0.0, 0.0) lies outside the DEM'),
])
def test_bad_parameter_ends_with_the_program_message(qgis_process, tmp_path, arguments, message):
    out = tmp_path / 'bad.gpkg'
    done = qgis_process('run', 'channeltools:network', '--', f'DEM={DEM}', *arguments, f'OUTPUT={out}',
                        f'FOLDER={tmp_path / "net"}', check=False)
    assert done.returncode != 0
    errors = [ln for ln in (done.stdout + done.stderr).splitlines() if ln.startswith('ERROR:')]
    assert len(errors) == 1 and message in errors[0], done.stdout + done.stderr
    assert sorted(os.listdir(tmp_path)) in ([], ['net'])
    assert not os.listdir(tmp_path / 'net') if (tmp_path / 'net').exists() else True


def test_chained_algorithms_equal_the_programs(qgis_process, bin_dir, tmp_path):
    """subbasins, slopearea and report on network's folder give what wenlode, netexport, tamrick, netstats give."""
    net = tmp_path / 'net'
    qgis_process('run', 'channeltools:network', '--', f'DEM={DEM}', 'AREA=1000000',
                 f'OUTPUT={tmp_path / "n.gpkg"}', f'FOLDER={net}')
    tree = net / 'jacksboro_utm16n_75mtree.dat'
    cli = tmp_path / 'cli'
    cli.mkdir()
    run_cli(bin_dir, 'demnet', DEM, '-area', '1000000', cli / 'jb.asc')
    run_cli(bin_dir, 'wenlode', cli / 'jb.asc', '3')
    run_cli(bin_dir, 'netexport', cli / 'jb.asc', '-o', cli / 'b.gpkg', '-basins', '3', '-dem', DEM)
    qgis_process('run', 'channeltools:subbasins', '--', f'NETWORK={tree}', 'ORDER=3', f'DEM={DEM}',
                 f'OUTPUT={tmp_path / "sub.gpkg"}')
    sub = layer_content(str(tmp_path / 'sub.gpkg'), 'subbasins')
    assert sub == layer_content(str(cli / 'b.gpkg'), 'subbasins')
    assert_field_names('subbasins', [f for f, _ in sub[1]])
    assert (tmp_path / 'subw.asc').read_bytes() == (cli / 'jbw.asc').read_bytes()
    assert (tmp_path / 'subbasins.csv').read_bytes() == (cli / 'jbbasins.csv').read_bytes()
    # The network folder is an input here: nothing is added to it.
    assert not [n for n in os.listdir(net) if 'w.' in n or n.startswith('.')]

    run_cli(bin_dir, 'tamrick', cli / 'jb.asc', '-m', '2', '-np', '100')
    run_cli(bin_dir, 'netstats', cli / 'jb.asc', '-pairs')
    tables = {k: tmp_path / f'{k.lower()}.csv' for k in ('PAIRS', 'BINS', 'MEDIANS', 'FITS')}
    qgis_process('run', 'channeltools:slopearea', '--', f'NETWORK={tree}', 'METHOD=0', 'POINTS=100',
                 *[f'{k}={v}' for k, v in tables.items()])
    import csv
    import json

    def rows(path):
        with open(path, newline='') as f:
            return list(csv.reader(f))
    pairs = [ln.split() for ln in (cli / 'jbsaraw.dat').read_text().splitlines()]
    assert [[float(v) for v in r] for r in rows(tables['PAIRS'])[1:]] == [[float(v) for v in r] for r in pairs[1:]]
    bins = [ln.split() for ln in (cli / 'jbsa.dat').read_text().splitlines()]
    assert rows(tables['BINS'])[0] == ['pair_count', 'geometric_mean_area', 'mean_slope_m_per_m', 'slope_variance']
    for key, path in tables.items():
        assert_field_names(key, rows(path)[0])
    assert [[float(v) for v in r] for r in rows(tables['BINS'])[1:]] == [[float(v) for v in r] for r in bins[1:]]
    # QGIS's CSV writer keeps 15 significant digits.
    medians, expected = rows(tables['MEDIANS']), rows(cli / 'jbslopearea.csv')
    assert medians[0] == expected[0] and len(medians) == len(expected)
    for got_row, want_row in zip(medians[1:], expected[1:]):
        assert got_row[0] == want_row[0]
        assert [float(v) for v in got_row[1:]] == pytest.approx([float(v) for v in want_row[1:]], rel=1e-14)
    fit = json.loads((cli / 'jbstats.json').read_text())['slope_area']['tamrick_pairs']['binned_medians']
    got = {r[0] + '/' + r[1]: r for r in rows(tables['FITS'])[1:]}
    assert float(got['tamrick_pairs/binned_medians'][2]) == pytest.approx(fit['theta'], rel=1e-12)

    qgis_process('run', 'channeltools:report', '--', f'NETWORK={tree}', f'DEM={DEM}', 'ORDER=3',
                 f'OUTPUT={tmp_path / "report.html"}')
    page = (tmp_path / 'report.html').read_text()
    assert page.startswith('<!DOCTYPE html>') and '</html>' in page


def test_model_chaining_network_subbasins_report(qgis_app, qgis_process, tmp_path):
    from qgis.core import (QgsProcessingModelAlgorithm, QgsProcessingModelChildAlgorithm,
                           QgsProcessingModelChildParameterSource, QgsProcessingModelOutput,
                           QgsProcessingModelParameter, QgsProcessingParameterRasterLayer)
    model = QgsProcessingModelAlgorithm('network, subbasins, report', 'channeltools')
    model.addModelParameter(QgsProcessingParameterRasterLayer('dem', 'DEM'), QgsProcessingModelParameter('dem'))

    def child(algorithm, sources, outputs):
        c = QgsProcessingModelChildAlgorithm(f'channeltools:{algorithm}')
        c.setChildId(algorithm)
        for name, source in sources.items():
            c.addParameterSources(name, [source])
        c.setModelOutputs({o: _output(o, algorithm) for o in outputs})
        model.addChildAlgorithm(c)

    def _output(name, algorithm):
        o = QgsProcessingModelOutput(f'{algorithm}_{name}')
        o.setChildOutputName(name)
        o.setChildId(algorithm)
        return o
    dem = QgsProcessingModelChildParameterSource.fromModelParameter('dem')
    child('network', {'DEM': dem, 'AREA': QgsProcessingModelChildParameterSource.fromStaticValue(1000000)},
          ['OUTPUT', 'FOLDER'])
    child('subbasins', {'NETWORK': QgsProcessingModelChildParameterSource.fromChildOutput('network', 'NETWORK'),
                        'ORDER': QgsProcessingModelChildParameterSource.fromStaticValue(3), 'DEM': dem}, ['OUTPUT'])
    child('report', {'NETWORK': QgsProcessingModelChildParameterSource.fromChildOutput('subbasins', 'NETWORK'),
                     'ORDER': QgsProcessingModelChildParameterSource.fromStaticValue(3), 'DEM': dem}, ['OUTPUT'])
    path = tmp_path / 'chain.model3'
    assert model.toFile(str(path))
    qgis_process('run', str(path), '--', f'dem={DEM}', f'network:OUTPUT={tmp_path / "n.gpkg"}',
                 f'network:FOLDER={tmp_path / "net"}', f'subbasins:OUTPUT={tmp_path / "s.gpkg"}',
                 f'report:OUTPUT={tmp_path / "r.html"}')
    assert (tmp_path / 'r.html').read_text().startswith('<!DOCTYPE html>')
    assert layer_content(str(tmp_path / 's.gpkg'), 'subbasins')[2]


def needs_program(bin_dir, name):
    if not os.access(os.path.join(bin_dir, name), os.X_OK):
        pytest.skip(f'{name} is not built')


def test_watersheds_equals_the_cli(qgis_process, bin_dir, tmp_path):
    """A point layer in latitude and longitude, its own ids, snapped on demnet's area grid."""
    needs_program(bin_dir, 'watersheds')
    cli = tmp_path / 'cli'
    cli.mkdir()
    run_cli(bin_dir, 'demnet', DEM, '-area', '1000000', cli / 'jb.asc')
    # Two points of the example (a junction and a point on a channel), given in latitude and longitude.
    points = tmp_path / 'gauges.geojson'
    points.write_text(
        '{"type": "FeatureCollection", "features": ['
        '{"type": "Feature", "properties": {"id": 7}, "geometry": {"type": "Point", '
        '"coordinates": [-84.380172, 36.617721]}},'
        '{"type": "Feature", "properties": {"id": 3}, "geometry": {"type": "Point", '
        '"coordinates": [-84.405384, 36.628525]}}]}')
    run_cli(bin_dir, 'watersheds', cli / 'jbp.asc', points, '-snap', '3', '-area', cli / 'jbad8.asc')
    out = tmp_path / 'qgis' / 'gauges.gpkg'
    before = sorted(os.listdir(cli))
    done = qgis_process('run', 'channeltools:watersheds', '--', f'DIRECTIONS={cli / "jbp.asc"}',
                        f'POINTS={points}', 'SNAP=3', f'AREA_GRID={cli / "jbad8.asc"}', f'OUTPUT={out}')
    assert 'Basins: 2 of 2 points' in done.stdout
    got, want = layer_content(str(out), 'watersheds'), layer_content(str(cli / 'jbws.gpkg'), 'watersheds')
    assert got[0] == 'EPSG:32616' and len(got[2]) == 2
    assert got == want
    assert sorted(r[0][1] for r in got[2]) == [3, 7]  # the layer's own ids
    assert (tmp_path / 'qgis' / 'gaugesws.csv').read_bytes() == (cli / 'jbws.csv').read_bytes()
    assert (tmp_path / 'qgis' / 'gaugesws.asc').read_bytes() == (cli / 'jbws.asc').read_bytes()
    assert sorted(os.listdir(cli)) == before  # nothing written beside the direction grid
    assert sorted(os.listdir(tmp_path / 'qgis')) == ['gauges.gpkg', 'gaugeswatersheds.json', 'gaugesws.asc',
                                                      'gaugesws.csv', 'gaugesws.prj']
    done = qgis_process('run', 'channeltools:watersheds', '--', f'DIRECTIONS={cli / "jbp.asc"}',
                        f'POINTS={points}', 'SNAP=-1', f'OUTPUT={tmp_path / "bad.gpkg"}', check=False)
    assert done.returncode != 0 and not (tmp_path / 'bad.gpkg').exists()


def test_run_equals_channeltools_run(qgis_process, bin_dir, tmp_path):
    needs_program(bin_dir, 'channeltools')
    run_cli(bin_dir, 'channeltools', 'run', DEM, '-cells', '150', '-fill', 'breach', '-o', tmp_path / 'cli')
    done = qgis_process('run', 'channeltools:run', '--', f'DEM={DEM}', 'CELLS=150', 'FILL=2',
                        f'OUTPUT={tmp_path / "job"}')
    assert f'REPORT:\t{tmp_path / "job" / "index.html"}' in done.stdout
    assert sorted(os.listdir(tmp_path / 'job')) == sorted(os.listdir(tmp_path / 'cli'))
    assert (tmp_path / 'job' / 'index.html').read_text().startswith('<!DOCTYPE html>')
    gpkg = 'jacksboro_utm16n_75mnet.gpkg'
    for name in ('links', 'streams', 'nodes', 'subbasins'):
        assert layer_content(str(tmp_path / 'job' / gpkg), name) == layer_content(str(tmp_path / 'cli' / gpkg), name)
    # A folder it did not make is refused with the program's message, and left as it was.
    (tmp_path / 'mine').mkdir()
    (tmp_path / 'mine' / 'keep.txt').write_text('x')
    done = qgis_process('run', 'channeltools:run', '--', f'DEM={DEM}', 'CELLS=150', f'OUTPUT={tmp_path / "mine"}',
                        check=False)
    assert done.returncode != 0 and 'was not made by channeltools run' in done.stdout + done.stderr
    assert os.listdir(tmp_path / 'mine') == ['keep.txt']
