/*
 * Adapts JUCE's standalone window and saves the session. Construction restyles the frame once;
 * closing saves first and then asks the application to quit. Saving writes to two places: the
 * editor's size goes to the panel's UI settings, the processor state to the holder's settings.
 */
#include "app/SessionWindow.h"

#include "panel/UiSettings.h"

SessionWindow::SessionWindow(const juce::String& title, juce::PropertySet* settings) :
    juce::StandaloneFilterWindow(title, juce::Colours::black, settings, false)
{
    restyle();
}

SessionWindow::~SessionWindow() = default;

void SessionWindow::restyle()
{
    // The native title bar changes the frame; the editor keeps its size.
    const auto* content = getContentComponent();
    // Taken before the title bar changes; without content both stay 0 and no size is restored.
    const int contentWidth = content != nullptr ? content->getWidth() : 0;
    const int contentHeight = content != nullptr ? content->getHeight() : 0;
    setUsingNativeTitleBar(true);
    if (contentWidth > 0 && contentHeight > 0)
        setContentComponentSize(contentWidth, contentHeight);
    setTitleBarButtonsRequired(juce::DocumentWindow::allButtons, false);

    // JUCE's options menu is replaced by the panel's own settings: its button never shows.
    for (auto* child : getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*>(child))
            button->setVisible(false);

    setResizable(true, false);
    setVisible(true);
}

void SessionWindow::closeButtonPressed()
{
    // The panel's setting decides whether the processor state is kept for the next start.
    saveSession(panel::readStartLast());
    juce::JUCEApplicationBase::quit();
}

void SessionWindow::saveSession(bool keepState)
{
    auto* holder = getPluginHolder();
    // Without settings nothing is saved, not even the editor's size.
    if (holder == nullptr || holder->settings == nullptr)
        return;

    if (auto* processor = holder->processor.get())
        if (auto* editor = processor->getActiveEditor())
        {
            // Loaded afresh and changed in place, so the other UI settings survive. Without an
            // open editor the stored size stays as it was.
            auto ui = panel::loadUiSettings();
            if (auto* object = ui.getDynamicObject())
            {
                object->setProperty("winW", editor->getWidth());
                object->setProperty("winH", editor->getHeight());
                panel::saveUiSettings(ui);
            }
        }

    if (keepState)
        holder->savePluginState();
    else
        holder->settings->removeValue("filterState");

    // Writes now instead of after the file's save delay; a property set that isn't a file has
    // nothing to write.
    if (auto* file = dynamic_cast<juce::PropertiesFile*>(holder->settings.get()))
        file->saveIfNeeded();
}
