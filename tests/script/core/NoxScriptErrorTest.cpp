// Script errors and messages.
#include "script/core/NoxScriptError.h"

#include "script/core/NoxScriptItem.h"
#include "script/core/NoxScriptToken.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>

using namespace velmoran;

namespace {

// The column expected when an error is raised with neither a location nor a fallback. A token
// whose location query fails gives -1 instead, so the column tells the two cases apart.
constexpr int32_t kMaxInt32 = std::numeric_limits<int32_t>::max();

// An item as the parsers leave it: text, position, line, column, module.
std::unique_ptr<tNoxScriptItem> ItemAt(const std::string& text, int32_t position, int32_t line,
                                       int32_t column, const std::string& module) {
    // The caller owns the item. The tests hand on its raw pointer, so the unique_ptr has to live
    // at least until that call is over.
    auto item = std::make_unique<tNoxScriptItem>();
    item->Text = text;
    item->Position = position;
    item->Line = line;
    item->Column = column;
    item->ModuleName = module;
    return item;
}

// Runs Raise, which must raise E; answers a copy of what it raised.
template <class E, class F>
E Caught(F raise) {
    // Catching by reference also accepts classes derived from E, and the copy returned then holds
    // only the E part. E needs a default constructor for the two failing paths.
    try {
        raise();
    } catch (const E& error) {
        return error;
    } catch (...) {
        // ADD_FAILURE records the failure and goes on, which suits a function that must return a
        // value; ASSERT and FAIL return without one and would not compile here.
        ADD_FAILURE() << "raised something else";
        return E();
    }
    ADD_FAILURE() << "raised nothing";
    return E();
}

// Gathers the outputs of GetScriptErrorInfoEx in one value, so that a test can hold the deepest
// and the outermost answer side by side.
struct tInfo {
    bool ok = false;
    std::string message, file;
    int32_t line = 0, column = 0, position = 0, length = 0;
};

tInfo Info(const ENoxScriptError* error, bool deepest) {
    tInfo info;
    // The four numbers go in as line, column, position, length. All are int32_t, so the compiler
    // would not notice two of them swapped.
    info.ok = GetScriptErrorInfoEx(error, info.message, info.file, info.line, info.column, info.position,
                                   info.length, deepest);
    return info;
}

// The error chain of the acceptance: 24 in module "B" line 3, wrapped as 47
// in "A", wrapped as 47 in "main".
std::unique_ptr<ENoxScriptError> MakeChain() {
    // The chain is built from the inside out, because SetInnerError takes ownership: once moved,
    // inner and middle are null and can no longer be filled in.
    auto inner = std::make_unique<ENoxScriptSyntaxError>();
    inner->SetWithLocation(secNameAlreadyUsed, 3, 40, 3, 5, "abc");
    inner->ModuleName = "B";
    auto middle = std::make_unique<ENoxScriptSyntaxError>(secExternalError);
    middle->SetWithLocation(secExternalError, 7, 90, 7, 1, "Include");
    middle->ModuleName = "A";
    middle->SetInnerError(std::move(inner));
    // The outermost level is a runtime error while the two below are syntax errors. The clone
    // tests rely on this mix to see that a level keeps its own class.
    auto outer = std::make_unique<ENoxScriptRuntimeError>();
    outer->SetWithLocation(secExternalError, 1, 12, 3, 1, "Use");
    outer->ModuleName = "main";
    outer->SetInnerError(std::move(middle));
    return outer;
}

} // namespace

// ---- Messages ----------------------------------------------------------------

