// The update checker against a real HTTP server on 127.0.0.1, started and stopped by each test, which
// counts the requests it gets. The checker's clock, cache folder and browser are the test's own; its
// waits are shortened except where a test checks the program's own values.
#include "content/UpdateChecker.h"
#include "content/UpdateProtocol.h"
#include "processor/VexilProcessor.h"
#include "tests/content/IndependentTools.h"
#include "tests/support/LocalUpdateServer.h"
#include "tests/support/TemporaryHome.h"

#include <gtest/gtest.h>
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace std::chrono_literals;

// 2026-12-16 12:00 UTC, an ordinary day for the tests' clock.
constexpr juce::int64 kTestDaySeconds = 1797422400;

// The test's clock, cache folder and browser, and a checker built on them.
struct CheckerFixture
{
    TemporaryHome home;
    // Atomic, so the checker's thread can read the clock while the test moves it. It holds
    // milliseconds; tests move it in seconds through setClockSeconds().
    std::atomic<juce::int64> nowMilliseconds {kTestDaySeconds * 1000};
    // Guards openedPages, which the browser callback writes and openedCount() reads.
    std::mutex openedMutex;
    std::vector<juce::String> openedPages;

    juce::File cacheFolder() const { return home.folder().getChildFile("cache"); }
    juce::File cacheFile() const { return cacheFolder().getChildFile("Update.settings"); }

    // The callbacks capture this fixture by pointer, so it must outlive the checkers built from
    // its setup. The tests declare the fixture before the checker, which makes it the later one to
    // be destroyed.
    tarnwick::UpdateCheckerSetup setup(const juce::String& endpoint)
    {
        tarnwick::UpdateCheckerSetup result;
        result.endpoint = endpoint;
        // Two checkers made from the same fixture share this folder, so the second one starts from
        // what the first one cached.
        result.settingsFolder = cacheFolder();
        result.millisecondsSince1970 = [this]
        {
            return nowMilliseconds.load();
        };
        result.openInBrowser = [this](const juce::URL& page)
        {
            const std::lock_guard guard(openedMutex);
            // Passing true keeps the query in the recorded address, so a page ending in
            // "?from=1.4.7" can be compared in full.
            openedPages.push_back(page.toString(true));
            return true;
        };
        // These two short waits are defaults. A test of the program's own timing overwrites the
        // field with the value from programUpdateCheckerSetup().
        result.startDelayMilliseconds = 10;
        result.connectionTimeoutMilliseconds = 2000;
        return result;
    }

    void setClockSeconds(juce::int64 seconds) { nowMilliseconds = seconds * 1000; }

    // Starts a checker and lets its one check run to the end.
    std::unique_ptr<tarnwick::Kq10> runChecker(const juce::String& endpoint)
    {
        // Constructing the checker is enough to start its thread; there is no separate start call.
        // The fixture's clock and cache file must therefore be in place before this line.
        auto checker = std::make_unique<tarnwick::Kq10>(setup(endpoint));
        // Once the thread has ended, the offer, the change count and the cache file no longer
        // move, so the caller can read them without waiting. The 15 seconds are a limit for a
        // hanging check, not an expected duration.
        EXPECT_TRUE(checker->waitForThreadToExit(15000));
        return checker;
    }

    // Opens the file anew on each call, so the value comes from disk and not from a checker's
    // memory. A missing key gives an empty string, which is how tests see that nothing was stored.
    juce::String cached(const char* key) const
    {
        const juce::PropertiesFile cache(cacheFile(), juce::PropertiesFile::Options());
        return cache.getValue(key);
    }

    // Call this before building the checker that is meant to find the values.
    void writeCache(const juce::StringPairArray& values) const
    {
        juce::PropertiesFile cache(cacheFile(), juce::PropertiesFile::Options());
        for (const auto& key : values.getAllKeys())
            cache.setValue(key, values[key]);
        // Saving here puts the values on disk before a checker looks for them and reports a failed
        // write where it happens. ASSERT_TRUE returns from the function on failure, so the
        // function has to return void.
        ASSERT_TRUE(cache.save());
    }

    // Not const, because locking changes openedMutex and the mutex is not declared mutable.
    size_t openedCount()
    {
        const std::lock_guard guard(openedMutex);
        return openedPages.size();
    }
};

