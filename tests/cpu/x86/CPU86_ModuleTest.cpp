// The module's start-up and shutdown: counted, so that only the last
// shutdown releases the fault queue, which then takes nothing until the
// record's Init prepares it again.
#include "cpu/x86/CPU86_Module.h"
#include "cpu/x86/CPU86_Faults.h"
#include "support/X86Fixture.h"

#include <gtest/gtest.h>

namespace velmoran::x86 {
namespace {

TEST(X86Module, OnlyTheLastShutdownReleasesTheFaultQueue) {
    test::X86Core core;
    const uint32_t before = CPU86_ModuleStarts();
    CPU86_ModuleStartup();
    CPU86_ModuleStartup();
    CPU86_ModuleShutdown();
    EXPECT_TRUE(CPU86_QueueFault(13, 0, false)) << "one start-up still holds the module";
    CPU86_PopFault();
    while (CPU86_ModuleStarts() > 0) CPU86_ModuleShutdown();
    EXPECT_FALSE(CPU86_QueueFault(13, 0, false));
    EXPECT_FALSE(CPU86_QueueFault(kBreakEvent, kNoErrorCode, true)) << "not even a forced event";
    EXPECT_EQ(CPU86_FaultCount(), 0u);
    CPU86_ModuleShutdown(); // an unmatched shutdown changes nothing
    EXPECT_EQ(CPU86_ModuleStarts(), 0u);

    core.cpu->Init();
    EXPECT_TRUE(CPU86_QueueFault(13, 0, false)) << "Init prepares the queue again";
    CPU86_PopFault();
    for (uint32_t i = 0; i < before; ++i) CPU86_ModuleStartup();
}

} // namespace
} // namespace velmoran::x86
