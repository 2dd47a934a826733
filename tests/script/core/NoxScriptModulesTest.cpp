// The module registry: keys, ownership, and emptying it.
#include "script/core/NoxScriptModules.h"

#include "script/core/NoxScript.h"
#include "script/core/NoxScriptLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <latch>
#include <memory>

using namespace velmoran;
using namespace std::chrono_literals;

namespace {

// Counts how often scripts of this class are freed.
class tCountedScript : public tNoxScript {
public:
    NOX_SCRIPT_ITEM_CLASS(tCountedScript)
    int* Frees = nullptr;
    std::function<void()> OnFree;
    // Both hooks are optional: a null Frees or an empty OnFree is skipped. The count goes up
    // before OnFree runs.
    ~tCountedScript() override {
        if (Frees != nullptr) ++*Frees;
        if (OnFree) OnFree();
    }
};

// Returns the base class pointer because Register takes a std::unique_ptr<tNoxScript> by
// reference. The script stores the address of frees, so a test reads the running count from its
// own variable.
std::unique_ptr<tNoxScript> Counted(int& frees) {
    auto script = std::make_unique<tCountedScript>();
    script->Frees = &frees;
    return script;
}

TEST(NoxScriptModules, KeysIgnoreCaseAndTheFirstRegistrationIsKept) {
    tNoxScriptModuleRegistry registry;
    int frees = 0;
    std::unique_ptr<tNoxScript> first = Counted(frees);
    tNoxScript* firstRaw = first.get();
    std::unique_ptr<tNoxScript> second = Counted(frees);

    EXPECT_TRUE(registry.Register("BAS./LIB/X", first));
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(firstRaw->RegistryOwner(), &registry);
    // This key differs from the first just in letter case, so it is a duplicate. A refusal must
    // leave the pointer filled, or the caller would lose its script.
    EXPECT_FALSE(registry.Register("bas./lib/x", second));
    ASSERT_NE(second, nullptr); // still the caller's
    EXPECT_EQ(second->RegistryOwner(), nullptr);

    EXPECT_EQ(registry.Find("Bas./Lib/X"), firstRaw);
    EXPECT_EQ(registry.Find("BAS./LIB/Y"), nullptr);
    EXPECT_EQ(registry.Count(), 1);
    second.reset();
    EXPECT_EQ(frees, 1);
}

TEST(NoxScriptModules, EmptyKeysOnlyKeepScriptsAlive) {
    tNoxScriptModuleRegistry registry;
    int frees = 0;
    // The same empty key is accepted three times, so it is not treated as a duplicate. Such
    // scripts are counted and freed, but Find cannot reach them.
    for (int i = 0; i < 3; ++i) {
        std::unique_ptr<tNoxScript> script = Counted(frees);
        EXPECT_TRUE(registry.Register("", script));
    }
    EXPECT_EQ(registry.Count(), 3);
    EXPECT_EQ(registry.Find(""), nullptr);
    registry.FreeAll();
    EXPECT_EQ(frees, 3);
}

TEST(NoxScriptModules, EmptyingFreesWhatItOwnsOnce) {
    tNoxScriptModuleRegistry registry;
    int frees = 0;
    tCountedScript borrowed;
    int borrowedFrees = 0;
    borrowed.Frees = &borrowedFrees;

    // Listed without ownership under one key, then handed over under another.
    std::unique_ptr<tNoxScript> owned = Counted(frees);
    tNoxScript& ownedRef = *owned;
    EXPECT_TRUE(registry.Register("BAS.A", ownedRef));
    EXPECT_TRUE(registry.Register("BAS.B", owned));
    // Once owned, it is listed nowhere else.
    EXPECT_FALSE(registry.Register("BAS.C", ownedRef));
    EXPECT_TRUE(registry.Register("BAS.D", borrowed));

    // One owned script sits under both BAS.A and BAS.B and must be deleted once. The borrowed one
    // lives on the stack, so its entry is dropped without a delete.
    registry.FreeAll();
    EXPECT_EQ(frees, 1);
    EXPECT_EQ(borrowedFrees, 0);
    EXPECT_EQ(registry.Count(), 0);
    EXPECT_EQ(registry.Find("BAS.A"), nullptr);
    EXPECT_EQ(registry.Find("BAS.D"), nullptr);
    registry.FreeAll();
    EXPECT_EQ(frees, 1);

    // A key is free again once emptied.
    std::unique_ptr<tNoxScript> again = Counted(frees);
    EXPECT_TRUE(registry.Register("BAS.B", again));
}

TEST(NoxScriptModules, AScriptMayAskTheRegistryWhileItIsFreed) {
    tNoxScriptModuleRegistry registry;
    auto script = std::make_unique<tCountedScript>();
    // Starts as the script's address, so the null at the end proves that OnFree ran and that Find
    // no longer answered the script being freed.
    tNoxScript* seen = script.get();
    script->OnFree = [&] { seen = registry.Find("BAS.SELF"); };
    std::unique_ptr<tNoxScript> handed = std::move(script);
    ASSERT_TRUE(registry.Register("BAS.SELF", handed));
    registry.FreeAll();
    EXPECT_EQ(seen, nullptr);
}

TEST(NoxScriptModules, EmptyingWaitsWhileAnotherThreadRunsScriptCode) {
    tNoxScriptModuleRegistry registry;
    // Atomic because the script is freed on the worker thread while this thread reads the count.
    std::atomic<int> frees = 0;
    auto script = std::make_unique<tCountedScript>();
    script->OnFree = [&] { ++frees; };
    std::unique_ptr<tNoxScript> handed = std::move(script);
    ASSERT_TRUE(registry.Register("BAS.BUSY", handed));

    // Without the latch, the timeout below could merely mean that the worker had not started yet.
    std::latch started(1);
    std::future<void> emptied;
    {
        // Held until the block ends. The get() must stay outside the block: waiting for FreeAll
        // while holding the guard would deadlock.
        const tNoxScriptEngineGuard running;
        emptied = std::async(std::launch::async, [&] {
            started.count_down();
            registry.FreeAll();
        });
        started.wait();
        // However long it is given, the registry cannot empty under the lock.
        EXPECT_EQ(emptied.wait_for(30ms), std::future_status::timeout);
        EXPECT_EQ(frees.load(), 0);
    }
    emptied.get();
    EXPECT_EQ(frees.load(), 1);
}

TEST(NoxScriptModules, TheRegistryFreesWhatItOwnsWhenItGoes) {
    int frees = 0;
    {
        // The inner block makes the registry's destructor run before frees is checked.
        tNoxScriptModuleRegistry registry;
        std::unique_ptr<tNoxScript> script = Counted(frees);
        registry.Register("BAS.X", script);
    }
    EXPECT_EQ(frees, 1);
}

TEST(NoxScriptModules, TheProgramRegistry) {
    int frees = 0;
    std::unique_ptr<tNoxScript> script = Counted(frees);
    tNoxScript* raw = script.get();
    ASSERT_TRUE(RegisterModule("BAS.EXEC./SCRIPTS/TOOL", script));
    EXPECT_EQ(FindModule("bas.exec./scripts/tool"), raw);
    // The free functions share one registry across the program, so emptying it here also keeps
    // this script out of other tests.
    FreeModules();
    EXPECT_EQ(frees, 1);
    EXPECT_EQ(FindModule("BAS.EXEC./SCRIPTS/TOOL"), nullptr);
}

} // namespace