// Uses the steady clock, so neither the fixture's clock nor a change of the system time affects
// the measured waits.
double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
} // namespace

// Parts compare as numbers, so 1.4.10 beats 1.4.7 although it sorts lower as text. Absent parts
// count as zero: 1.4 is older than 1.4.7, and 1.4.7.0.0 equals it. The two 20-digit parts show
// that neither overflow nor length may decide: twenty nines do not fit in 64 bits yet are newer,
// while nineteen zeros and a 7 are just 7.
TEST(UpdateChecker, ComparesVersionsPartByPartAsNumbers)
{
    struct Case
    {
        const char* version;
        bool newer;
    };
    // clang-format off
    const Case cases[] = {
        {"1.4.10", true},  {"1.4.7", false},  {"1.4", false},   {"1.3.99", false},  {"1.4.7.1", true},
        {"2", true},       {"1.4.8", true},   {"1.5", true},    {"1.4.07", false},  {"01.4.7.0", false},
        {"1.4.7.0.0", false}, {"1..8", false}, {"", false},     {"0.9", false},
        {"1.4.99999999999999999999", true}, {"1.4.00000000000000000007", false},
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ(tarnwick::Kq10::isNewerVersion(c.version, "1.4.7"), c.newer) << c.version;
}

// The prefix has to match from the first character: a leading space, another scheme, a longer host
// name or the prefix buried in another site's address all fail. After it, spaces, quotes, angle
// brackets, backslashes, control characters and non-ASCII letters are refused, while a query and a
// fragment are allowed.
TEST(UpdateChecker, AcceptsOnlyPlainAddressesOnOurWebsite)
{
    const std::string prefix = updateProtocol::kAcceptedAddressPrefix;
    struct Case
    {
        std::string address;
        bool acceptable;
    };
    // The two filled addresses mark the length limit. The fill is 511 or 512 minus the prefix
    // length, so the whole address has exactly 511 characters, which passes, or 512, which does
    // not.
    const Case cases[] = {
        {prefix + "vexil/1.5.0", true},
        {prefix + "vexil?from=1.4.7&to=1.5#notes", true},
        {prefix + std::string(511 - prefix.size(), 'a'), true},
        {prefix + std::string(512 - prefix.size(), 'a'), false},
        {prefix + "vexil 1.5", false},
        {prefix + "vexil\"1.5", false},
        {prefix + "vexil'1.5", false},
        {prefix + "<vexil>", false},
        {prefix + "vexil\\1.5", false},
        {prefix + "vexil\t1.5", false},
        {prefix + "vexil\r\n1.5", false},
        // Read by the shell that JUCE starts the browser with.
        {prefix + "$(touch${IFS}x)", false},
        {prefix + "`touch${IFS}x`", false},
        {prefix + "vexil\xc3\xa9", false},
        {"http://tarnwick.audio/vexil/1.5.0", false},
        {"https://tarnwick.audio.example/vexil", false},
        {"https://example.com/" + prefix, false},
        {" " + prefix + "vexil", false},
        {"", false},
    };
    // Decoding as UTF-8 turns the bytes c3 a9 into one accented letter, so that case tests a
    // non-ASCII character and not two stray bytes.
    for (const auto& c : cases)
        EXPECT_EQ(tarnwick::Kq10::isAcceptableDownloadUrl(juce::String::fromUTF8(c.address.c_str())),
                  c.acceptable)
            << c.address;
}

// An accepted answer leaves an offer, a change count of 1 and a cached version. A refused one
// leaves none of these, but the time of the check is stored in both cases.
TEST(UpdateChecker, OffersOnlyAValidNewerAnswerOfStatus200)
{
    const std::string page = pageAddress("vexil/1.5.0");
    struct Case
    {
        const char* what;
        int status;
        std::string body;
        const char* offered; // nullptr: nothing is offered or cached
    };
    // "1.5." plus 28 zeros makes 32 characters, and one more zero makes 33. Both are numerically
    // 1.5.0 and newer than 1.4.7, so length alone separates the two cases. The string must live as
    // long as the table, which keeps its c_str() pointer.
    const std::string version32 = "1.5." + std::string(28, '0');
    // 71680 spaces after a valid answer are still valid JSON, so this case can be refused for its
    // size alone.
    const std::string padding(70 * 1024, ' ');
    // Padded values are trimmed before they are offered and cached. The version given as the
    // number 2 would be newer if it were converted to text, so its refusal shows that a string is
    // required. The nested brackets must end as a refused answer and not exhaust the stack in a
    // parser that recurses for each bracket.
    const Case cases[] = {
        {"a newer version", 200, answerJson("1.5.0", page), "1.5.0"},
        {"padding around both values", 200, answerJson("  1.5.0 ", " " + page + "  "), "1.5.0"},
        {"a version of 32 characters", 200, answerJson(version32, page), version32.c_str()},
        {"status 404", 404, answerJson("1.5.0", page), nullptr},
        {"status 500", 500, answerJson("1.5.0", page), nullptr},
        {"invalid JSON", 200, "{\"Vexil\": {\"version\": \"1.5.0\",", nullptr},
        {"a 70 KB answer", 200, answerJson("1.5.0", page) + padding, nullptr},
        {"a version with a letter", 200, answerJson("v1.5", page), nullptr},
        {"a version of 33 characters", 200, answerJson(version32 + "0", page), nullptr},
        {"an address with a space", 200, answerJson("1.5.0", page + " x"), nullptr},
        {"an address with a quote", 200, answerJson("1.5.0", page + "\\\"x"), nullptr},
        {"an address on another site", 200, answerJson("1.5.0", "https://example.com/vexil"), nullptr},
        {"an empty version", 200, answerJson("", page), nullptr},
        {"a version as a number", 200, R"({"Vexil": {"version": 2, "url": ")" + page + "\"}}", nullptr},
        {"another product only", 200, R"({"Other": {"version": "2", "url": ")" + page + "\"}}", nullptr},
        {"brackets nested 60000 deep", 200, std::string(60000, '['), nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new fixture and server for each case keep the cached check time of one case from
        // suppressing the request of the next.
        CheckerFixture fixture;
        LocalUpdateServer server;
        server.answerWith(c.status, c.body);

        const auto checker = fixture.runChecker(server.endpoint());

        // One request also for the 404 and 500 cases: a failed check is not retried within the
        // same run.
        EXPECT_EQ(server.requestCount(), 1);
        EXPECT_EQ(checker->latestOffer().version, juce::String(c.offered != nullptr ? c.offered : ""));
        EXPECT_EQ(checker->latestOffer().address, juce::String(c.offered != nullptr ? page : ""));
        // The count starts at 0 and rises when the offer changes, so a refused answer must leave
        // it untouched.
        EXPECT_EQ(checker->currentChangeCount(), c.offered != nullptr ? 1 : 0);
        EXPECT_EQ(fixture.cached(updateProtocol::kCachedVersionKey),
                  juce::String(c.offered != nullptr ? c.offered : ""));
        // The cached time is in seconds, although the checker's clock gives milliseconds. It is
        // stored for refused answers too, so they use up the day's check.
        EXPECT_EQ(fixture.cached(updateProtocol::kCheckTimeKey), juce::String(kTestDaySeconds));
    }
}

