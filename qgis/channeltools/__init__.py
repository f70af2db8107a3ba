"""QGIS entry point of the channeltools Processing provider."""


def classFactory(iface):  # noqa: N802 (QGIS's name)
    from .plugin import ChannelToolsPlugin
    return ChannelToolsPlugin(iface)