TEST(NoxScriptErrorMessages, EveryCodeOfTheTableReadsItsMessage) {
    // Lists the codes that have a message. A code missing here, such as 0, 1 or 55, is expected to
    // give an empty one, so a new message needs a new row. Rows 32 and 46 depend on the FileName
    // and UserText set in the loop below.
    const std::map<int, std::string> table = {
        {2, "Syntax error"},
        {3, "Illegal symbol"},
        {4, "Unterminated string"},
        {5, "Missing operator or separator"},
        {6, "Error in expression"},
        {7, "Unclosed brackets"},
        {8, "Empty brackets"},
        {9, "Not enough parameters"},
        {10, "Too many parameters"},
        {11, "No need parameters"},
        {12, "Incorrect parameter"},
        {13, "Incorrect parameter type"},
        {14, "Incorrect call"},
        {15, "Operator not applicable"},
        {16, "Incompatible types"},
        {17, "Undeclared identifier"},
        {18, "Division by zero"},
        {19, "Invalid argument"},
        {20, "Incorrect value"},
        {21, "Unsupported derivative"},
        {22, "Incorrect name"},
        {23, "Unknown name"},
        {24, "Name already used"},
        {25, "Unknown type"},
        {26, "Incorrect type"},
        {27, "Unknown command"},
        {28, "Illegal constant usage"},
        {29, "Not allowed here"},
        {30, "Incorrect index"},
        {31, "Illegal command"},
        {32, "File \"Init\" not found"},
        {33, "File read error"},
        {34, "Incorrect instruction format"},
        {35, "Variable must be local"},
        {36, "Parameter must be variable"},
        {37, "Parameter must be constant"},
        {38, "Can't use outself"},
        {39, "Empty object"},
        {40, "Forbidden operation"},
        {41, "Unknown programming language"},
        {42, "Field or method not found in object"},
        {43, "Illegal parameter"},
        {44, "Name not found"},
        {45, "Need default value"},
        {46, "boom"},
        {47, "External error"},
        {48, ""},
        {49, "Reserved word"},
        {50, "Name is required"},
        {51, "Need separator"},
        {52, "Need bracket"},
        {53, "Expected keyword or symbol"},
        {54, "Array is not allowed"},
    };
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int code = 0; code <= 255; ++code) {
        ENoxScriptSyntaxError error(static_cast<uint8_t>(code));
        // Both texts are set for each code, not just for 46 and 32, so the loop also proves that
        // the other codes ignore them. The blanks around the word check the trimming.
        error.UserText = "  boom  ";
        error.FileName = "Init";
        auto it = table.find(code);
        const std::string expected = it == table.end() ? "" : it->second;
        EXPECT_EQ(NoxScriptErrorMessage(error), expected) << "code " << code;
        tInfo info = Info(&error, false);
        // The query succeeds even for a code without a message; its result tells whether there was
        // an error object, not whether there is text.
        EXPECT_TRUE(info.ok);
        EXPECT_EQ(info.message, expected) << "code " << code;
    }
}

TEST(NoxScriptErrorMessages, UserErrorAndFileNotFound) {
    EXPECT_EQ(NoxScriptErrorMessage(secUserError, "  boom  "), "boom");
    // Tabs and line ends are trimmed like blanks, but the space inside the text stays.
    EXPECT_EQ(NoxScriptErrorMessage(secUserError, "\t boom box \r\n"), "boom box");
    // Text made only of blanks has nothing left after trimming, so the general wording takes its
    // place.
    EXPECT_EQ(NoxScriptErrorMessage(secUserError, "   "), "User error");
    EXPECT_EQ(NoxScriptErrorMessage(secUserError, ""), "User error");
    EXPECT_EQ(NoxScriptErrorMessage(secFileNotFound, "", "Init"), "File \"Init\" not found");
    EXPECT_EQ(NoxScriptErrorMessage(0), "");
    EXPECT_EQ(NoxScriptErrorMessage(1), "");
    EXPECT_EQ(NoxScriptErrorMessage(secSilentStop), "");
    EXPECT_EQ(NoxScriptErrorMessage(55), "");
}

TEST(NoxScriptErrorMessages, InheritedMessageStaysEmpty) {
    ENoxScriptSyntaxError error(secSyntaxError);
    // The texts come from NoxScriptErrorMessage, not from what(). A handler that knows only
    // std::exception therefore gets no text from what().
    EXPECT_STREQ(error.what(), "");
}

// ---- Error info and chains -------------------------------------------------

TEST(NoxScriptErrorInfo, DeepestReportsTheInnermostErrorAndFile) {
    std::unique_ptr<ENoxScriptError> chain = MakeChain();
    tInfo deep = Info(chain.get(), true);
    EXPECT_TRUE(deep.ok);
    EXPECT_EQ(deep.message, "Name already used");
    EXPECT_EQ(deep.file, "B");
    EXPECT_EQ(deep.line, 3);
    EXPECT_EQ(deep.column, 5);
    EXPECT_EQ(deep.position, 40);
    EXPECT_EQ(deep.length, 3);

    // Without deepest, the two wrapped errors are ignored and the outermost one speaks for itself.
    // Length 3 is that of its own text "Use".
    tInfo outer = Info(chain.get(), false);
    EXPECT_TRUE(outer.ok);
    EXPECT_EQ(outer.message, "External error");
    EXPECT_EQ(outer.file, "main");
    EXPECT_EQ(outer.line, 1);
    EXPECT_EQ(outer.length, 3);

    std::string message, file;
    int32_t line = 0, column = 0, length = 0;
    // This shorter form has no position output; otherwise it follows the same deepest rule.
    EXPECT_TRUE(GetScriptErrorInfo(chain.get(), message, file, line, column, length, true));
    EXPECT_EQ(message, "Name already used");
    EXPECT_EQ(file, "B");
    EXPECT_EQ(line, 3);
}

