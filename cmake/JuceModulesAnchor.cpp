// The JUCE module sources are added to this library by CMake; this file only gives it a source of its own.
