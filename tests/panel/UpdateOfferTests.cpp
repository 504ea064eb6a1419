// The update offer as the page receives it, over a real processor made by a wrapper and the real checker
// asking a local server: the snapshot's "update", the tick's "upd" and the "update" native function.
#include "content/UpdateChecker.h"
#include "panel/PanelContract.h"
#include "panel/ProcessorPanelModel.h"
#include "processor/VexilProcessor.h"
#include "tests/support/LocalUpdateServer.h"
#include "tests/support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
// Builds the whole chain from server to contract, so that a test only picks the HTTP status and
// body. Members are destroyed in reverse order: the contract goes before the model it refers to,
// the model before its processor, and the server and home outlast them all.
struct OfferedPanel
{
    explicit OfferedPanel(int status, const std::string& answer)
    {
        server.answerWith(status, answer);
        tarnwick::UpdateCheckerSetup setup;
        setup.endpoint = server.endpoint();
        setup.settingsFolder = home.folder();
        setup.millisecondsSince1970 = []
        {
            return juce::Time::currentTimeMillis();
        };
        // Records the address instead of starting a browser. The lambda keeps this object's
        // address, so the fixture must stay where it was built.
        setup.openInBrowser = [this](const juce::URL& page)
        {
            openedPages.add(page.toString(true));
            return true;
        };
        setup.connectionTimeoutMilliseconds = 2000;
        // The processor's share finds this checker, which asks the local server.
        checker = tarnwick::shareUpdateChecker(setup);
        // The request runs on the checker's thread. Waiting for it to end means the answer is
        // already in before the processor and the first snapshot exist; the 15 s limit leaves
        // ample room over the 2 s connection timeout.
        EXPECT_TRUE(checker->waitForThreadToExit(15000));

        // JUCE hands this type to the next processor constructed, so it must be set before the
        // constructor runs. It is put back to undefined straight after, so that processors made
        // later do not count as LV2.
        juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_LV2);
        processor = std::make_unique<VexilProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
        model = std::make_unique<panel::ProcessorPanelModel>(*processor, nullptr, nullptr);
        contract = std::make_unique<panel::PanelContract>(
            *model, panel::PanelHost {false, [] { return panel::kPanelWidth; },
                                      [] { return juce::var(new juce::DynamicObject()); }, [](bool) {},
                                      [](const juce::String&)
                                      {
                                          return false;
                                      }});
    }

    // Looks the function up by name, as a call from the page would, with no arguments and a
    // completion that drops the result. If no function has that name, nothing is called.
    void callUpdate()
    {
        for (auto& [name, function] : contract->functions.all())
            if (name == "update")
                function({}, [](juce::var) {});
    }

    TemporaryHome home;
    LocalUpdateServer server;
    juce::StringArray openedPages;
    std::shared_ptr<tarnwick::Kq10> checker;
    std::unique_ptr<VexilProcessor> processor;
    std::unique_ptr<panel::ProcessorPanelModel> model;
    std::unique_ptr<panel::PanelContract> contract;
};
} // namespace

TEST(UpdateOffer, ThePageSeesTheOfferOnceAndOpensItThroughUpdate)
{
    const std::string page = pageAddress("vexil/1.5.0");
    OfferedPanel panel(200, answerJson("1.5.0", page));

    EXPECT_EQ(panel.contract->snapshot.build()["update"].toString(), "1.5.0");
    // The offer goes out with the first tick only. The second, 16 ms later or about one frame at
    // 60 Hz, still yields an event but no longer carries "upd". ASSERT is used because the
    // optional is dereferenced next.
    const auto first = panel.contract->ticker.tick(0);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ((*first)["upd"].toString(), "1.5.0");
    const auto second = panel.contract->ticker.tick(16);
    ASSERT_TRUE(second.has_value());
    EXPECT_FALSE(second->hasProperty("upd"));

    panel.callUpdate();
    EXPECT_EQ(panel.openedPages, juce::StringArray(juce::String(page)));
}

TEST(UpdateOffer, WithoutAnOfferTheSnapshotSaysSoAndUpdateDoesNothing)
{
    OfferedPanel panel(404, "");

    // The key must be present but empty here, which differs from the test below, where it is
    // absent altogether.
    const juce::var snapshot = panel.contract->snapshot.build();
    ASSERT_TRUE(snapshot.hasProperty("update"));
    EXPECT_EQ(snapshot["update"].toString(), "");
    panel.callUpdate();
    EXPECT_TRUE(panel.openedPages.isEmpty());
}

// The processor is constructed directly, with no wrapper type set beforehand, and the host's first
// field is true instead of false. Neither the snapshot nor the tick may then mention updates, not
// even with an empty string.
TEST(UpdateOffer, AProcessorWithoutAWrapperShowsNoOffer)
{
    TemporaryHome home;
    VexilProcessor processor;
    panel::ProcessorPanelModel model(processor, nullptr, nullptr);
    panel::PanelContract contract(
        model, panel::PanelHost {true, [] { return panel::kPanelWidth; },
                                 [] { return juce::var(new juce::DynamicObject()); }, [](bool) {},
                                 [](const juce::String&)
                                 {
                                     return false;
                                 }});

    EXPECT_FALSE(contract.snapshot.build().hasProperty("update"));
    const auto tick = contract.ticker.tick(0);
    ASSERT_TRUE(tick.has_value());
    EXPECT_FALSE(tick->hasProperty("upd"));
}