TEST(NoxScriptErrorInfo, InnermostFileNameIsTheLastNonEmptyOne) {
    std::unique_ptr<ENoxScriptError> chain = MakeChain();
    // Two InnerError steps lead from "main" over "A" to "B". With the last name cleared, the file
    // falls back to "A", the nearest outer level that has one, while the message is still the
    // innermost error's.
    chain->InnerError()->InnerError()->ModuleName.clear();
    tInfo deep = Info(chain.get(), true);
    EXPECT_EQ(deep.message, "Name already used");
    EXPECT_EQ(deep.file, "A");
}

TEST(NoxScriptErrorInfo, NullErrorAnswersFalseWithClearedOutputs) {
    tInfo info;
    // The outputs start with leftovers, so the checks below show that the call clears them even
    // when it answers false.
    info.message = "old";
    info.file = "old";
    info.line = info.column = info.position = info.length = 9;
    EXPECT_FALSE(GetScriptErrorInfoEx(nullptr, info.message, info.file, info.line, info.column, info.position,
                                      info.length, true));
    EXPECT_EQ(info.message, "");
    EXPECT_EQ(info.file, "");
    EXPECT_EQ(info.line, 0);
    EXPECT_EQ(info.column, 0);
    EXPECT_EQ(info.position, 0);
    EXPECT_EQ(info.length, 0);
}

TEST(NoxScriptErrorChain, CloneAtKeepsTheWholeChainAfterTheOriginalIsFreed) {
    std::unique_ptr<ENoxScriptError> original = MakeChain();
    auto call = ItemAt("Run", 200, 10, 3, "host");
    std::unique_ptr<ENoxScriptError> copy = original->CloneAt(call.get());
    // Frees the original with its inner errors before anything is read. Had the clone shared those
    // instead of copying them, the checks below would touch freed memory.
    original.reset();

    ASSERT_NE(dynamic_cast<ENoxScriptRuntimeError*>(copy.get()), nullptr);
    EXPECT_EQ(copy->Code, secExternalError);
    EXPECT_EQ(copy->ModuleName, "main"); // CloneAt keeps the copied error's module
    EXPECT_EQ(copy->Line, 10);
    EXPECT_EQ(copy->Position, 200);
    EXPECT_EQ(copy->Column, 3);
    EXPECT_EQ(copy->Length, 3);
    EXPECT_EQ(copy->TokenText, "Run");
    ASSERT_NE(copy->InnerError(), nullptr);
    ASSERT_NE(copy->InnerError()->InnerError(), nullptr);
    EXPECT_NE(dynamic_cast<const ENoxScriptSyntaxError*>(copy->InnerError()), nullptr);
    tInfo deep = Info(copy.get(), true);
    EXPECT_EQ(deep.message, "Name already used");
    EXPECT_EQ(deep.file, "B");
    EXPECT_EQ(deep.line, 3);
}

TEST(NoxScriptErrorChain, CloneCopiesEveryLevelAndKeepsClasses) {
    std::unique_ptr<ENoxScriptError> original = MakeChain();
    original->UserText = "u";
    original->FileName = "f";
    std::unique_ptr<ENoxScriptError> copy = original->Clone();
    EXPECT_NE(dynamic_cast<ENoxScriptRuntimeError*>(copy.get()), nullptr);
    // Different addresses show that each chain owns its own inner errors, so freeing one leaves
    // the other whole.
    EXPECT_NE(copy->InnerError(), original->InnerError());
    EXPECT_EQ(copy->UserText, "u");
    EXPECT_EQ(copy->FileName, "f");
    EXPECT_EQ(copy->Position, 12);
    EXPECT_EQ(copy->InnerError()->ModuleName, "A");
    EXPECT_EQ(copy->InnerError()->InnerError()->TokenText, "abc");

    // The copy constructor (what throw uses) copies the chain too.
    ENoxScriptError plain(*original);
    // plain is a bare ENoxScriptError, so the runtime class of the original is not carried over,
    // but its chain has to outlive the original.
    original.reset();
    ASSERT_NE(plain.InnerError(), nullptr);
    EXPECT_EQ(plain.InnerError()->InnerError()->Code, secNameAlreadyUsed);
}

