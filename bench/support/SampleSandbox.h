#pragma once

#include "tests/support/SandboxServer.h"

#include <cstdio>
#include <exception>
#include <memory>

namespace kestrin::bench {

// A kestrin-sandbox with the sample databases, or nullptr after saying on standard output why
// there is none (the benchmark then has nothing to measure).
inline std::unique_ptr<test::SandboxServer> StartSampleSandbox()
{
    std::unique_ptr<test::SandboxServer> server;
    try {
        server = test::SandboxServer::Start(true);
    } catch (const std::exception& e) {
        std::printf("kestrin-sandbox does not start: %s\n", e.what());
        return nullptr;
    }
    if (!server)
        std::printf("kestrin-sandbox is not built\n");
    return server;
}

} // namespace kestrin::bench
