# Warnings for our own code only; JUCE's module sources build with JUCE's own flags.
add_library(vexil_warnings INTERFACE)
target_compile_options(vexil_warnings INTERFACE -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wno-unused-parameter)