TEST(NoxScriptErrorChain, SetInnerErrorFreesTheOldOneButNotTheSameOne) {
    ENoxScriptError error(secExternalError);
    error.SetInnerError(std::make_unique<ENoxScriptError>(secSyntaxError));
    // Only a borrowed pointer; error still owns the object. Wrapping it in a second unique_ptr
    // below is sound only because SetInnerError recognises the object it already holds.
    ENoxScriptError* first = error.InnerError();
    // Setting the same object again keeps it (ownership stays single).
    error.SetInnerError(std::unique_ptr<ENoxScriptError>(first));
    EXPECT_EQ(error.InnerError(), first);
    // A different object replaces the first one, so the pointer in first must not be used from
    // here on.
    error.SetInnerError(std::make_unique<ENoxScriptError>(secIllegalSymbol));
    EXPECT_EQ(error.InnerError()->Code, secIllegalSymbol);
    error.SetInnerError(nullptr);
    EXPECT_EQ(error.InnerError(), nullptr);
}

TEST(NoxScriptErrorChain, HostReRaisesRelocatedCopyOfItsOwnClass) {
    auto node = ItemAt("dev.Read", 30, 10, 7, "machine");
    try {
        // Two try blocks are needed: an exception thrown inside a handler is not seen by the other
        // handlers of the same try, only by an enclosing one.
        try {
            // The temporary item lives until the end of this full expression, so it is still there
            // during the call. The error keeps "lib" after the item is gone.
            RaiseRuntimeError(secIncorrectValue, ItemAt("x", 1, 0, 1, "lib").get(), "bad");
        } catch (const ENoxScriptError& error) {
            // CloneAt answers a pointer to the base class, and a plain throw of the pointee would
            // raise just the base part. Throw raises the object's own class, which is what the
            // runtime handler below needs.
            error.CloneAt(node.get())->Throw();
        }
        FAIL() << "nothing raised";
    } catch (const ENoxScriptRuntimeError& error) {
        EXPECT_EQ(error.Code, secIncorrectValue);
        EXPECT_EQ(error.UserText, "bad");
        // Relocation changes line, column and text but not the module, so this stays "lib"
        // although the node belongs to "machine".
        EXPECT_EQ(error.ModuleName, "lib");
        EXPECT_EQ(error.Line, 10);
        EXPECT_EQ(error.Column, 7);
        EXPECT_EQ(error.TokenText, "dev.Read");
    }
}

// The wrapping rule for includes.
TEST(NoxScriptErrorChain, WrapIncludedErrorFollowsThePartsRule) {
    auto includeStatement = ItemAt("Include", 5, 2, 1, "main.bas");
    ENoxScriptSyntaxError caught;
    // The module name is left unset on purpose, so the wrapper has to supply it.
    caught.SetWithLocation(secNameAlreadyUsed, 3, 40, 3, 5, "abc");
    std::unique_ptr<ENoxScriptError> wrapped = WrapIncludedError(caught, includeStatement.get(), "lib.bas");
    EXPECT_NE(dynamic_cast<ENoxScriptSyntaxError*>(wrapped.get()), nullptr);
    EXPECT_EQ(wrapped->Code, secExternalError);
    // The wrapper carries the included file's name, although its line and text come from the
    // Include statement in main.bas.
    EXPECT_EQ(wrapped->ModuleName, "lib.bas");
    EXPECT_EQ(wrapped->Line, 2);
    EXPECT_EQ(wrapped->TokenText, "Include");
    ASSERT_NE(wrapped->InnerError(), nullptr);
    EXPECT_EQ(wrapped->InnerError()->ModuleName, "lib.bas");
    EXPECT_EQ(wrapped->InnerError()->Line, 3);
    tInfo deep = Info(wrapped.get(), true);
    EXPECT_EQ(deep.message, "Name already used");
    EXPECT_EQ(deep.file, "lib.bas");
    EXPECT_EQ(deep.line, 3);

    // Second case: a silent stop passes its code on to the wrapper instead of becoming
    // secExternalError, so outer levels still recognise it.
    caught.Code = secSilentStop;
    caught.ModuleName = "other.bas";
    wrapped = WrapIncludedError(caught, includeStatement.get(), "lib.bas");
    EXPECT_EQ(wrapped->Code, secSilentStop);
    // A module name that is already set wins over the name handed to the wrapper.
    EXPECT_EQ(wrapped->InnerError()->ModuleName, "other.bas");
}

