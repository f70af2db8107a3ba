"""The provider inside QGIS: progress, cancellation, the loaded styles and the toolbox picture."""
import os

import pytest

from conftest import DEM, REPO


def algorithm(name):
    from qgis.core import QgsApplication
    alg = QgsApplication.processingRegistry().createAlgorithmById(f'channeltools:{name}')
    assert alg is not None, name
    return alg


def feedback_class():
    from qgis.core import QgsProcessingFeedback

    class Recorder(QgsProcessingFeedback):
        """Records what the algorithm reports; cancels at a line holding `cancel_at`, or at that progress."""

        def __init__(self, cancel_at=None):
            super().__init__()
            self.cancel_at = cancel_at
            self.texts, self.infos, self.errors, self.values = [], [], [], []

        def _check(self, text):
            if isinstance(self.cancel_at, str) and self.cancel_at in text:
                self.cancel()

        def setProgressText(self, text):  # noqa: N802
            self.texts.append(text)
            self._check(text)

        def pushInfo(self, text):  # noqa: N802
            self.infos.append(text)

        def pushCommandInfo(self, text):  # noqa: N802
            self.infos.append(text)
            self._check(text)

        def reportError(self, text, fatal=False):  # noqa: N802
            self.errors.append(text)

        def setProgress(self, value):  # noqa: N802
            self.values.append(value)
            super().setProgress(value)
            if isinstance(self.cancel_at, (int, float)) and value >= self.cancel_at:
                self.cancel()
    return Recorder


def run(name, parameters, feedback):
    from qgis.core import QgsProcessingContext, QgsProject
    context = QgsProcessingContext()
    context.setProject(QgsProject.instance())
    results, ok = algorithm(name).run(parameters, context, feedback)
    return results, ok, context


def test_progress_and_feedback_lines(qgis_app, tmp_path):
    feedback = feedback_class()()
    results, ok, _ = run('network', {'DEM': DEM, 'AREA': 1000000, 'OUTPUT': str(tmp_path / 'n.gpkg'),
                                     'FOLDER': str(tmp_path / 'net')}, feedback)
    assert ok, feedback.errors
    # demnet's stages, from its progress output on a terminal.
    assert {'filling depressions', 'D8 flow directions', 'channel network'} <= set(feedback.texts)
    assert any(line.startswith('Channel network: ') for line in feedback.infos)
    assert any(line.startswith('links: ') for line in feedback.infos)
    assert feedback.values == sorted(feedback.values) and feedback.values[-1] == 100


@pytest.mark.parametrize('cancel_at, tables', [('D8 area', False), ('netexport', False), ('netstats', True),
                                               (97, True)])  # 97: after the first table is written
def test_cancel_leaves_no_partial_output(qgis_app, tmp_path, cancel_at, tables):
    out = tmp_path / 'out'
    out.mkdir()
    feedback = feedback_class()(cancel_at)
    extra = {k: str(out / f'{k}.csv') for k in ('LINK_TABLE', 'STREAM_TABLE', 'HORTON_TABLE')} if tables else {}
    results, ok, _ = run('network', {'DEM': DEM, 'AREA': 1000000, 'OUTPUT': str(out / 'n.gpkg'),
                                     'FOLDER': str(out / 'net'), **extra}, feedback)
    assert not ok
    assert any('cancelled' in e for e in feedback.errors), feedback.errors
    # The folder destination may be made before the run; it stays empty, and no staging is left.
    assert sorted(os.listdir(out)) in ([], ['net'])
    assert not (out / 'net').exists() or os.listdir(out / 'net') == []


def test_cancel_ends_the_child(qgis_app, tmp_path):
    feedback = feedback_class()('D8 flow directions')
    run('demnet', {'DEM': DEM, 'AREA': 1000000, 'OUTPUT': str(tmp_path / 'd')}, feedback)
    children = [p for p in os.listdir('/proc') if p.isdigit() and _parent(p) == os.getpid()]
    assert [c for c in children if _name(c) == 'demnet'] == []


