/*
 * Hosts the panel page in a web view and connects it to the processor. Calls from the page enter
 * through the contract's native functions and reach the model and its services; live values return
 * through the contract's ticker, which the timer polls and sends as "tick" events. Size and scale
 * are kept in the processor, so they outlast the editor. When the page's process ends, the view is
 * thrown away and built again, a limited number of times.
 */
#include "panel/VexilEditor.h"

#include "panel/PanelResources.h"
#include "panel/StandaloneHost.h"
#include "panel/UiSettings.h"
#include "processor/VexilProcessor.h"

namespace
{
// 576 by 360 is exactly the 1.6 ratio that plug-in windows are fixed to, so both minimums can hold
// at once.
constexpr int kMinWidth = 576;
constexpr int kMinHeight = 360;
constexpr int kMaxSize = 8192;
constexpr int kMaxRebuilds = 3;
constexpr int kTickHz = 60;
// After a second with nothing changing the editor looks three times less often (every fifth look still
// sends the page its event), so an idle window costs almost nothing; the first change after a rest is
// seen within 50 ms, and from then on every tick again.
constexpr int kRestingTickHz = 20;

bool runsAsStandalone()
{
    return juce::PluginHostType::jucePlugInClientCurrentWrapperType
           == juce::AudioProcessor::wrapperType_Standalone;
}
} // namespace

// One flag for the whole process, shared by all open editors.
std::atomic<bool> VexilEditor::webKeyFocus {false};

// Members are built in declaration order: the services before the model that points to them, the
// model before the contract. makePanelHost runs while panel and uiSettings do not exist yet, so
// its callbacks must not be called until construction has got past them.
VexilEditor::VexilEditor(VexilProcessor& processorToEdit) :
    juce::AudioProcessorEditor(processorToEdit),
    processor(processorToEdit),
    standalone(runsAsStandalone()),
    exchangeService(std::make_unique<tarnwick::Kq9>(processorToEdit)),
    kitService(std::make_unique<tarnwick::Kq23>(*processorToEdit.kitLibrary)),
    waveformService(std::make_unique<tarnwick::WaveformService>(processorToEdit)),
    model(processorToEdit, exchangeService.get(), kitService.get(), waveformService.get()),
    contract(model, makePanelHost()),
    startLast(panel::readStartLast())
{
    // Has to come before makePanel, which puts these settings into the page address.
    uiSettings = panel::validatedUiSettings(standalone);
    makePanel();

    setResizable(true, false);
    setResizeLimits(kMinWidth, kMinHeight, kMaxSize, kMaxSize);
    if (!standalone)
        if (auto* aspectLimits = getConstrainer())
            aspectLimits->setFixedAspectRatio(1.6);

    // A width of 0 means the processor remembers no size, so the standalone falls back to the one
    // in its settings file. Missing entries read as 0 and, like a width of 575, are rejected
    // below.
    if (standalone && processor.uiW.load() == 0)
    {
        const juce::var stored = panel::loadUiSettings();
        const int width = static_cast<int>(stored["winW"]);
        const int height = static_cast<int>(stored["winH"]);
        if (width > kMinWidth - 1 && height > kMinHeight - 1)
        {
            processor.uiW = width;
            processor.uiH = height;
        }
    }

    // If either side is below its minimum, the stored size is ignored as a whole and the size
    // comes from the stored scale.
    if (processor.uiW.load() < kMinWidth || processor.uiH.load() < kMinHeight)
        setScale(processor.uiScale.load());
    else
        setSize(processor.uiW.load(), processor.uiH.load());

    // Until now resized only laid out the panel. Setting this earlier would let the sizes passed
    // through during construction overwrite the stored one.
    ready = true;
    startTimerHz(kTickHz);
}

VexilEditor::~VexilEditor()
{
    // Stopped first, because the callback uses the panel and the contract.
    stopTimer();
    if (!standalone)
        setWebViewKeyFocus(*this, false);
}