// ---- Constructors and location rules ---------------------------------------

TEST(NoxScriptErrorLocation, CreateAtAndSetLocation) {
    ENoxScriptError error;
    EXPECT_EQ(error.Code, 0);
    EXPECT_EQ(error.Line, 0);
    EXPECT_EQ(error.Column, 0);
    EXPECT_EQ(error.InnerError(), nullptr);

    // SetAt with no location gives zeros. The raising functions answer the same case with -1 and
    // kMaxInt32, so the two must not be mixed up.
    error.SetAt(secUnknownName, nullptr);
    EXPECT_EQ(error.Code, secUnknownName);
    EXPECT_EQ(error.Line, 0);
    EXPECT_EQ(error.Position, 0);
    EXPECT_EQ(error.Column, 0);
    EXPECT_EQ(error.Length, 0);
    EXPECT_EQ(error.TokenText, "");

    tNoxScriptLineToken line(4, 21, false);
    tNoxScriptNameToken name("abc", 25);
    name.LineToken = &line;
    error.SetAt(secUnknownName, &name);
    EXPECT_EQ(error.Line, 4);
    EXPECT_EQ(error.Position, 25);
    // A token's column is counted from the start of its line, beginning at 1: 25 - 21 + 1 = 5.
    EXPECT_EQ(error.Column, 5);
    EXPECT_EQ(error.Length, 3);
    EXPECT_EQ(error.TokenText, "abc");
    EXPECT_EQ(error.ModuleName, "");

    auto item = ItemAt("xy", 60, 8, 2, "mod");
    error.SetAt(secUnknownType, item.get());
    EXPECT_EQ(error.Line, 8);
    EXPECT_EQ(error.Position, 60);
    // An item brings its own column, so nothing is computed from a line token here.
    EXPECT_EQ(error.Column, 2);
    EXPECT_EQ(error.Length, 2);
    EXPECT_EQ(error.ModuleName, "mod");

    // SetLocation moves an error without touching its code or module, whereas SetAt above also
    // took over the item's module "mod".
    ENoxScriptError located(secDivisionByZero);
    located.ModuleName = "keep";
    located.SetLocation(nullptr);
    EXPECT_EQ(located.Line, 0);
    located.SetLocation(item.get());
    EXPECT_EQ(located.Code, secDivisionByZero);
    EXPECT_EQ(located.Line, 8);
    EXPECT_EQ(located.Position, 60);
    EXPECT_EQ(located.TokenText, "xy");
    EXPECT_EQ(located.ModuleName, "keep");
}

TEST(NoxScriptErrorRaisers, SyntaxErrorAtATokenUsesTheTokenRule) {
    tNoxScriptLineToken line(2, 11, false);
    tNoxScriptNameToken name("abc", 14);
    name.LineToken = &line;
    auto error = Caught<ENoxScriptSyntaxError>([&] { RaiseSyntaxError(secUnknownName, &name); });
    EXPECT_EQ(error.Code, secUnknownName);
    EXPECT_EQ(error.Line, 2);
    EXPECT_EQ(error.Position, 14);
    // Position 14 on a line that starts at 11 gives 14 - 11 + 1 = 4.
    EXPECT_EQ(error.Column, 4);
    EXPECT_EQ(error.Length, 3);
    EXPECT_EQ(error.TokenText, "abc");
    EXPECT_EQ(error.ModuleName, "");

    // A token whose location query fails.
    tNoxScriptNameToken lost("abc", -1);
    error = Caught<ENoxScriptSyntaxError>([&] { RaiseSyntaxError(secUnknownName, &lost); });
    EXPECT_EQ(error.Position, -1);
    EXPECT_EQ(error.Line, -1);
    EXPECT_EQ(error.Column, -1);
    // The text "abc" is kept, but its length is not used when the position is unknown.
    EXPECT_EQ(error.Length, 0);
    EXPECT_EQ(error.TokenText, "abc");

    // No location at all.
    error = Caught<ENoxScriptSyntaxError>([&] { RaiseSyntaxError(secSyntaxError, nullptr); });
    EXPECT_EQ(error.Position, -1);
    EXPECT_EQ(error.Line, -1);
    // This is the one value that differs from the failed token query apart from the text, which
    // gave -1 here.
    EXPECT_EQ(error.Column, kMaxInt32);
    EXPECT_EQ(error.Length, 0);
    EXPECT_EQ(error.TokenText, "");

    // The fallback stands in for a null At.
    error = Caught<ENoxScriptSyntaxError>([&] { RaiseSyntaxError(secSyntaxError, nullptr, &name); });
    EXPECT_EQ(error.Position, 14);
}