// The cache keeps what the server said, while the offer depends on the comparison with the running
// version. The offer was empty and stays empty, so the change count does not move.
TEST(UpdateChecker, AValidAnswerThatIsNotNewerIsCachedButNotOffered)
{
    CheckerFixture fixture;
    LocalUpdateServer server;
    server.answerWith(200, answerJson("1.4.7", pageAddress("vexil/1.4.7")));

    const auto checker = fixture.runChecker(server.endpoint());

    EXPECT_EQ(checker->latestOffer().version, "");
    EXPECT_EQ(checker->currentChangeCount(), 0);
    EXPECT_EQ(fixture.cached(updateProtocol::kCachedVersionKey), "1.4.7");
}

TEST(UpdateChecker, AFailedRequestKeepsTheCachedOffer)
{
    CheckerFixture fixture;
    juce::StringPairArray cache;
    // Two days is past the one-day limit, so the checker has to ask again and meets the 500
    // answer.
    cache.set(updateProtocol::kCheckTimeKey, juce::String(kTestDaySeconds - 2 * 86400));
    cache.set(updateProtocol::kCachedVersionKey, "1.5.0");
    cache.set(updateProtocol::kCachedAddressKey, pageAddress("vexil/1.5.0"));
    fixture.writeCache(cache);
    LocalUpdateServer server;
    server.answerWith(500, "");

    const auto checker = fixture.runChecker(server.endpoint());

    // Proves that the request was made, so the offer below survived a failure and was not just
    // left alone by a skipped check.
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_EQ(checker->latestOffer().version, "1.5.0");
    EXPECT_EQ(checker->latestOffer().address, juce::String(pageAddress("vexil/1.5.0")));
    EXPECT_EQ(fixture.cached(updateProtocol::kCachedVersionKey), "1.5.0");
}

