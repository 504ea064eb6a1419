/*
 * Builds, sizes and disposes of the single settings window. Opening creates it on demand; the
 * window then wraps the device selector in a content component and fits itself to the screen. When
 * the selector changes size, the content posts a message that makes the window fit itself again.
 * Each way the user can close it, by button, title bar or Escape, ends in the same close step,
 * which saves the device state and hands the window to the message loop for deletion.
 */
#include "app/AudioSettingsWindow.h"

#include "app/AudioSettingsLayout.h"
#include "app/DeviceTypeShown.h"

namespace audiosettings
{
namespace
{
constexpr int kInitialSelectorWidth = 500;
constexpr int kInitialSelectorHeight = 400;
constexpr int kDoneButtonWidth = 96;
constexpr int kDoneButtonMargin = 16;
constexpr int kDoneButtonTop = 10;

// The one settings window of the program; deleted at exit if it is still open.
std::unique_ptr<Window>& owner()
{
    static std::unique_ptr<Window> window;
    return window;
}

// Returns whenNone only when there is no processor; a processor without a first bus in that
// direction counts as 0 channels.
int firstBusChannels(const juce::AudioProcessor* processor, bool input, int whenNone)
{
    if (processor == nullptr)
        return whenNone;
    const auto* bus = processor->getBus(input, 0);
    return bus != nullptr ? bus->getNumberOfChannels() : 0;
}
} // namespace

Content::Content(juce::AudioDeviceManager& deviceManager, int maxInputChannels, int maxOutputChannels,
                 bool showMidiOutput) :
    selector(deviceManager, 0, maxInputChannels, 0, maxOutputChannels, true, showMidiOutput, true, false)
{
    selector.setSize(kInitialSelectorWidth, kInitialSelectorHeight);
    selector.addComponentListener(this);
    // The selector is a member, so the viewport must not delete it: hence false.
    viewport.setViewedComponent(&selector, false);
    viewport.setScrollBarsShown(true, false);
    addAndMakeVisible(viewport);
    addAndMakeVisible(doneButton);
    doneButton.onClick = [this]
    {
        if (onDone)
            onDone();
    };
}

Content::~Content()
{
    selector.removeComponentListener(this);
}

void Content::resized()
{
    auto area = getLocalBounds();
    // Content lower than the footer gives the footer all its height, leaving the viewport empty
    // rather than negative.
    auto footer = area.removeFromBottom(juce::jmin(kFooterHeight, area.getHeight()));
    // At width 500 the button keeps its 96 pixels and starts at 500 - 16 - 96 = 388; below 128 it
    // shrinks, down to 0 at 32.
    const int buttonWidth = juce::jmin(kDoneButtonWidth, juce::jmax(0, getWidth() - 2 * kDoneButtonMargin));
    doneButton.setBounds(footer.getRight() - kDoneButtonMargin - buttonWidth, footer.getY() + kDoneButtonTop,
                         buttonWidth, juce::jmax(0, footer.getHeight() - 20));
    viewport.setBounds(area);

    // A selector higher than the view gives up the scroll bar's width so that the bar doesn't
    // cover it. Changing the width here notifies the listener below, which may post another fit;
    // that ends once the sizes no longer change.
    const bool scrolls = selector.getHeight() > viewport.getHeight();
    selector.setSize(scrolls ? viewport.getWidth() - viewport.getScrollBarThickness() : viewport.getWidth(),
                     selector.getHeight());
}

void Content::componentMovedOrResized(juce::Component& component, bool, bool wasResized)
{
    // Moves are ignored because scrolling the viewport moves the selector without changing its
    // size.
    if (&component != &selector || !wasResized || !onResize)
        return;
    // Posted, so the selector finishes its own layout before the window resizes it again. The
    // content may be deleted before the message arrives, hence the safe pointer and the second
    // test of onResize.
    juce::MessageManager::callAsync(
        [safeThis = juce::Component::SafePointer<Content>(this)]
        {
            if (safeThis != nullptr && safeThis->onResize)
                safeThis->onResize();
        });
}

Window::Window(juce::StandalonePluginHolder& holderToUse, juce::Component* anchorToUse) :
    juce::DocumentWindow("Audio/MIDI Settings", juce::Colours::black, juce::DocumentWindow::closeButton,
                         true),
    holder(holderToUse),
    anchor(anchorToUse)
{
    // Has to come before the content is built, since the selector reads the device manager's
    // current type.
    showFirstTypeWhenNoneIsCurrent(holder.deviceManager);
    const auto* processor = holder.processor.get();
    // Without a processor the selector offers no inputs and up to two outputs.
    auto content = std::make_unique<Content>(holder.deviceManager, firstBusChannels(processor, true, 0),
                                             firstBusChannels(processor, false, 2),
                                             processor != nullptr && processor->producesMidi());
    content->onDone = [this]
    {
        close();
    };
    // Later fits don't centre, so a window the user has moved stays there unless it would leave
    // the screen.
    content->onResize = [this]
    {
        fitToContent(false);
    };
    setBackgroundColour(content->findColour(juce::ResizableWindow::backgroundColourId));
    setUsingNativeTitleBar(true);
    // The window takes ownership of the content and, with true, follows its size; fitToContent
    // relies on both and therefore runs last.
    setContentOwned(content.release(), true);
    setResizable(false, false);
    setWantsKeyboardFocus(true);
    fitToContent(true);
}

void Window::closeButtonPressed()
{
    close();
}

bool Window::keyPressed(const juce::KeyPress& key)
{
    if (key != juce::KeyPress::escapeKey)
        return false;
    close();
    return true;
}

void Window::close()
{
    // Saved on every close, even when nothing was changed.
    holder.saveAudioDeviceState();
    setVisible(false);
    // Deleted from the message loop, never inside one of its own callbacks. The owner lets go at once,
    // so an "audio" action meanwhile builds a fresh window instead of showing this one.
    if (owner().get() != this)
        return;
    // The shared pointer makes the lambda copyable, as the message queue's std::function requires;
    // the window dies with the last copy, after the callback has run.
    juce::MessageManager::callAsync([closing = std::shared_ptr<Window>(owner().release())] {});
}

juce::Rectangle<int> Window::screenArea() const
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    // The anchor is a safe pointer: once its component is deleted it reads as null and the primary
    // display is used.
    const juce::Displays::Display* display = anchor != nullptr
                                                 ? displays.getDisplayForRect(anchor->getScreenBounds())
                                                 : displays.getPrimaryDisplay();
    return display != nullptr ? display->userArea : fallbackScreenArea();
}

void Window::fitToContent(bool centre)
{
    auto* content = dynamic_cast<Content*>(getContentComponent());
    if (content == nullptr)
        return;
    const auto area = screenArea();
    // What the window adds around the content; measured before the content is resized.
    const int chrome = getHeight() - content->getHeight();
    const auto size = fitContentSize(area, chrome, content->selectorHeight());
    content->setSize(size.x, size.y);

    // Read only now, because resizing the content has resized the window as well.
    auto bounds = getBounds();
    if (centre)
        bounds =
            bounds.withCentre(anchor != nullptr ? anchor->getScreenBounds().getCentre() : area.getCentre());
    setBounds(keepInside(bounds, area));
}

void open(juce::StandalonePluginHolder& holder, juce::Component* anchor)
{
    auto& window = owner();
    // A window that is already open keeps the holder and anchor it was built with; the arguments
    // are then ignored.
    if (window == nullptr)
        window = std::make_unique<Window>(holder, anchor);
    window->setVisible(true);
    window->toFront(true);
}

Window* openWindow()
{
    return owner().get();
}

void closeWindow()
{
    // Deletes at once, without saving the device state as close() does.
    owner().reset();
}
} // namespace audiosettings