TEST(NoxScriptErrorRaisers, ErrorsAtAnItemUseItsLineAndModule) {
    auto item = ItemAt("abc", 50, 9, 6, "lib.bas");
    auto error = Caught<ENoxScriptSyntaxError>([&] { RaiseSyntaxError(secIncorrectCall, item.get()); });
    EXPECT_EQ(error.Line, 9);
    EXPECT_EQ(error.Position, 50);
    EXPECT_EQ(error.Column, 6);
    EXPECT_EQ(error.Length, 3);
    EXPECT_EQ(error.ModuleName, "lib.bas");

    // Without a span the query fails, but the item's own line still counts.
    auto unplaced = ItemAt("", -1, 4, 0, "lib.bas");
    error = Caught<ENoxScriptSyntaxError>([&] { RaiseSyntaxError(secIncorrectCall, unplaced.get()); });
    EXPECT_EQ(error.Line, 4);
    EXPECT_EQ(error.Position, -1);
    EXPECT_EQ(error.Column, -1);

    // With no main location, the item passed last serves as fallback and gives both line and
    // module.
    auto runtime = Caught<ENoxScriptRuntimeError>(
        [&] { RaiseRuntimeError(secUserError, nullptr, " boom ", item.get()); });
    EXPECT_EQ(runtime.Code, secUserError);
    // The error keeps the text as it was raised; only NoxScriptErrorMessage trims it.
    EXPECT_EQ(runtime.UserText, " boom ");
    EXPECT_EQ(runtime.Line, 9);
    EXPECT_EQ(runtime.ModuleName, "lib.bas");
    EXPECT_EQ(NoxScriptErrorMessage(runtime), "boom");
}

TEST(NoxScriptErrorRaisers, FileNotFoundNamesTheFile) {
    auto item = ItemAt("Include", 1, 0, 1, "main.bas");
    auto error = Caught<ENoxScriptSyntaxError>([&] { RaiseFileNotFound(item.get(), "Init"); });
    EXPECT_EQ(error.Code, secFileNotFound);
    // FileName is the file that was looked for, while ModuleName is the one holding the Include
    // statement.
    EXPECT_EQ(error.FileName, "Init");
    EXPECT_EQ(error.ModuleName, "main.bas");
    EXPECT_EQ(NoxScriptErrorMessage(error), "File \"Init\" not found");
    // Asking for the deepest error of one without a chain gives that error itself.
    tInfo info = Info(&error, true);
    EXPECT_EQ(info.message, "File \"Init\" not found");

    auto runtime = Caught<ENoxScriptRuntimeError>([&] { RaiseRuntimeFileNotFound(nullptr, "disk.img"); });
    EXPECT_EQ(runtime.Code, secFileNotFound);
    EXPECT_EQ(runtime.FileName, "disk.img");
    EXPECT_EQ(runtime.Column, kMaxInt32);
}

TEST(NoxScriptErrorRaisers, HandlersCatchTheFamilyByItsBase) {
    // EXPECT_THROW also passes for derived classes, so these checks hold the inheritance in place:
    // the errors can be caught as ENoxScriptError, ENoxScriptException or std::exception.
    EXPECT_THROW(RaiseSyntaxError(secSyntaxError, nullptr), ENoxScriptError);
    EXPECT_THROW(RaiseRuntimeError(secSyntaxError, nullptr), ENoxScriptException);
    EXPECT_THROW(RaiseRuntimeError(secSyntaxError, nullptr), std::exception);
    // The result is just the base part of a syntax error; Code belongs to that part and so
    // survives the copy.
    auto syntax = Caught<ENoxScriptError>([] { RaiseSyntaxError(secSyntaxError, nullptr); });
    EXPECT_EQ(syntax.Code, secSyntaxError);
}
