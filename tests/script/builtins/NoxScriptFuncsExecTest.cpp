// "Exec" compiles another BASIC file once, keeps it in the module registry
// and runs it again at every call.
#include "support/NoxScriptFuncsTestKit.h"

#include "script/basic/NoxScriptBasicScript.h"
#include "script/core/NoxScriptFiles.h"
#include "script/core/NoxScriptModules.h"

#include <filesystem>
#include <fstream>

#include <unistd.h>

using namespace velmoran;
using namespace velmoran::testing;

namespace {

class ExecTest : public ::testing::Test {
protected:
    std::filesystem::path folder_;
    tNoxBasicScriptState state_;

    ExecTest() {
        // The module registry is reached without a state, so it outlives a fixture. Emptying it
        // here and again in the destructor keeps a module compiled by one test from answering a
        // call in the next.
        FreeModules();
        // The process id separates test runs going on side by side, and the address separates
        // fixtures within one process.
        folder_ =
            std::filesystem::temp_directory_path() / ("velmoran-exec-" + std::to_string(::getpid()) + "-" +
                                                      std::to_string(reinterpret_cast<uintptr_t>(this)));
        std::filesystem::create_directories(folder_);
        state_.Directory = folder_.string() + "/";
        LoadNoxScriptStdLib(state_);
    }
    ~ExecTest() override {
        FreeModules();
        std::filesystem::remove_all(folder_);
    }

    void Write(const char* name, const char* text) {
        std::ofstream(folder_ / name, std::ios::binary) << text;
    }

    // Builds one call site at position 4, checks it and hands it back unevaluated. The check
    // passes for a missing or broken file as well: the tests below expect those errors from Eval.
    // The item announced by the check must be the node's own result item.
    std::unique_ptr<tNoxScriptFunction> Exec(const char* name) {
        tNoxScriptTextToken at("Exec", 4);
        std::unique_ptr<tNoxScriptFunction> node = NewFunctionNode(state_, &at, 0);
        node->AddParam(std::make_unique<tNoxScriptMegaString>(name), false);
        tNoxScriptItem* result = nullptr;
        node->Check(state_, result, false);
        EXPECT_EQ(result, node->ResultItem());
        return node;
    }
};

// A declaration in the file runs again with every call and so clears its
// variable; the counter lives in a module the file uses, whose top level
// runs once.
TEST_F(ExecTest, TheFileIsCompiledOnceAndKeepsItsState) {
    Write("counter.bas", "PUBLIC DIM n AS INTEGER\n");
    Write("count.bas", "USE MODULE \"counter.bas\"\nn = n + 1\nEXIT (n)\n");
    // Two call sites spell the name in different case, and both must reach the same module. The
    // counter then runs on across them: first gives 1, second 2 and first again 3.
    auto first = Exec("COUNT.BAS");
    auto second = Exec("count.bas");
    const tNoxScriptItem* answer = first->Eval(state_);
    ASSERT_NE(answer, nullptr);
    ASSERT_EQ(answer->ValueKind, vkVariant);
    EXPECT_EQ(answer->GetText(), "1");
    // Taken after the first run, which has loaded both files by then; the later runs must leave
    // the count unchanged.
    const int32_t registered = NoxScriptModules().Count();
    EXPECT_EQ(second->Eval(state_)->GetText(), "2");
    EXPECT_EQ(first->Eval(state_)->GetText(), "3");
    EXPECT_EQ(NoxScriptModules().Count(), registered);
    std::string path;
    int64_t size = 0;
    ASSERT_TRUE(state_.FindFile("count.bas", path, size));
    // The registry key is built from the path that FindFile gives, not from the name as the call
    // spells it.
    EXPECT_NE(FindModule("BAS.EXEC." + ScriptPathKey(path)), nullptr);
}

TEST_F(ExecTest, AnswersEmptyWithoutAValue) {
    Write("plain.bas", "DIM x AS INTEGER\nx = 5\n");
    Write("empty.bas", "");
    for (const char* name : {"plain.bas", "empty.bas"}) {
        auto node = Exec(name);
        const auto* answer = static_cast<const tNoxScriptVariant*>(node->Eval(state_));
        ASSERT_NE(answer, nullptr) << name;
        EXPECT_TRUE(answer->IsEmpty()) << name;
    }
}

TEST_F(ExecTest, ErrorsOfTheFileComeBackAsExternalErrors) {
    Write("broken.bas", "x = = 1\n");
    Write("failing.bas", "DIM x AS INTEGER\nx = 1 / 0\n");
    const struct {
        const char* Name;
        uint8_t InnerCode;
        int32_t InnerLine;
    } cases[] = {{"broken.bas", 0, 0}, {"failing.bas", secDivisionByZero, 1}};
    for (const auto& each : cases) {
        auto node = Exec(each.Name);
        try {
            node->Eval(state_);
            ADD_FAILURE() << each.Name << ": no error";
        } catch (const ENoxScriptError& error) {
            EXPECT_EQ(error.Code, secExternalError) << each.Name;
            EXPECT_EQ(error.Position, 4) << each.Name; // at the call
            EXPECT_NE(error.ModuleName.find(each.Name), std::string::npos) << error.ModuleName;
            ASSERT_NE(error.InnerError(), nullptr);
            if (each.InnerCode != 0) {
                EXPECT_EQ(error.InnerError()->Code, each.InnerCode);
            }
            EXPECT_EQ(error.InnerError()->Line, each.InnerLine) << each.Name;
            EXPECT_FALSE(error.InnerError()->ModuleName.empty());
        }
    }
}

TEST_F(ExecTest, AMissingFileIsNamed) {
    auto node = Exec("nowhere.bas");
    try {
        node->Eval(state_);
        ADD_FAILURE() << "no error";
    } catch (const ENoxScriptError& error) {
        EXPECT_EQ(error.Code, secFileNotFound);
        EXPECT_EQ(error.FileName, "nowhere.bas");
    }
}

} // namespace
