// One running program per user: the first start holds a lock on a file in the user's config folder
// and writes its process id there; a later start finds the lock taken, asks the running program to
// bring its window to the front and ends.
//
// JUCE's own check locks a file in /var/tmp shared by every user of the machine, and on Linux cannot
// reach the running program, so it is not used.
#pragma once

#include <juce_core/juce_core.h>

class SingleInstance final
{
public:
    explicit SingleInstance(const juce::File& lockFileToUse);
    ~SingleInstance();

    // Takes the lock; false when another program holds it (it has then been asked to come to the front).
    bool acquire();

private:
    juce::File lockFile;
    int descriptor = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SingleInstance)
};