TEST(UpdateChecker, AsksWithOnePlainGetAndItsOwnUserAgent)
{
    CheckerFixture fixture;
    LocalUpdateServer server;
    server.answerWith(200, answerJson("1.5.0", pageAddress("vexil/1.5.0")));

    fixture.runChecker(server.endpoint());

    const auto requests = server.receivedRequests();
    // ASSERT, because front() on an empty list would be undefined behaviour.
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests.front();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, kAnswerPath);
    EXPECT_EQ(request.query, "");
    EXPECT_EQ(request.body, "");
    const juce::String header = updateProtocol::kRequestHeader;
    // The protocol's header is one "Name: value" line. The part before the colon must turn up
    // exactly once among the received headers.
    EXPECT_EQ(request.headers.count(header.upToFirstOccurrenceOf(":", false, false).toStdString()), 1u);
    for (const auto& [name, value] : request.headers)
    {
        // Besides the header we chose, only what HTTP itself needs (and the server's own notes).
        static const std::vector<std::string> expected = {
            "Host", "Accept", "User-Agent", "REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"};
        // A header outside the list fails the test with its name, so an extra one added by the
        // HTTP library is noticed.
        EXPECT_NE(std::find(expected.begin(), expected.end(), name), expected.end()) << name;
        if (name == "User-Agent")
        {
            // The text after ": " must arrive unchanged, so the HTTP library's own default agent
            // would fail here.
            EXPECT_EQ(value, header.fromFirstOccurrenceOf(": ", false, false).toStdString());
        }
    }
}

// The number in the path is the count of redirects still to follow. One hop makes two requests and
// two hops make three, each ending at the answer. Three hops also make three requests, /chain/3,
// /chain/2 and /chain/1, and the checker stops before the answer.
TEST(UpdateChecker, FollowsTwoRedirectsButNotThree)
{
    const std::string page = pageAddress("vexil/1.5.0");
    for (const int hops : {1, 2, 3})
    {
        SCOPED_TRACE(hops);
        CheckerFixture fixture;
        LocalUpdateServer server;
        server.answerWith(200, answerJson("1.5.0", page));

        const auto checker = fixture.runChecker(server.endpoint("/chain/" + std::to_string(hops)));

        const bool followed = hops <= 2;
        EXPECT_EQ(checker->latestOffer().version, followed ? "1.5.0" : "");
        const auto requests = server.receivedRequests();
        EXPECT_EQ(requests.size(), static_cast<size_t>(hops + (followed ? 1 : 0)));
        EXPECT_EQ(requests.back().path, followed ? kAnswerPath : "/chain/1");
    }
}