def _parent(pid):
    try:
        with open(f'/proc/{pid}/stat') as f:
            return int(f.read().rsplit(')', 1)[1].split()[1])
    except OSError:
        return None


def _name(pid):
    try:
        with open(f'/proc/{pid}/comm') as f:
            return f.read().strip()
    except OSError:
        return ''


def test_layers_load_with_the_strahler_style(qgis_app, tmp_path):
    from qgis.core import QgsVectorLayer
    feedback = feedback_class()()
    results, ok, context = run('network', {'DEM': DEM, 'AREA': 1000000, 'OUTPUT': str(tmp_path / 'n.gpkg'),
                                           'FOLDER': str(tmp_path / 'net')}, feedback)
    assert ok, feedback.errors
    to_load = context.layersToLoadOnCompletion()
    assert sorted(d.name for d in to_load.values()) == ['links', 'nodes', 'streams']
    for uri, details in to_load.items():
        layer = QgsVectorLayer(uri, details.name, 'ogr')
        assert layer.isValid() and layer.featureCount() > 0, uri
        details.postProcessor().postProcessLayer(layer, context, feedback)
        renderer = layer.renderer()
        if details.name == 'nodes':
            assert renderer.type() == 'categorizedSymbol' and renderer.classAttribute() == 'kind'
            assert sorted(c.value() for c in renderer.categories()) == ['junction', 'outlet', 'source']
        else:
            assert renderer.type() == 'graduatedSymbol' and renderer.classAttribute() == 'strahler'
            widths = [r.symbol().width() for r in renderer.ranges()]
            assert widths == sorted(widths) and len(set(widths)) == len(widths)
            # Every order of the network falls in a class.
            orders = {f['strahler'] for f in layer.getFeatures()}
            assert all(any(r.lowerValue() <= o <= r.upperValue() for r in renderer.ranges()) for o in orders)


def test_report_opens_in_the_results_viewer(qgis_app):
    from qgis.core import QgsProcessingOutputHtml
    assert isinstance(algorithm('report').outputDefinition('OUTPUT'), QgsProcessingOutputHtml)


def test_toolbox_screenshot(qgis_app, tmp_path):
    """The README's picture of the toolbox; CT_QGIS_SCREENSHOT names the file to write it to."""
    from qgis.core import QgsApplication
    from qgis.gui import QgsFilterLineEdit, QgsProcessingToolboxTreeView
    from qgis.PyQt.QtGui import QImage
    from qgis.PyQt.QtWidgets import QVBoxLayout, QWidget
    panel = QWidget()
    layout = QVBoxLayout(panel)
    search = QgsFilterLineEdit()
    search.setText('channeltools')
    layout.addWidget(search)
    view = QgsProcessingToolboxTreeView(panel, QgsApplication.processingRegistry())
    view.setHeaderHidden(True)
    view.setFilterString('channeltools')
    view.expandAll()
    layout.addWidget(view)
    panel.resize(520, 270)  # room for all seven algorithms
    panel.show()
    qgis_app.processEvents()
    view.clearSelection()
    path = os.environ.get('CT_QGIS_SCREENSHOT') or str(tmp_path / 'toolbox.png')
    if not os.path.isabs(path):
        path = os.path.join(REPO, path)
    assert panel.grab().save(path)
    image = QImage(path)
    assert image.width() == 520 and image.height() == 270
    # Text was drawn: dark pixels in the tree's part of the picture.
    dark = sum(1 for x in range(0, 520, 2) for y in range(60, 270, 2) if QImage.pixelColor(image, x, y).value() < 100)
    assert dark > 200


@pytest.fixture(scope='module')
def network_folder(qgis_app, tmp_path_factory):
    folder = tmp_path_factory.mktemp('network')
    feedback = feedback_class()()
    results, ok, _ = run('demnet', {'DEM': DEM, 'AREA': 1000000, 'OUTPUT': str(folder)}, feedback)
    assert ok, feedback.errors
    return folder


