/*
 * Counts open brackets in one pass without recursion, and parses only text that stays within the
 * limit.
 */
#include "content/JsonNesting.h"

bool jsonNestingWithin(const juce::String& text, int maxDepth)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (auto c : text)
    {
        if (inString)
        {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string and later brackets still count as text.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        }
        else if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
        {
            // With maxDepth 2, "[[[" fails at its third bracket.
            if (++depth > maxDepth)
                return false;
        }
        else if (c == ']' || c == '}')
            --depth;
    }
    return true;
}

juce::Result parseBoundedJson(const juce::String& text, juce::var& result, int maxDepth)
{
    result = juce::var();
    if (!jsonNestingWithin(text, maxDepth))
        return juce::Result::fail("nested too deeply");
    const juce::Result parsed = juce::JSON::parse(text, result);
    if (parsed.failed())
        result = juce::var();
    return parsed;
}