panel::PanelHost VexilEditor::makePanelHost()
{
    // Each posted call checks that the editor still exists when it runs.
    const auto later = [safeThis = juce::Component::SafePointer<VexilEditor>(this)](auto call)
    {
        // Queued on the message thread, so a reload or rescale requested by the page starts after
        // the current call has returned.
        juce::MessageManager::callAsync(
            [safeThis, call]
            {
                if (safeThis != nullptr)
                    call(*safeThis);
            });
    };
    return {
        .standalone = runsAsStandalone(),
        .editorWidth = [this] { return getWidth(); },
        .uiSettings = [this] { return uiSettings; },
        .setKeyFocus = [this](bool on) { setWebViewKeyFocus(*this, on); },
        .dragFile = [this](const juce::String& path)
        { return juce::DragAndDropContainer::performExternalDragDropOfFiles({path}, false, this, nullptr); },
        .setScaleLater = [later](float scale)
        { later([scale](VexilEditor& editor) { editor.setScale(scale); }); },
        .reloadPageLater =
            [later]
        {
            later(
                [](VexilEditor& editor)
                {
                    // The address is built when the posted call runs, so settings refreshed in the
                    // meantime are included.
                    if (editor.panel != nullptr)
                        editor.panel->goToURL(editor.startUrl());
                });
        },
        .refreshUiSettings =
            [this]
        {
            uiSettings = panel::validatedUiSettings(standalone);
            startLast = panel::readStartLast();
        },
        .anchor = [this] { return getTopLevelComponent(); },
        .audioDeviceName = standalone ? std::function<juce::String()>(
                               []
                               {
                                   // Looked up on each call, since the host can be registered or
                                   // removed while the editor is open.
                                   auto* services = panel::standaloneHost();
                                   return services != nullptr ? services->audioDeviceName() : juce::String();
                               })
                                      : nullptr,
    };
}

PanelWebView::Options VexilEditor::makeOptions()
{
    return makeOptions(contract);
}

PanelWebView::Options VexilEditor::makeOptions(panel::PanelContract& contractToCall)
{
    // Each "with" call returns a changed copy, which is why the loop below assigns the result back
    // to options.
    auto options =
        PanelWebView::Options {}
            .withNativeIntegrationEnabled()
            .withKeepPageLoadedWhenBrowserIsHidden()
            .withResourceProvider([](const juce::String& path) { return panel::providePanelResource(path); });
    for (auto& [name, function] : contractToCall.functions.all())
        options = options.withNativeFunction(name, std::move(function));
    return options;
}

void VexilEditor::makePanel()
{
    auto view = std::make_unique<PanelWebView>(makeOptions());
    // Set before the view is added, because adding it to a visible editor can start the browser at
    // once.
    view->onProcessEnded = [safeThis = juce::Component::SafePointer<VexilEditor>(this)]
    {
        // The callback comes from inside the view that rebuildPanel destroys, so the rebuild has
        // to wait until that code has returned.
        juce::MessageManager::callAsync(
            [safeThis]
            {
                if (safeThis != nullptr)
                    safeThis->rebuildPanel();
            });
    };
    panel = std::move(view);
    addAndMakeVisible(*panel);
    panel->goToURL(startUrl());
}

void VexilEditor::rebuildPanel()
{
    // Counts 0, 1 and 2 pass, so three rebuilds are made and the fourth request leaves the old
    // view in place. The count is never reset, which stops a page that keeps failing from being
    // rebuilt endlessly.
    if (panelRebuilds++ >= kMaxRebuilds)
        return;
    if (panel != nullptr)
        removeChildComponent(panel.get());
    panel.reset();
    // The new page has received nothing yet, so values sent to the old one must not count as known
    // to it.
    contract.ticker.forgetSentValues();
    makePanel();
    // The editor's own size has not changed, so JUCE would not call this by itself and the new
    // view would have no bounds.
    resized();
}

