// The web view's child process: runs GTK and WebKit for one embedded web view and talks to the program
// over the two pipe ends named on its command line.
#include <juce_gui_extra/juce_gui_extra.h>

#include <cstdio>
#include <unistd.h>

namespace juce
{
int juce_gtkWebkitMain(int argc, const char* argv[]);
}

int main(int argc, char* argv[])
{
    const int result = juce::juce_gtkWebkitMain(argc, const_cast<const char**>(argv));

    // GTK and WebKit hold nothing worth saving; their exit handlers can block on a gone display.
    std::fflush(nullptr);
    _exit(result);
}
