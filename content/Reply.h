// The reply object the content services give the panel: {"msg": message}, where "" means nothing happened.
#pragma once

#include <juce_core/juce_core.h>

inline juce::var messageReply(const juce::String& message)
{
    auto* reply = new juce::DynamicObject();
    reply->setProperty("msg", message);
    return juce::var(reply);
}