juce::String VexilEditor::startUrl() const
{
    return startUrl(uiSettings);
}

juce::String VexilEditor::startUrl(const juce::var& uiSettingsToPass)
{
    // The settings travel as one query parameter. Escaping is needed because an "&" or "#" inside
    // the JSON would otherwise cut it short.
    return PanelWebView::getResourceProviderRoot() + "index.html?ui="
           + juce::URL::addEscapeChars(panel::uiSettingsJson(uiSettingsToPass), true, true);
}

void VexilEditor::setScale(float scale)
{
    // The finite test comes first because clamping would let NaN through. A scale of 3 becomes 2,
    // 0.1 becomes 0.5, and NaN or infinity becomes 1.
    const float clamped = std::isfinite(scale) ? std::clamp(scale, kMinScale, kMaxScale) : 1.0f;
    processor.uiScale = clamped;
    // A full-screen or minimised window returns to normal first, so the new size applies to an
    // ordinary window.
    if (standalone)
        if (auto* window = dynamic_cast<juce::ResizableWindow*>(getTopLevelComponent()))
            if (window != static_cast<juce::Component*>(this)
                && (window->isFullScreen() || window->isMinimised()))
                window->setFullScreen(false);
    // When this changes the size, resized runs and, once ready is set, recomputes uiScale from the
    // rounded width, so the stored scale can differ slightly from the clamped one.
    setSize(juce::roundToInt(panel::kPanelWidth * clamped), juce::roundToInt(panel::kPanelHeight * clamped));
}

bool VexilEditor::topLevelIsFullScreenWindow() const
{
    auto* window = dynamic_cast<juce::ResizableWindow*>(getTopLevelComponent());
    return window != nullptr && window->isFullScreen();
}

void VexilEditor::resized()
{
    if (panel != nullptr)
        panel->setBounds(getLocalBounds());
    // Full-screen sizes are not stored, so the last ordinary size is the one remembered.
    if (ready && !topLevelIsFullScreenWindow())
    {
        processor.uiW = getWidth();
        processor.uiH = getHeight();
        // Only the width decides the scale; a standalone window has no fixed ratio, so its height
        // may not match.
        processor.uiScale = static_cast<float>(getWidth()) / static_cast<float>(panel::kPanelWidth);
    }
}

void VexilEditor::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff0b0b0c));
}

void VexilEditor::timerCallback()
{
    if (panel == nullptr)
        return;
    // Both flags stay false until the browser has started, so these steps are tried again on each
    // tick until then.
    if (!standalone && !firstResponderHooked)
        firstResponderHooked = hookFirstResponder(*this);
    if (!backgroundDone)
        backgroundDone = clearWebViewBackground(*this);

    // A resting look stands for 60 / 20 = 3 ticks. Passing that number keeps the ticker's count in
    // 60 Hz steps at either rate.
    const int ticksElapsed = resting ? kTickHz / kRestingTickHz : 1;
    if (const auto event = contract.ticker.tick(juce::Time::getMillisecondCounter(), ticksElapsed))
        panel->emitEventIfBrowserIsVisible("tick", *event);

    // Compared after the tick, which may have changed the resting state. The timer is restarted
    // only on a switch, not on each pass.
    if (contract.ticker.isResting() != resting)
    {
        resting = !resting;
        startTimerHz(resting ? kRestingTickHz : kTickHz);
    }
}

bool VexilEditor::hookFirstResponder(VexilEditor& editor)
{
    return editor.panel != nullptr && editor.panel->isStarted();
}

bool VexilEditor::clearWebViewBackground(VexilEditor& editor)
{
    // The page paints the editor's colour itself from its first frame.
    return editor.panel != nullptr && editor.panel->isStarted();
}

void VexilEditor::setWebViewKeyFocus(VexilEditor&, bool on)
{
    // The editor argument is not used: the last call from any editor decides the shared flag.
    webKeyFocus = on;
}