@pytest.mark.parametrize('name, extra, cancel_at', [
    ('slopearea', {}, 'tamrick'),
    ('slopearea', {}, 'netstats'),
    ('slopearea', {}, 85),  # while the tables are written, after the first
    ('subbasins', {'ORDER': 3}, 'netexport'),
    ('report', {}, 'netreport'),
])
def test_cancel_on_a_network_leaves_it_as_it_was(network_folder, tmp_path, name, extra, cancel_at):
    before = sorted(os.listdir(network_folder))
    outputs = ({k: str(tmp_path / f'{k}.csv') for k in ('PAIRS', 'BINS', 'MEDIANS', 'FITS')}
               if name == 'slopearea' else {'OUTPUT': str(tmp_path / ('o.html' if name == 'report' else 'o.gpkg'))})
    feedback = feedback_class()(cancel_at)
    parameters = {'NETWORK': str(network_folder / 'jacksboro_utm16n_75mtree.dat'), **extra, **outputs}
    results, ok, _ = run(name, parameters, feedback)
    assert not ok and any('cancelled' in e for e in feedback.errors), feedback.errors
    assert os.listdir(tmp_path) == []
    assert sorted(os.listdir(network_folder)) == before


def test_watersheds_and_run_offered_only_with_their_programs(qgis_app, tmp_path, monkeypatch):
    from qgis.core import QgsApplication
    provider = QgsApplication.processingRegistry().providerById('channeltools')
    ids = lambda: {a.name() for a in provider.algorithms()}  # noqa: E731
    empty = tmp_path / 'bin'
    empty.mkdir()
    monkeypatch.setenv('CHANNELTOOLS_BIN_DIR', str(empty))
    monkeypatch.setenv('PATH', str(empty))
    try:
        provider.refreshAlgorithms()
        assert ids() == {'demnet', 'network', 'subbasins', 'slopearea', 'report'}
        for name in ('watersheds', 'channeltools'):
            (empty / name).write_text('#!/bin/sh\n')
            (empty / name).chmod(0o755)
        provider.refreshAlgorithms()
        assert {'watersheds', 'run'} <= ids()
    finally:
        monkeypatch.undo()
        provider.refreshAlgorithms()


def test_run_opens_the_report_and_loads_the_layers(qgis_app, tmp_path, bin_dir):
    from qgis.core import QgsProcessingOutputHtml, QgsRasterLayer, QgsVectorLayer
    if not os.access(os.path.join(bin_dir, 'channeltools'), os.X_OK):
        pytest.skip('channeltools is not built')
    assert isinstance(algorithm('run').outputDefinition('REPORT'), QgsProcessingOutputHtml)
    feedback = feedback_class()()
    results, ok, context = run('run', {'DEM': DEM, 'AREA': 1000000, 'OUTPUT': str(tmp_path / 'job')}, feedback)
    assert ok, feedback.errors
    assert results['REPORT'] == str(tmp_path / 'job' / 'index.html')
    assert open(results['REPORT'], encoding='utf-8').read().startswith('<!DOCTYPE html>')
    # channeltools run's steps in the progress bar, in order.
    assert [t for t in feedback.texts if t.startswith('netreport')] and feedback.values[-1] == 100
    assert feedback.values == sorted(feedback.values) and len(set(feedback.values)) >= 11
    to_load = context.layersToLoadOnCompletion()
    assert sorted(d.name for d in to_load.values()) == ['links', 'nodes', 'streams', 'subbasins']
    for uri, details in to_load.items():
        layer = QgsVectorLayer(uri, details.name, 'ogr')
        assert layer.isValid() and layer.featureCount() > 0 and layer.crs().authid() == 'EPSG:32616', uri
        details.postProcessor().postProcessLayer(layer, context, feedback)
        if details.name in ('links', 'streams'):
            assert layer.renderer().classAttribute() == 'strahler'
    assert QgsRasterLayer(results['RASTER'], 'w').isValid()


