// The plug-in entry point (being written).
