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


def test_zip_unpacked_as_the_plugin_manager_does_is_the_provider(tmp_path, bin_dir):
    import zipfile
    from conftest import HAVE_QGIS, QGIS_PROCESS, WHY, qgis_env
    archive = tmp_path / 'channeltools.zip'
    done = install('--zip', str(archive), '--bin', bin_dir)
    assert done.returncode == 0, done.stdout
    with zipfile.ZipFile(archive) as z:
        names = z.namelist()
        assert z.read('channeltools/bin_folder.txt').decode() == f'{bin_dir}\n'
    plugin = os.path.join(REPO, 'qgis', 'channeltools')
    expected = sorted(os.path.join('channeltools', os.path.relpath(os.path.join(d, n), plugin))
                      for d, dirs, files in os.walk(plugin) if '__pycache__' not in d
                      for n in files if n != 'bin_folder.txt' and not n.endswith('.pyc'))
    assert sorted(n for n in names if n != 'channeltools/bin_folder.txt') == expected
    assert len(names) == len(set(names))
    if not HAVE_QGIS:
        pytest.skip(WHY)
    root = tmp_path / 'root'
    plugins = root / 'profiles' / 'default' / 'python' / 'plugins'
    plugins.mkdir(parents=True)
    with zipfile.ZipFile(archive) as z:
        z.extractall(plugins)
    env = qgis_env(root)
    for args in (['plugins', 'enable', 'channeltools'], ['list']):
        listed = subprocess.run([QGIS_PROCESS, *args], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                text=True, timeout=120)
        assert listed.returncode == 0, listed.stdout + listed.stderr
    assert 'channeltools:network' in listed.stdout
    # Without --bin nothing of this machine goes in.
    assert install('--zip', str(tmp_path / 'bare.zip')).returncode == 0
    with zipfile.ZipFile(tmp_path / 'bare.zip') as z:
        assert 'channeltools/bin_folder.txt' not in z.namelist()


@pytest.mark.parametrize('args, message', [
    (['--bin'], 'Usage: install-qgis-plugin'),
    (['--zip', 'plugin.tar'], "--zip 'plugin.tar': the file name ends in .zip"),
    (['--zip', 'a.zip', 'profile'], '--zip takes no profile folder'),
    (['--frob'], "unknown option '--frob'"),
    (['a', 'b'], 'one profile folder only'),
    (['--bin', '/nonexistent'], "no demnet in '/nonexistent'"),
])
def test_refuses_with_one_line(tmp_path, args, message):
    done = install(*args)
    assert done.returncode != 0 and message in done.stdout
