// The daily update check: one background thread per process asks our website at most once a day whether
// a newer version is offered, keeps the answer across restarts, and opens the offer's page on request.
// Every failure is silent; the last good answer stays offered.
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace tarnwick
{
// Where the checker asks, what time it is, where it keeps its cache and how it opens a page. The program
// always uses programUpdateCheckerSetup(); tests point it at a local server, a clock of their own and a
// temporary folder.
struct UpdateCheckerSetup
{
    juce::String endpoint;
    juce::File settingsFolder;
    std::function<juce::int64()> millisecondsSince1970;
    std::function<bool(const juce::URL&)> openInBrowser;
    // Nothing is asked before this: a program started and closed at once makes no request.
    int startDelayMilliseconds = 0;
    int connectionTimeoutMilliseconds = 0;
};

UpdateCheckerSetup programUpdateCheckerSetup();

class Kq10 final : public juce::Thread
{
public:
    struct Offer
    {
        juce::String version;
        juce::String address;
    };

    // Starts the thread at once; it waits before it does anything.
    explicit Kq10(UpdateCheckerSetup setupToUse = programUpdateCheckerSetup());
    // Cancels a request in flight and waits for the thread.
    ~Kq10() override;

    void run() override;

    // Any thread. Offers the pair when both are given and the version is newer than this program's,
    // else withdraws the offer; changeCount moves only when the offer changes.
    void applyUpdateResult(const juce::String& version, const juce::String& address);

    // Message thread. Opens the offered page in the default browser, only when its address is acceptable.
    void openUpdatePage();

    // Message thread: what the panel shows, and a counter it compares with the value it saw last.
    Offer latestOffer() const;
    int currentChangeCount() const noexcept { return changeCount.load(); }

    static bool isAcceptableDownloadUrl(const juce::String& address);
    // Compares dotted numbers part by part, missing parts counting as 0: "1.4.10" is newer than "1.4.7".
    static bool isNewerVersion(const juce::String& version, const juce::String& than);

private:
    // The validated answer of one request, or an empty offer.
    Offer requestOffer();
    static Offer validOffer(const juce::String& answerText);
    juce::File cacheFile() const;

    const UpdateCheckerSetup setup;

    juce::CriticalSection lock;
    juce::String latestVersion;
    juce::String latestUrl;
    std::atomic<int32_t> changeCount {0};

    // The request in flight, so that the destructor can cancel it instead of waiting for a timeout.
    juce::CriticalSection requestLock;
    juce::WebInputStream* activeRequest = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Kq10)
};

// The process-wide checker: created with the first share, shared by everyone who asks while it lives,
// stopped when the last share goes. `setup` is used only when a new checker has to be created.
std::shared_ptr<Kq10> shareUpdateChecker(const UpdateCheckerSetup& setup = programUpdateCheckerSetup());
} // namespace tarnwick
