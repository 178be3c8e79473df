#pragma once

namespace plumora::host
{
// Delivers the message thread's pending messages, timers and window events for about
// `milliseconds`, as a host's event loop does between its own work. Call it on the
// thread that runs JUCE's message manager.
void dispatchMessagesFor (int milliseconds);
} // namespace plumora::host