// The limit is exact: 86399 seconds after the last check is too early, 86400 is enough. A stored
// time that lies in the future also allows a check; otherwise a clock that once ran far ahead
// would silence the checker until that date.
TEST(UpdateChecker, AsksAtMostOnceADayUnlessTheClockWasSetBack)
{
    struct Case
    {
        const char* what;
        juce::int64 secondsAfterFirstStart;
        bool asksAgain;
    };
    const Case cases[] = {
        {"a minute later", 60, false},
        {"a second short of a day later", 86399, false},
        {"a day later", 86400, true},
        {"a week later", 7 * 86400, true},
        {"the clock set back an hour", -3600, true},
        {"the clock set back a second", -1, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        CheckerFixture fixture;
        LocalUpdateServer server;
        server.answerWith(200, answerJson("1.5.0", pageAddress("vexil/1.5.0")));

        fixture.runChecker(server.endpoint());
        // The first checker is already gone here, so the new time affects the second one alone.
        fixture.setClockSeconds(kTestDaySeconds + c.secondsAfterFirstStart);
        const auto second = fixture.runChecker(server.endpoint());

        EXPECT_EQ(server.requestCount(), c.asksAgain ? 2 : 1);
        // Asked again or not, the second start offers the version at once.
        EXPECT_EQ(second->latestOffer().version, "1.5.0");
        // The stored time moves only when a request was made, and then also backwards: with the
        // clock set back an hour it becomes 1797422400 - 3600 = 1797418800.
        EXPECT_EQ(fixture.cached(updateProtocol::kCheckTimeKey),
                  juce::String(c.asksAgain ? kTestDaySeconds + c.secondsAfterFirstStart : kTestDaySeconds));
    }
}

// The time of the check is stored despite the 500 answer. Without that, each start while the
// server is failing would send another request.
TEST(UpdateChecker, AFailedRequestIsNotRepeatedTheSameDay)
{
    CheckerFixture fixture;
    LocalUpdateServer server;
    server.answerWith(500, "");

    fixture.runChecker(server.endpoint());
    fixture.setClockSeconds(kTestDaySeconds + 3600);
    fixture.runChecker(server.endpoint());

    EXPECT_EQ(server.requestCount(), 1);
}

TEST(UpdateChecker, QuittingWithinItsFirstFourSecondsMakesNoRequest)
{
    CheckerFixture fixture;
    LocalUpdateServer server;
    server.answerWith(200, answerJson("1.5.0", pageAddress("vexil/1.5.0")));
    auto setup = fixture.setup(server.endpoint());
    // Takes the program's real start delay instead of the fixture's 10 milliseconds, since that
    // delay is what is tested.
    setup.startDelayMilliseconds = tarnwick::programUpdateCheckerSetup().startDelayMilliseconds;

    auto checker = std::make_unique<tarnwick::Kq10>(setup);
    std::this_thread::sleep_for(1s);
    const auto quitStart = std::chrono::steady_clock::now();
    // Destroying the checker must wake its thread from the start delay; sleeping it out would
    // break the one-second limit below.
    checker.reset();

    EXPECT_LT(secondsSince(quitStart), 1.0);
    EXPECT_EQ(server.requestCount(), 0);
    // Nothing is written before the delay is over, so a quick quit does not use up the day's
    // check.
    EXPECT_FALSE(fixture.cacheFile().exists());
}

TEST(UpdateChecker, QuittingDuringARequestThatIsNeverAnsweredEndsAtOnce)
{
    CheckerFixture fixture;
    LocalUpdateServer server;
    server.holdRequests();

    auto checker = std::make_unique<tarnwick::Kq10>(fixture.setup(server.endpoint()));
    // Waits until the server has the request, so the checker is destroyed in the middle of it and
    // not during the start delay.
    ASSERT_TRUE(server.waitForRequests(1, 5s));
    const auto quitStart = std::chrono::steady_clock::now();
    checker.reset();

    EXPECT_LT(secondsSince(quitStart), 5.0);
    // The check time is on disk although no answer came, so a request cut short by quitting still
    // counts as the day's check.
    EXPECT_EQ(fixture.cached(updateProtocol::kCheckTimeKey), juce::String(kTestDaySeconds));
}

TEST(UpdateChecker, GivesUpOnAServerThatNeverAnswersAfterItsSixSecondTimeout)
{
    CheckerFixture fixture;
    LocalUpdateServer server;
    server.holdRequests();
    auto setup = fixture.setup(server.endpoint());
    // The program's real timeout replaces the fixture's two seconds.
    setup.connectionTimeoutMilliseconds = tarnwick::programUpdateCheckerSetup().connectionTimeoutMilliseconds;

    const auto start = std::chrono::steady_clock::now();
    tarnwick::Kq10 checker(setup);
    // Twelve seconds is longer than the upper limit below, so a slightly late exit is reported as
    // a measured time.
    ASSERT_TRUE(checker.waitForThreadToExit(12000));

    // Not before the six seconds are up, and not long after.
    EXPECT_GT(secondsSince(start), 5.5);
    EXPECT_LT(secondsSince(start), 9.0);
    EXPECT_EQ(checker.latestOffer().version, "");
}

TEST(UpdateChecker, OpensTheOfferedPageOnlyWhenThereIsAnOffer)
{
    CheckerFixture fixture;
    LocalUpdateServer server;
    // The query in the address shows that it reaches the browser unchanged.
    server.answerWith(200, answerJson("1.5.0", pageAddress("vexil/1.5.0?from=1.4.7")));
    auto checker = std::make_unique<tarnwick::Kq10>(fixture.setup(server.endpoint()));

    // Before the check has run there is nothing to open.
    checker->openUpdatePage();
    EXPECT_EQ(fixture.openedCount(), 0u);

    ASSERT_TRUE(checker->waitForThreadToExit(15000));
    // The offer outlives the checker's thread, so the page can still be opened after the check has
    // ended.
    checker->openUpdatePage();
    ASSERT_EQ(fixture.openedCount(), 1u);
    EXPECT_EQ(fixture.openedPages.front(), juce::String(pageAddress("vexil/1.5.0?from=1.4.7")));
}

// A cached address has to pass the same rules as a received one, since the file may hold something
// else than the checker wrote.
TEST(UpdateChecker, NeverOpensAnUnacceptableAddressFromTheCache)
{
    const char* addresses[] = {
        "https://example.com/vexil",
        "https://tarnwick.audio/$(touch${IFS}x)",
        "https://tarnwick.audio/vexil\" x",
    };
    for (const auto* address : addresses)
    {
        SCOPED_TRACE(address);
        CheckerFixture fixture;
        juce::StringPairArray cache;
        // Sixty seconds old, so no request is made and the cached values are the sole source of an
        // offer. Version 9.0 is newer than the running one, which leaves the address as the reason
        // for refusal.
        cache.set(updateProtocol::kCheckTimeKey, juce::String(kTestDaySeconds - 60));
        cache.set(updateProtocol::kCachedVersionKey, "9.0");
        cache.set(updateProtocol::kCachedAddressKey, address);
        fixture.writeCache(cache);
        LocalUpdateServer server;

        const auto checker = fixture.runChecker(server.endpoint());
        checker->openUpdatePage();

        EXPECT_EQ(server.requestCount(), 0);
        EXPECT_EQ(fixture.openedCount(), 0u);
    }
}

TEST(UpdateChecker, TheOfferChangesCountOnlyWhenItChanges)
{
    CheckerFixture fixture;
    LocalUpdateServer server;
    auto setup = fixture.setup(server.endpoint());
    // A minute's delay keeps the thread's own check out of the test, so the changes counted below
    // come from the direct calls.
    setup.startDelayMilliseconds = 60000;
    tarnwick::Kq10 checker(setup);
    const juce::String page = pageAddress("vexil/1.5.0");

    checker.applyUpdateResult("1.5.0", page);
    checker.applyUpdateResult("1.5.0", page);
    EXPECT_EQ(checker.currentChangeCount(), 1);
    // A new version with the same address is a change too.
    checker.applyUpdateResult("1.6.0", page);
    EXPECT_EQ(checker.currentChangeCount(), 2);
    // A version that is not newer withdraws the offer, and going from an offer to none counts as a
    // change.
    checker.applyUpdateResult("1.4.7", page);
    EXPECT_EQ(checker.latestOffer().version, "");
    EXPECT_EQ(checker.currentChangeCount(), 3);
    // An empty address is not acceptable, so the offer stays empty and the count stays at 3.
    checker.applyUpdateResult("1.6.0", "");
    EXPECT_EQ(checker.currentChangeCount(), 3);
}

TEST(UpdateChecker, EveryoneSharesOneCheckerThatStopsWithTheLastShare)
{
    CheckerFixture fixture;
    LocalUpdateServer server;
    server.holdRequests();

    auto first = tarnwick::shareUpdateChecker(fixture.setup(server.endpoint()));
    auto second = tarnwick::shareUpdateChecker(fixture.setup(server.endpoint()));
    auto third = tarnwick::shareUpdateChecker(fixture.setup(server.endpoint()));
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, third);
    ASSERT_TRUE(server.waitForRequests(1, 5s));

    // A weak pointer observes the checker without holding a share, so it expires exactly when the
    // last share goes.
    const std::weak_ptr<tarnwick::Kq10> watched = first;
    first.reset();
    third.reset();
    ASSERT_FALSE(watched.expired());
    EXPECT_TRUE(second->isThreadRunning());

    // The last share ends the request in flight and the thread.
    const auto quitStart = std::chrono::steady_clock::now();
    second.reset();
    EXPECT_TRUE(watched.expired());
    EXPECT_LT(secondsSince(quitStart), 5.0);

    // A share taken afterwards starts a new checker, which asks no second time today.
    server.answerWith(200, answerJson("1.5.0", pageAddress("vexil/1.5.0")));
    auto next = tarnwick::shareUpdateChecker(fixture.setup(server.endpoint()));
    ASSERT_TRUE(next->waitForThreadToExit(15000));
    // The one request is the held one from before. Its check time was cached, so the new checker
    // finds today's check already done.
    EXPECT_EQ(server.requestCount(), 1);
}

