#include "content/UpdateChecker.h"

#include "content/JsonNesting.h"
#include "content/SettingsFiles.h"
#include "content/UpdateProtocol.h"
#include "content/VersionInfo.h"

#include <juce_data_structures/juce_data_structures.h>

namespace tarnwick
{
namespace
{
constexpr int kStartDelayMilliseconds = 4000;
constexpr int kConnectionTimeoutMilliseconds = 6000;
constexpr int kMaxRedirects = 2;
constexpr int kStopTimeoutMilliseconds = 4000;
constexpr juce::int64 kSecondsPerDay = 86400;

// A real answer is a few dozen bytes and two levels deep; anything far larger is not ours.
constexpr size_t kMaxAnswerBytes = 65536;
constexpr int kMaxAnswerNesting = 16;
constexpr int kMaxVersionLength = 32;
constexpr int kMaxAddressLength = 511;

// Besides what cannot be in an address, the characters a shell still reads inside double quotes: JUCE
// opens the browser through "/bin/sh -c" with the address in double quotes.
constexpr const char* kForbiddenAddressCharacters = "\"'<>\\$`";

juce::PropertiesFile::Options updateSettingsOptions()
{
    return settingsOptions("Update");
}

// A version part's integer as its digits without leading zeros ("" is 0), so that parts of any length
// compare exactly. Leading digits count, as when text is read as a number; anything else reads 0.
juce::String partValue(const juce::String& part)
{
    return part.trim().initialSectionContainingOnly("0123456789").trimCharactersAtStart("0");
}

int comparePartValues(const juce::String& a, const juce::String& b)
{
    if (a.length() != b.length())
        return a.length() < b.length() ? -1 : 1;
    return a.compare(b);
}

// The body of a successful answer, or "" when the request failed, was refused, was cancelled or was
// longer than any real answer.
juce::String readAnswer(juce::WebInputStream& request, const juce::Thread& thread)
{
    if (!request.connect(nullptr) || request.isError() || request.getStatusCode() != 200
        || thread.threadShouldExit())
        return {};

    juce::MemoryOutputStream body;
    char buffer[4096];
    while (body.getDataSize() <= kMaxAnswerBytes && !thread.threadShouldExit())
    {
        const int received = request.read(buffer, static_cast<int>(sizeof(buffer)));
        if (received <= 0)
            break;
        body.write(buffer, static_cast<size_t>(received));
    }
    if (request.isError() || thread.threadShouldExit() || body.getDataSize() > kMaxAnswerBytes)
        return {};
    return body.toUTF8();
}
} // namespace

UpdateCheckerSetup programUpdateCheckerSetup()
{
    UpdateCheckerSetup setup;
    setup.endpoint = updateProtocol::kEndpoint;
    setup.settingsFolder = settingsFile(updateSettingsOptions()).getParentDirectory();
    setup.millisecondsSince1970 = []
    {
        return juce::Time::currentTimeMillis();
    };
    setup.openInBrowser = [](const juce::URL& page)
    {
        return page.launchInDefaultBrowser();
    };
    setup.startDelayMilliseconds = kStartDelayMilliseconds;
    setup.connectionTimeoutMilliseconds = kConnectionTimeoutMilliseconds;
    return setup;
}

Kq10::Kq10(UpdateCheckerSetup setupToUse) : juce::Thread("Tarnwick update"), setup(std::move(setupToUse))
{
    startThread(juce::Thread::Priority::low);
}

Kq10::~Kq10()
{
    signalThreadShouldExit();
    {
        const juce::ScopedLock requestScope(requestLock);
        if (activeRequest != nullptr)
            activeRequest->cancel();
    }
    stopThread(kStopTimeoutMilliseconds);
}

void Kq10::run()
{
    if (wait(setup.startDelayMilliseconds) || threadShouldExit())
        return;

    juce::PropertiesFile cache(cacheFile(), updateSettingsOptions());
    // A newer version known from an earlier day is offered at once.
    applyUpdateResult(cache.getValue(updateProtocol::kCachedVersionKey),
                      cache.getValue(updateProtocol::kCachedAddressKey));

    const juce::int64 now = setup.millisecondsSince1970() / 1000;
    const juce::int64 last = cache.getValue(updateProtocol::kCheckTimeKey).getLargeIntValue();
    // Asked today already, unless the clock has been set back before that request.
    if (last >= 1 && now >= last && now - last < kSecondsPerDay)
        return;

    // Stored before asking, so that a request that fails is not repeated all day.
    cache.setValue(updateProtocol::kCheckTimeKey, juce::String(now));
    cache.save();

    const Offer offer = requestOffer();
    if (offer.version.isEmpty() || offer.address.isEmpty())
        return;
    cache.setValue(updateProtocol::kCachedVersionKey, offer.version);
    cache.setValue(updateProtocol::kCachedAddressKey, offer.address);
    cache.save();
    applyUpdateResult(offer.version, offer.address);
}

Kq10::Offer Kq10::requestOffer()
{
    juce::WebInputStream request(juce::URL(setup.endpoint), false);
    request.withExtraHeaders(updateProtocol::kRequestHeader)
        .withConnectionTimeout(setup.connectionTimeoutMilliseconds)
        .withNumRedirectsToFollow(kMaxRedirects);
    {
        const juce::ScopedLock requestScope(requestLock);
        if (threadShouldExit())
            return {};
        activeRequest = &request;
    }
    const juce::String answer = readAnswer(request, *this);
    {
        const juce::ScopedLock requestScope(requestLock);
        activeRequest = nullptr;
    }
    return validOffer(answer);
}

Kq10::Offer Kq10::validOffer(const juce::String& answerText)
{
    juce::var answer;
    if (answerText.isEmpty() || !jsonNestingWithin(answerText, kMaxAnswerNesting)
        || juce::JSON::parse(answerText, answer).failed())
        return {};
    const juce::var& product = answer[updateProtocol::kProductKey];
    if (!product.isObject())
        return {};
    const juce::var& version = product[updateProtocol::kVersionKey];
    const juce::var& address = product[updateProtocol::kAddressKey];
    if (!version.isString() || !address.isString())
        return {};

    Offer offer {version.toString().trim(), address.toString().trim()};
    if (offer.version.isEmpty() || offer.version.length() > kMaxVersionLength
        || !offer.version.containsOnly("0123456789.") || !isAcceptableDownloadUrl(offer.address))
        return {};
    return offer;
}

void Kq10::applyUpdateResult(const juce::String& version, const juce::String& address)
{
    const bool offered =
        version.isNotEmpty() && address.isNotEmpty() && isNewerVersion(version, kProgramVersion);
    const juce::String offeredVersion = offered ? version : juce::String();
    const juce::String offeredUrl = offered ? address : juce::String();

    const juce::ScopedLock pairScope(lock);
    if (offeredVersion == latestVersion && offeredUrl == latestUrl)
        return;
    latestVersion = offeredVersion;
    latestUrl = offeredUrl;
    ++changeCount;
}

void Kq10::openUpdatePage()
{
    const Offer offer = latestOffer();
    // The address may come from the cache file, which anyone can edit: it is checked again here.
    if (offer.version.isEmpty() || offer.address.isEmpty() || !isAcceptableDownloadUrl(offer.address))
        return;
    setup.openInBrowser(juce::URL(offer.address));
}

Kq10::Offer Kq10::latestOffer() const
{
    const juce::ScopedLock pairScope(lock);
    return {latestVersion, latestUrl};
}

bool Kq10::isAcceptableDownloadUrl(const juce::String& address)
{
    if (!address.startsWith(updateProtocol::kAcceptedAddressPrefix) || address.length() > kMaxAddressLength)
        return false;
    // Printable ASCII only: a real address is percent-encoded, and spaces, line breaks and control
    // characters have no place in one.
    for (const auto c : address)
        if (c <= ' ' || c > '~' || juce::CharPointer_ASCII(kForbiddenAddressCharacters).indexOf(c) >= 0)
            return false;
    return true;
}

bool Kq10::isNewerVersion(const juce::String& version, const juce::String& than)
{
    const juce::StringArray parts = juce::StringArray::fromTokens(version, ".", {});
    const juce::StringArray thanParts = juce::StringArray::fromTokens(than, ".", {});
    for (int i = 0; i < juce::jmax(parts.size(), thanParts.size()); ++i)
    {
        // A missing part reads as an empty one, which is 0.
        const int order = comparePartValues(partValue(parts[i]), partValue(thanParts[i]));
        if (order != 0)
            return order > 0;
    }
    return false;
}

juce::File Kq10::cacheFile() const
{
    const auto options = updateSettingsOptions();
    return setup.settingsFolder.getChildFile(options.applicationName + options.filenameSuffix);
}

std::shared_ptr<Kq10> shareUpdateChecker(const UpdateCheckerSetup& setup)
{
    // The one state shared across processors on purpose: a host with many instances asks once.
    static juce::SpinLock shareLock;
    static std::weak_ptr<Kq10> processChecker;

    const juce::SpinLock::ScopedLockType shareScope(shareLock);
    if (auto existing = processChecker.lock())
        return existing;
    auto created = std::make_shared<Kq10>(setup);
    processChecker = created;
    return created;
}
} // namespace tarnwick
