#pragma once

// For wallet benchmarks on the network in memory: a JRPC transport over
// it, and tasks run to their end on the fake clock.

#include "LoopbackNetwork.h"
#include "Running.h"

#include <FakeClock.h>
#include <TransportStrategy.h>
#include <abi/Messages.h>
#include <transport/Transport.h>

#include <QCoreApplication>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <type_traits>

namespace quelt::bench {

// A JRPC transport on the loopback network; a transport that cannot be made
// ends the benchmark with an exception.
inline std::shared_ptr<walletcore::transport::JrpcTransport>
loopbackJrpcTransport(test::LoopbackNetwork &network,
                      const walletcore::abi::MessageClock &clock = walletcore::abi::MessageClock::shared())
{
    using walletcore::transport::JrpcTransport;
    walletcore::transport::JrpcNetworkSettings settings;
    settings.endpoint = QStringLiteral("http://127.0.0.1/jrpc");
    test::Running<std::unique_ptr<JrpcTransport>> created(JrpcTransport::create(
        walletcore::transport::JrpcConnection::create(network.client(), "mainnet", "Main", settings), clock));
    for (int i = 0; i < 1000 && !created.done(); ++i)
        QCoreApplication::processEvents();
    if (!created.done() || created.failed())
        throw std::runtime_error("no transport: " + created.errorText());
    return std::shared_ptr<JrpcTransport>(std::move(const_cast<std::unique_ptr<JrpcTransport> &>(created.value())));
}

// Everscale's coin over `transport`, with the rest as the defaults have it.
inline kestrom::TransportStrategy everStrategy(std::shared_ptr<walletcore::transport::Transport> transport)
{
    kestrom::TransportStrategy strategy;
    strategy.transport = std::move(transport);
    strategy.nativeTokenTicker = QStringLiteral("EVER");
    return strategy;
}

// Turns the fake clock and the event loop until the task is done; throws
// when it fails or does not end.
template <typename T>
void runUntilDone(test::Running<T> &running, FakeClock &clock)
{
    using namespace std::chrono_literals;
    for (int i = 0; i < 100000 && !running.done(); ++i) {
        clock.advance(0ms);
        QCoreApplication::processEvents();
    }
    if (!running.done() || running.failed())
        throw std::runtime_error("not done: " + running.errorText());
}

// The same for a task of its own, giving its result.
template <typename T>
T runUntilDone(QCoro::Task<T> task, FakeClock &clock)
{
    test::Running<T> running(std::move(task));
    runUntilDone(running, clock);
    if constexpr (!std::is_void_v<T>)
        return std::move(const_cast<T &>(running.value()));
}

} // namespace quelt::bench