TEST(UpdateChecker, ProcessorsMadeByAWrapperShareOneCheckerAndTheLastToGoStopsIt)
{
    CheckerFixture fixture;
    LocalUpdateServer server;
    server.holdRequests();
    // Taken first, this share makes the process-wide checker ask the local server instead of our website.
    auto testShare = tarnwick::shareUpdateChecker(fixture.setup(server.endpoint()));
    const std::weak_ptr<tarnwick::Kq10> watched = testShare;
    // Kept as a bare address for comparison, because testShare is given up before the processors
    // are examined.
    tarnwick::Kq10* const checker = testShare.get();

    std::vector<std::unique_ptr<VexilProcessor>> wrapped;
    // JUCE gives this type to processors constructed from here on, as a plugin wrapper would
    // arrange. It stays in force until set again, so it is reset before the bare processors are
    // made.
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_VST3);
    for (int i = 0; i < 3; ++i)
        wrapped.push_back(std::make_unique<VexilProcessor>());
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    // Given up only after the processors exist, so the checker is never without a share. From here
    // on they alone keep it running.
    testShare.reset();

    for (const auto& processor : wrapped)
        EXPECT_EQ(processor->getUpdateChecker(), checker);
    // Processors made bare, for default values or an offline render, have none.
    EXPECT_EQ(VexilProcessor().getUpdateChecker(), nullptr);
    const auto loopRenderer = wrapped.front()->createLoopRenderer(120.0);
    // The cast to a reference throws if the renderer is not a VexilProcessor, so a wrong type
    // cannot pass as "no checker".
    EXPECT_EQ(dynamic_cast<VexilProcessor&>(*loopRenderer).getUpdateChecker(), nullptr);

    ASSERT_TRUE(server.waitForRequests(1, 5s));
    wrapped.pop_back();
    wrapped.pop_back();
    EXPECT_FALSE(watched.expired());

    // The last one ends the request in flight and the thread.
    const auto quitStart = std::chrono::steady_clock::now();
    wrapped.clear();
    EXPECT_TRUE(watched.expired());
    EXPECT_LT(secondsSince(quitStart), 5.0);
}

