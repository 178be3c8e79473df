#include "MessageLoop.h"

#include <juce_events/juce_events.h>

namespace juce::detail
{
// What JUCE's own message loops call to deliver one message or event (declared in
// juce_MessageManager.cpp, defined per platform; JUCE 8.0.6). Its timed loop,
// runDispatchLoopUntil, exists only with JUCE_MODAL_LOOPS_PERMITTED, which would make
// the rig's GUI modules compile differently from the plug-in's, and so twice in every
// build. Should a JUCE update rename it, the rig fails to link, not to run.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

namespace plumora::host
{
void dispatchMessagesFor (int milliseconds)
{
    jassert (juce::MessageManager::getInstance()->isThisTheMessageThread());

    const auto end = juce::Time::currentTimeMillis() + milliseconds;
    while (juce::Time::currentTimeMillis() < end)
    {
        // Nothing pending: wait a little rather than spin, as JUCE's loops do.
        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
}
} // namespace plumora::host
