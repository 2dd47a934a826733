// The script thread: runs a script off the UI thread (console commands do,
// while the run loop goes on in the UI thread) and reports how it ended. The
// end is reported on the main thread, through a dispatcher that the user
// interface provides; the run itself holds the engine lock.
#pragma once

#include "script/core/NoxScriptState.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace velmoran {

class tNoxScript;

// Runs calls on the main thread.
class tNoxScriptDispatcher {
public:
    virtual ~tNoxScriptDispatcher() = default;
    // Queues Call to run on the main thread after the calls queued before
    // it, and returns at once: it must never run Call in the caller.
    virtual void Post(std::function<void()> call) = 0;
};

// The dispatcher that new script threads report through (the user
// interface sets it at start-up); null until set.
void SetNoxScriptMainDispatcher(tNoxScriptDispatcher* dispatcher);
tNoxScriptDispatcher* NoxScriptMainDispatcher();

class tNoxScriptThread {
public:
    // Called on the main thread when the run has ended. It may free the
    // thread object. A creator that needs a callback of its own besides
    // this one captures it here.
    using tDoneCallback = std::function<void(tNoxScriptThread&)>;

    // What to run, from Start until the end is reported; neither is owned,
    // and both must live until then.
    tNoxScript* Script = nullptr;
    tNoxScriptState* State = nullptr;
    // How the run ended: read them in the done callback.
    bool Succeeded = true;
    int32_t ErrorLine = -1; // from 0; -1 when the error has no place
    int32_t ErrorColumn = 0;
    int32_t ErrorLength = 0; // length of the error's token text
    std::string ErrorMessage;
    std::string ErrorFile;
    // Set when something that is no exception class escaped the run.
    std::exception_ptr FatalException;
    tDoneCallback DoneCallback;
    // The item and state handed to the main thread by the synchronised
    // hook; SyncItem then receives the result.
    tNoxScriptItem* SyncItem = nullptr;
    tNoxScriptState* SyncState = nullptr;
    // The script's file, for errors that name none.
    std::string FileName;
    // The thread runs below normal priority, so that the run loop keeps pace.
    bool LowerPriority = true;

    explicit tNoxScriptThread(tNoxScriptDispatcher* dispatcher = NoxScriptMainDispatcher());
    // Waits for a running body to end; a report still queued then does
    // nothing. Not from the main thread while the body waits on it.
    virtual ~tNoxScriptThread();
    tNoxScriptThread(const tNoxScriptThread&) = delete;
    tNoxScriptThread& operator=(const tNoxScriptThread&) = delete;

    // Runs Script in State on a new thread; the state's main-thread hook is
    // this thread's until the end is reported. Once per object; raises
    // std::logic_error without a dispatcher.
    void Start(tNoxScript& script, tNoxScriptState& state, std::string fileName);
    // Waits for the body to end (not for the report).
    void WaitFor();

    // Succeeded := false and the error fields set.
    void SetError(int32_t line, int32_t column, std::string fileName, std::string message,
                  int32_t tokenLength);
    // The same with no file.
    void SetErrorMessage(int32_t line, int32_t column, std::string message, int32_t tokenLength);

private:
    // What a queued report reaches; cleared when the report has run or the
    // thread object goes.
    struct tReport {
        std::atomic<tNoxScriptThread*> Thread;
    };

    void Body();
    // The run and what it ended with.
    void Execute();
    // On the main thread, once.
    void EndOfRun();
    static tNoxScriptItem* SynchronisedHook(void* object, tNoxScriptItem& item, tNoxScriptState& state);

    tNoxScriptDispatcher* dispatcher_;
    std::thread thread_;
    std::atomic<std::thread::id> bodyId_{};
    std::shared_ptr<tReport> report_;
    tNoxScriptMainThreadHook savedHook_;
};

} // namespace velmoran
