"""Headless QGIS for the plugin's tests: qgis_process in a temporary profile, and QGIS in this process.

Skipped, with the reason, where QGIS or its Python bindings are not installed.
"""
import os
import shutil
import subprocess
import sys

import pytest

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEM = os.path.join(REPO, 'examples', 'jacksboro', 'jacksboro_utm16n_75m.asc')
# Debian's qgis_process wrapper adds --noversioncheck, which the 3.22 executor refuses.
QGIS_PROCESS = shutil.which('qgis_process.bin') or '/usr/lib/qgis/qgis_process.bin'

try:
    import qgis.core  # noqa: F401
    HAVE_QGIS = os.access(QGIS_PROCESS, os.X_OK)
    WHY = '' if HAVE_QGIS else 'qgis_process.bin is not installed (Debian package qgis)'
except ImportError:
    HAVE_QGIS = False
    WHY = 'the QGIS Python bindings are not installed (Debian package python3-qgis)'


NEEDS_QGIS = {'qgis_root', 'qgis_process', 'qgis_app', 'network_folder'}


def pytest_collection_modifyitems(config, items):
    if not HAVE_QGIS:
        skip = pytest.mark.skip(reason=WHY)
        for item in items:
            if NEEDS_QGIS & set(getattr(item, 'fixturenames', ())):
                item.add_marker(skip)


@pytest.fixture(scope='session')
def bin_dir():
    folder = os.environ.get('CT_BIN_DIR') or os.path.join(REPO, 'build', 'bin')
    if not os.access(os.path.join(folder, 'demnet'), os.X_OK):
        pytest.skip(f'the programs are not built in {folder}')
    return folder


@pytest.fixture(scope='session')
def qgis_root(tmp_path_factory, bin_dir):
    """A QGIS settings root of its own, the plugin installed in its default profile by the README's command."""
    root = tmp_path_factory.mktemp('qgisroot')
    profile = root / 'profiles' / 'default'
    subprocess.run(['bash', os.path.join(REPO, 'scripts', 'install-qgis-plugin'), '--bin', bin_dir, str(profile)],
                   check=True, stdout=subprocess.PIPE)
    return root


def qgis_env(root):
    env = dict(os.environ)
    env.update(QT_QPA_PLATFORM='offscreen', QGIS_CUSTOM_CONFIG_PATH=str(root),
               XDG_RUNTIME_DIR=str(root), CHANNELTOOLS_BIN_DIR='', GDAL_PAM_ENABLED='NO')
    return env


@pytest.fixture(scope='session')
def qgis_process(qgis_root):
    def run(*args, check=True):
        done = subprocess.run([QGIS_PROCESS, *args], env=qgis_env(qgis_root), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, timeout=600)
        if check and done.returncode != 0:
            raise AssertionError(f'qgis_process {" ".join(args)} failed ({done.returncode}):\n'
                                 f'{done.stdout}\n{done.stderr}')
        return done
    return run


@pytest.fixture(scope='session')
def qgis_app(tmp_path_factory, bin_dir):
    """QGIS with its GUI classes, offscreen, in this process, with the provider from this checkout."""
    os.environ['QT_QPA_PLATFORM'] = 'offscreen'
    # QGIS would leave GDAL's statistics (.aux.xml) beside the example DEM.
    os.environ['GDAL_PAM_ENABLED'] = 'NO'
    root = tmp_path_factory.mktemp('qgisapp')
    os.environ.setdefault('XDG_RUNTIME_DIR', str(root))
    os.environ['CHANNELTOOLS_BIN_DIR'] = bin_dir
    from qgis.core import QgsApplication
    app = QgsApplication([], True, str(root))
    app.initQgis()
    sys.path.append('/usr/share/qgis/python/plugins')
    sys.path.insert(0, os.path.join(REPO, 'qgis'))
    from processing.core.Processing import Processing
    Processing.initialize()
    from channeltools.provider import ChannelToolsProvider
    register_provider(ChannelToolsProvider())
    yield app
    # By id: a test may have put another provider of the same id in its place.
    registry = QgsApplication.processingRegistry()
    if registry.providerById('channeltools') is not None:
        registry.removeProvider(registry.providerById('channeltools'))


PROVIDERS = []


def register_provider(provider):
    """Adds a provider made in Python, kept referenced: the registry does not hold its Python side."""
    from qgis.core import QgsApplication
    PROVIDERS.append(provider)
    assert QgsApplication.processingRegistry().addProvider(provider)


def run_cli(bin_dir, program, *args, cwd=None):
    done = subprocess.run([os.path.join(bin_dir, program), *[str(a) for a in args]], cwd=cwd,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    assert done.returncode == 0, done.stdout
    return done.stdout
