#include "script/core/NoxScriptThread.h"

#include "script/core/NoxScript.h"
#include "script/core/NoxScriptError.h"
#include "script/core/NoxScriptLock.h"

#include <cxxabi.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <typeinfo>

#include <new>

namespace velmoran {

namespace {

std::atomic<tNoxScriptDispatcher*> mainDispatcher{nullptr};

// Linux keeps a nice value per thread; lowering it needs no privilege. Best
// effort: a refusal leaves the thread at normal priority.
void LowerThisThreadPriority() {
    constexpr int kNiceSteps = 5;
    const auto tid = static_cast<id_t>(::gettid());
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, tid);
    if (errno != 0) return;
    (void)::setpriority(PRIO_PROCESS, tid, std::min(current + kNiceSteps, 19));
}

std::string ClassName(const std::exception& error) {
    const char* mangled = typeid(error).name();
    int status = 0;
    char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && readable != nullptr ? readable : mangled;
    std::free(readable);
    return name;
}

// One evaluation handed to the main thread. Shared with the queued call, so
// that it outlives whichever side finishes last.
struct tHandOver {
    std::mutex Mutex;
    std::condition_variable Done;
    bool Finished = false;
    std::exception_ptr Error;
};

} // namespace

void SetNoxScriptMainDispatcher(tNoxScriptDispatcher* dispatcher) { mainDispatcher.store(dispatcher); }

tNoxScriptDispatcher* NoxScriptMainDispatcher() { return mainDispatcher.load(); }

tNoxScriptThread::tNoxScriptThread(tNoxScriptDispatcher* dispatcher) : dispatcher_(dispatcher) {}

tNoxScriptThread::~tNoxScriptThread() {
    WaitFor();
    if (report_ != nullptr && report_->Thread.exchange(nullptr) != nullptr && State != nullptr)
        State->MainThreadHook = savedHook_;
}

void tNoxScriptThread::Start(tNoxScript& script, tNoxScriptState& state, std::string fileName) {
    if (dispatcher_ == nullptr) throw std::logic_error("script thread without a main-thread dispatcher");
    if (report_ != nullptr) throw std::logic_error("script thread started twice");
    Script = &script;
    State = &state;
    FileName = std::move(fileName);
    savedHook_ = state.MainThreadHook;
    state.MainThreadHook = {&tNoxScriptThread::SynchronisedHook, this};
    Succeeded = true;
    ErrorLine = -1;
    ErrorColumn = 0;
    ErrorLength = 0;
    ErrorMessage.clear();
    ErrorFile.clear();
    FatalException = nullptr;
    report_ = std::make_shared<tReport>();
    report_->Thread.store(this);
    try {
        thread_ = std::thread([this] { Body(); });
    } catch (...) {
        // No thread, no report: leave the state as it was.
        state.MainThreadHook = savedHook_;
        report_.reset();
        Script = nullptr;
        State = nullptr;
        throw;
    }
}

void tNoxScriptThread::WaitFor() {
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void tNoxScriptThread::SetError(int32_t line, int32_t column, std::string fileName, std::string message,
                                int32_t tokenLength) {
    Succeeded = false;
    ErrorLine = line;
    ErrorColumn = column;
    ErrorLength = tokenLength;
    ErrorFile = std::move(fileName);
    ErrorMessage = std::move(message);
}

void tNoxScriptThread::SetErrorMessage(int32_t line, int32_t column, std::string message,
                                       int32_t tokenLength) {
    SetError(line, column, std::string(), std::move(message), tokenLength);
}

void tNoxScriptThread::Body() {
    bodyId_.store(std::this_thread::get_id());
    if (LowerPriority) LowerThisThreadPriority();
    Execute();
    // The last thing the body does with this object: the main thread may
    // free it as soon as the report runs.
    dispatcher_->Post([report = report_] {
        if (tNoxScriptThread* thread = report->Thread.exchange(nullptr)) thread->EndOfRun();
    });
}

void tNoxScriptThread::Execute() {
    if (Script == nullptr || State == nullptr) return;
    try {
        const tNoxScriptEngineGuard engine;
        Script->Run(*State);
    } catch (ENoxScriptError& error) {
        if (error.ModuleName.empty()) error.ModuleName = FileName;
        std::string message;
        std::string file;
        int32_t line = 0;
        int32_t column = 0;
        int32_t length = 0;
        GetScriptErrorInfo(&error, message, file, line, column, length, true);
        if (error.Code != secSilentStop) SetError(line, column, std::move(file), std::move(message), length);
    } catch (const ENoxScriptAbort&) {
        SetErrorMessage(-1, 0, "Break by user", 0);
    } catch (const std::bad_alloc&) {
        // Outside any statement (a block names the line itself).
        SetError(-1, 0, FileName, NoxScriptErrorMessage(secIncorrectValue), 0);
    } catch (const std::exception& error) {
        const std::string message = error.what();
        SetError(-1, 0, FileName, message.empty() ? ClassName(error) : message, 0);
    } catch (...) {
        // Raising it again would end the program from a thread nobody joins
        // yet; the run failed, and the creator may inspect what escaped.
        FatalException = std::current_exception();
        SetError(-1, 0, FileName, "Unknown exception", 0);
    }
}

void tNoxScriptThread::EndOfRun() {
    WaitFor(); // the body has posted its last act and ends at once
    if (State != nullptr) State->MainThreadHook = savedHook_;
    Script = nullptr;
    State = nullptr;
    if (!DoneCallback) return;
    // A copy: the callback may free this object, and with it DoneCallback.
    const tDoneCallback callback = DoneCallback;
    callback(*this);
}

tNoxScriptItem* tNoxScriptThread::SynchronisedHook(void* object, tNoxScriptItem& item,
                                                   tNoxScriptState& state) {
    auto& self = *static_cast<tNoxScriptThread*>(object);
    // Only the script thread hands work over; any other thread (the main
    // one included) runs the item itself.
    if (self.bodyId_.load() != std::this_thread::get_id()) return item.Eval(state);

    self.SyncItem = &item;
    self.SyncState = &state;
    auto handOver = std::make_shared<tHandOver>();
    self.dispatcher_->Post([&self, handOver] {
        std::exception_ptr error;
        try {
            const tNoxScriptEngineGuard engine;
            self.SyncItem = self.SyncItem->Eval(*self.SyncState);
        } catch (...) {
            error = std::current_exception();
        }
        const std::lock_guard guard(handOver->Mutex);
        handOver->Error = std::move(error);
        handOver->Finished = true;
        handOver->Done.notify_all();
    });
    std::exception_ptr error;
    {
        // The main thread needs the engine lock to evaluate; this thread
        // does nothing with script code until it is back.
        const tNoxScriptEngineRelease release;
        std::unique_lock lock(handOver->Mutex);
        handOver->Done.wait(lock, [&] { return handOver->Finished; });
        // Taken out, so that the error is this thread's alone: the main
        // thread may still be dropping its copy of the hand-over.
        error = std::move(handOver->Error);
    }
    if (error) std::rethrow_exception(error);
    return self.SyncItem;
}

} // namespace velmoran