TEST(UpdateChecker, TestsThatRunTheProgramKeepItFromAskingOurWebsite)
{
    CheckerFixture fixture;
    const juce::File configHome = fixture.home.folder().getChildFile("config");
    const juce::File script =
        juce::File(VEXIL_TESTS_SOURCE_DIR).getChildFile("support").getChildFile("update-check-done.sh");
    // With bash -c, the argument after the command becomes $0. The second "bash" fills that place,
    // so the config folder is $1 and the script is $2.
    runTool({"bash", "-c", "export XDG_CONFIG_HOME=\"$1\"; source \"$2\"; mark_update_check_done", "bash",
             configHome.getFullPathName(), script.getFullPathName()});
    LocalUpdateServer server;
    auto setup = fixture.setup(server.endpoint());
    // The checker must look in the folder below XDG_CONFIG_HOME where the script leaves its mark.
    setup.settingsFolder = configHome.getChildFile("Tarnwick/Vexil");
    // The real clock replaces the fixture's fixed day, so the mark is judged against the current
    // time.
    setup.millisecondsSince1970 = []
    {
        return juce::Time::currentTimeMillis();
    };

    tarnwick::Kq10 checker(setup);
    ASSERT_TRUE(checker.waitForThreadToExit(15000));

    // No request means that the checker accepted the script's mark, so folder, file format and
    // check time have to stay in step between the two.
    EXPECT_EQ(server.requestCount(), 0);
}
