"""Finding the project's programs and running one as a child process.

Progress lines come only when standard error is a terminal, so the child's
standard error is a pseudo-terminal; its standard output, the report and the
messages, stays a pipe.
"""
import os
import pty
import re
import select
import shutil
import signal
import subprocess

from qgis.core import QgsProcessingException

PLUGIN_DIR = os.path.dirname(os.path.abspath(__file__))
# Written by scripts/install-qgis-plugin: the folder of the programs it was installed with.
RECORDED_FOLDER_FILE = os.path.join(PLUGIN_DIR, 'bin_folder.txt')
SETTING_FOLDER = 'CHANNELTOOLS_FOLDER'

_configured_folder = ''


def set_configured_folder(folder):
    global _configured_folder
    _configured_folder = folder or ''


def candidate_folders():
    folders = []
    if _configured_folder:
        folders.append(_configured_folder)
    env = os.environ.get('CHANNELTOOLS_BIN_DIR', '')
    if env:
        folders.append(env)
    if os.path.isfile(RECORDED_FOLDER_FILE):
        with open(RECORDED_FOLDER_FILE, encoding='utf-8') as f:
            recorded = f.read().strip()
        if recorded:
            folders.append(recorded)
    folders.append(os.path.join(PLUGIN_DIR, 'bin'))
    return folders


def find_program(name):
    """The program's path, or None: the configured folders first, then PATH."""
    for folder in candidate_folders():
        path = os.path.join(folder, name)
        if os.path.isfile(path) and os.access(path, os.X_OK):
            return path
    return shutil.which(name)


def require_program(name):
    path = find_program(name)
    if path is None:
        raise QgsProcessingException(
            f"channeltools: the program '{name}' was not found; set its folder in "
            "Settings > Options > Processing > Providers > channeltools, or install the "
            "plugin with scripts/install-qgis-plugin")
    return path


_STAGE = re.compile(r'^[\w-]+: (.*) \.\.\.$')
# channeltools run names each step as it starts: "channeltools: [3/11] pellor: link table".
_STEP = re.compile(r'^[\w-]+: \[(\d+)/(\d+)\] (.*)$')
_STAGE_TIME = re.compile(r'^[\w-]+: .* took [0-9.]+ s$')


def failure_message(name, lines, status):
    """The program's one-line message among what it printed."""
    text = [ln.strip() for ln in lines if ln.strip()]
    own = [ln for ln in text if ln.startswith(name + ':')]
    if own:
        return own[0] if status == 2 else own[-1]
    flagged = [ln for ln in text if 'error' in ln.lower() and not ln.startswith('Usage')]
    if flagged:
        return flagged[0]
    if text:
        return text[-1]
    if status < 0:
        return f'{name} was ended by signal {-status}'
    return f'{name} ended with status {status}'


class Step:
    """One program run within an algorithm, taking the progress from `start` to `end` percent."""

    def __init__(self, feedback, start=0.0, end=100.0, stages=1):
        self.feedback = feedback
        self.start = start
        self.end = end
        self.stages = max(stages, 1)
        self.seen = 0

    def _stage(self, text):
        self.feedback.setProgressText(text)
        self.feedback.setProgress(self.start + (self.end - self.start) * min(self.seen, self.stages) / self.stages)
        self.seen += 1

    def run(self, name, args, cwd=None):
        """Runs the program; returns its standard output lines; raises QgsProcessingException on failure or cancel."""
        exe = require_program(name)
        self.feedback.pushCommandInfo(' '.join([name] + [str(a) for a in args]))
        self.feedback.setProgress(self.start)
        master, slave = pty.openpty()
        try:
            child = subprocess.Popen([exe] + [str(a) for a in args], cwd=cwd, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=slave, start_new_session=True)
        except OSError as e:
            os.close(master)
            os.close(slave)
            raise QgsProcessingException(f"{name}: cannot be started: {e.strerror}")
        os.close(slave)
        out_lines, buffers = [], {child.stdout.fileno(): b'', master: b''}
        open_fds = set(buffers)
        cancelled = False
        while open_fds:
            if self.feedback.isCanceled():
                cancelled = True
                self._end(child)
                break
            ready, _, _ = select.select(list(open_fds), [], [], 0.1)
            for fd in ready:
                try:
                    chunk = os.read(fd, 65536)
                except OSError:  # the pseudo-terminal reports EIO once the child has gone
                    chunk = b''
                if not chunk:
                    open_fds.discard(fd)
                    chunk = b'\n'
                buffers[fd] += chunk
                *complete, buffers[fd] = re.split(rb'\r?\n|\r', buffers[fd])
                for raw in complete:
                    line = raw.decode('utf-8', 'replace')
                    if not line.strip():
                        continue
                    m = _STEP.match(line)
                    if m:
                        self.seen, self.stages = int(m.group(1)) - 1, max(int(m.group(2)), 1)
                        self._stage(m.group(3))
                    if fd == master:
                        m = _STAGE.match(line)
                        if m:
                            self._stage(m.group(1))
                            continue
                        if _STAGE_TIME.match(line):
                            self.feedback.pushDebugInfo(line)
                            continue
                    else:
                        out_lines.append(line)
                    self.feedback.pushInfo(line)
        status = child.wait()
        child.stdout.close()
        os.close(master)
        if cancelled:
            raise QgsProcessingException(f'{name}: cancelled')
        if status != 0:
            raise QgsProcessingException(failure_message(name, out_lines, status))
        self.feedback.setProgress(self.end)
        return out_lines

    @staticmethod
    def _end(child):
        # The programs remove their temporaries on an ending signal; a kill is the last resort.
        try:
            os.killpg(child.pid, signal.SIGTERM)
            child.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(child.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
