// The plug-in's code lives in vexil_core; JUCE's wrappers find createPluginFilter() there.
