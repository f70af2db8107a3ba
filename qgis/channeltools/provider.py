"""The channeltools Processing provider: one algorithm per program or chain of programs."""
import os

from qgis.core import QgsProcessingProvider
from qgis.PyQt.QtGui import QIcon

from . import programs
from .algorithms.demnet import DemnetAlgorithm
from .algorithms.network import NetworkAlgorithm
from .algorithms.report import ReportAlgorithm
from .algorithms.run import RunAlgorithm
from .algorithms.slopearea import SlopeAreaAlgorithm
from .algorithms.subbasins import SubbasinsAlgorithm
from .algorithms.watersheds import WatershedsAlgorithm

try:  # the Processing plugin's settings page; absent where only the core library is loaded
    from processing.core.ProcessingConfig import ProcessingConfig, Setting
except ImportError:
    ProcessingConfig = None

ALWAYS = [DemnetAlgorithm, NetworkAlgorithm, SubbasinsAlgorithm, SlopeAreaAlgorithm, ReportAlgorithm]
# Offered only where their program exists: a tool that is not there is not shown.
WHEN_PRESENT = [('watersheds', WatershedsAlgorithm), ('channeltools', RunAlgorithm)]


class ChannelToolsProvider(QgsProcessingProvider):
    def id(self):
        return 'channeltools'

    def name(self):
        return 'channeltools'

    def longName(self):  # noqa: N802
        return 'channeltools: channel networks and terrain grids'

    def icon(self):
        return QIcon(os.path.join(programs.PLUGIN_DIR, 'icon.svg'))

    def load(self):
        if ProcessingConfig is not None:
            ProcessingConfig.settingIcons[self.name()] = self.icon()
            ProcessingConfig.addSetting(Setting(
                self.name(), programs.SETTING_FOLDER, 'Folder of the channeltools programs', '',
                valuetype=Setting.FOLDER))
            ProcessingConfig.readSettings()
        self.refreshAlgorithms()
        return True

    def unload(self):
        if ProcessingConfig is not None:
            ProcessingConfig.removeSetting(programs.SETTING_FOLDER)

    def loadAlgorithms(self):  # noqa: N802
        if ProcessingConfig is not None:
            programs.set_configured_folder(ProcessingConfig.getSetting(programs.SETTING_FOLDER))
        for cls in ALWAYS:
            self.addAlgorithm(cls())
        for program, cls in WHEN_PRESENT:
            if programs.find_program(program) is not None:
                self.addAlgorithm(cls())
