"""scripts/install-qgis-plugin: the plugin in place, the programs' folder recorded, the plugin enabled."""
import os
import subprocess

import pytest

from conftest import REPO

SCRIPT = os.path.join(REPO, 'scripts', 'install-qgis-plugin')


def install(*args):
    return subprocess.run(['bash', SCRIPT, *args], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


@pytest.mark.parametrize('before, after', [
    (None, '[PythonPlugins]\nchanneltools=true\n'),
    ('[General]\na=1\n', '[General]\na=1\n\n[PythonPlugins]\nchanneltools=true\n'),
    # Its own line replaced, the other plugins' and sections' kept as they were.
    ('[PythonPlugins]\nchanneltools=false\nother=true\n\n[Processing]\nx=%40Variant(y)\n',
     '[PythonPlugins]\nchanneltools=true\nother=true\n\n[Processing]\nx=%40Variant(y)\n'),
    ('[PythonPlugins]\nother=true\n[Processing]\nx=1\n',
     '[PythonPlugins]\nother=true\nchanneltools=true\n[Processing]\nx=1\n'),
])
def test_enables_in_the_profile_settings(tmp_path, before, after):
    bin_dir = tmp_path / 'bin'
    bin_dir.mkdir()
    (bin_dir / 'demnet').write_text('#!/bin/sh\n')
    (bin_dir / 'demnet').chmod(0o755)
    ini = tmp_path / 'p' / 'QGIS' / 'QGIS3.ini'
    if before is not None:
        ini.parent.mkdir(parents=True)
        ini.write_text(before)
    done = install('--bin', str(bin_dir), str(tmp_path / 'p'))
    assert done.returncode == 0, done.stdout
    assert ini.read_text() == after
    plugin = tmp_path / 'p' / 'python' / 'plugins' / 'channeltools'
    assert (plugin / 'metadata.txt').is_file() and not plugin.is_symlink()
    assert (plugin / 'bin_folder.txt').read_text() == f'{bin_dir}\n'
    # Installed again: one copy, no staging folder left beside it.
    assert install('--bin', str(bin_dir), str(tmp_path / 'p')).returncode == 0
    assert os.listdir(plugin.parent) == ['channeltools']
    assert ini.read_text() == after


@pytest.mark.parametrize('args, message', [
    (['--bin'], 'Usage: install-qgis-plugin'),
    (['--frob'], "unknown option '--frob'"),
    (['a', 'b'], 'one profile folder only'),
    (['--bin', '/nonexistent'], "no demnet in '/nonexistent'"),
])
def test_refuses_with_one_line(tmp_path, args, message):
    done = install(*args)
    assert done.returncode != 0 and message in done.stdout
