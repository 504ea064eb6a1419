/*
 * Both state calls leave their arguments untouched; the interface must outlive this object.
 */
#include "KitLibrary.h"

KitLibrary::KitLibrary(tarnwick::Kq21& kitInterface)
    : kits(kitInterface)
{
}

void KitLibrary::writeKitState(juce::ValueTree&)
{
}

void KitLibrary::readKitState(const juce::XmlElement&)
{
}
