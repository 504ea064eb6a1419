// Answers the content services' file dialogs in the user's place: the test sees what each dialog asked
// and picks a file or cancels, while the dialog is open or, for a late answer, after it was closed.
#pragma once

#include "content/FileDialog.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace juce
{
// JUCE's own message pump step (Linux), used by its modal loops; declared here because modal loops are off.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

class DialogScript final
{
public:
    struct Question
    {
        tarnwick::FileDialogRequest request;
        std::function<void(const juce::File&)> answer;
        bool closed = false;
    };

    tarnwick::FileDialogFactory factory()
    {
        return [this]
        {
            return std::make_unique<Dialog>(*this);
        };
    }

    int questionCount() const { return static_cast<int>(questions.size()); }
    // True while the newest dialog waits for the user.
    bool isOpen() const
    {
        return !questions.empty() && !questions.back()->closed && questions.back()->answer;
    }
    const tarnwick::FileDialogRequest& lastRequest() const { return questions.back()->request; }
    bool lastWasClosedUnanswered() const { return !questions.empty() && questions.back()->closed; }

    void choose(const juce::File& file) { answerOpen(file); }
    void cancel() { answerOpen(juce::File()); }

    // The next dialog answers by itself, asynchronously through the message queue, as a desktop dialog does.
    void answerNextWith(const juce::File& file) { queued.push_back(file); }

    // Delivers the newest dialog's answer although the service has closed it: a callback arriving late.
    void answerLate(const juce::File& file)
    {
        ASSERT_FALSE(questions.empty());
        auto answer = std::exchange(questions.back()->answer, nullptr);
        ASSERT_TRUE(answer);
        answer(file);
    }

private:
    class Dialog final : public tarnwick::FileDialog
    {
    public:
        explicit Dialog(DialogScript& scriptToUse) : script(scriptToUse) {}
        ~Dialog() override
        {
            if (question != nullptr && question->answer)
                question->closed = true;
        }

        void launch(const tarnwick::FileDialogRequest& request,
                    std::function<void(const juce::File&)> answer) override
        {
            question = std::make_shared<Question>(Question {request, std::move(answer), false});
            script.questions.push_back(question);
            if (script.queued.empty())
                return;
            juce::MessageManager::callAsync(
                [weak = std::weak_ptr<Question>(question), file = script.queued.front()]
                {
                    if (auto asked = weak.lock(); asked != nullptr && !asked->closed && asked->answer)
                        std::exchange(asked->answer, nullptr)(file);
                });
            script.queued.pop_front();
        }

    private:
        DialogScript& script;
        std::shared_ptr<Question> question;
    };

    void answerOpen(const juce::File& file)
    {
        ASSERT_TRUE(isOpen()) << "no dialog is open";
        std::exchange(questions.back()->answer, nullptr)(file);
    }

    std::vector<std::shared_ptr<Question>> questions;
    std::deque<juce::File> queued;
};

// Runs posted messages until the condition holds; fails the test if it never does. A generous bound,
// never a measurement: renders and posted answers finish in well under a second.
template <typename Condition>
bool pumpMessagesUntil(Condition condition)
{
    const auto giveUp = juce::Time::getMillisecondCounter() + 120000;
    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() > giveUp)
        {
            ADD_FAILURE() << "the awaited reply never came";
            return false;
        }
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
    }
    return true;
}

// Collects the replies of one command: tests check how many came and what the last one said.
struct ReplyLog
{
    std::shared_ptr<std::vector<juce::var>> replies = std::make_shared<std::vector<juce::var>>();

    std::function<void(const juce::var&)> callback()
    {
        return [log = replies](const juce::var& reply)
        {
            log->push_back(reply);
        };
    }
    int count() const { return static_cast<int>(replies->size()); }
    juce::var last() const { return replies->empty() ? juce::var() : replies->back(); }
    juce::String message() const { return last()["msg"].toString(); }
};
