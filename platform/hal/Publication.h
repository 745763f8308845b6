#pragma once

// What a client of the simulated audio server can know and a client of the real one cannot: when
// the server has published every change made so far.
namespace pravel::hal
{
// Waits until the server's own work and the plug-ins' queued work are done, every notification has
// reached its listeners and every created aggregate is listed. False when timeoutMs ran out first,
// or when called on one of the server's own threads; true at once without a running server.
bool waitUntilPublished (int timeoutMs);
} // namespace pravel::hal