def test_outlet_point_or_layer_gives_demnet_outlet(qgis_app, tmp_path, bin_dir):
    from qgis.core import (QgsCoordinateReferenceSystem, QgsCoordinateTransform, QgsPointXY, QgsProject)
    from conftest import run_cli
    x, y = 734287.5, 4055662.5  # a junction's cell centre on the example, off the largest basin's outlet
    cli = tmp_path / 'cli'
    cli.mkdir()
    run_cli(bin_dir, 'demnet', DEM, '-area', '1000000', cli / 'jb.asc', '-outlet', x, y, '-snap', '3')
    expected = (cli / 'jbtree.dat').read_bytes()
    # The same point in latitude and longitude, as a layer's first feature.
    wgs84 = QgsCoordinateReferenceSystem('EPSG:4326')
    to_wgs84 = QgsCoordinateTransform(QgsCoordinateReferenceSystem('EPSG:32616'), wgs84, QgsProject.instance())
    p = to_wgs84.transform(QgsPointXY(x, y))
    layer = tmp_path / 'outlet.geojson'
    layer.write_text('{"type": "FeatureCollection", "features": [{"type": "Feature", "properties": {}, '
                     f'"geometry": {{"type": "Point", "coordinates": [{p.x()!r}, {p.y()!r}]}}}}]}}')
    for name, outlet in [('point', {'OUTLET': f'{x},{y} [EPSG:32616]'}), ('layer', {'OUTLET_LAYER': str(layer)})]:
        feedback = feedback_class()()
        results, ok, _ = run('demnet', {'DEM': DEM, 'AREA': 1000000, **outlet, 'OUTPUT': str(tmp_path / name)},
                             feedback)
        assert ok, feedback.errors
        assert (tmp_path / name / 'jacksboro_utm16n_75mtree.dat').read_bytes() == expected, name
    run_cli(bin_dir, 'demnet', DEM, '-area', '1000000', cli / 'whole.asc')
    assert (cli / 'wholetree.dat').read_bytes() != expected  # the point chose another outlet
    feedback = feedback_class()()
    results, ok, _ = run('demnet', {'DEM': DEM, 'OUTLET': f'{x},{y} [EPSG:32616]', 'OUTLET_LAYER': str(layer),
                                    'OUTPUT': str(tmp_path / 'both')}, feedback)
    assert not ok and any('OUTLET and OUTLET_LAYER' in e for e in feedback.errors), feedback.errors


def test_desktop_plugin_registers_and_unregisters_the_provider(qgis_app):
    """classFactory, initGui and unload as the desktop calls them, with a stand-in of QGIS's interface."""
    from unittest import mock

    import channeltools
    from channeltools.provider import ChannelToolsProvider
    from qgis.core import QgsApplication
    from qgis.gui import QgisInterface
    from conftest import register_provider
    registry = QgsApplication.processingRegistry()
    registry.removeProvider(registry.providerById('channeltools'))
    try:
        iface = mock.Mock(spec_set=QgisInterface)
        plugin = channeltools.classFactory(iface)
        assert registry.providerById('channeltools') is None
        plugin.initGui()
        provider = registry.providerById('channeltools')
        assert provider is not None
        assert registry.algorithmById('channeltools:network') is not None
        plugin.initGui()  # QGIS calls initProcessing and initGui both: one provider
        assert [p.id() for p in registry.providers()].count('channeltools') == 1
        plugin.unload()
        assert registry.providerById('channeltools') is None
        assert registry.algorithmById('channeltools:network') is None
        plugin.unload()  # a second unload (plugin reloaded) is harmless
    finally:
        if registry.providerById('channeltools') is None:
            register_provider(ChannelToolsProvider())
