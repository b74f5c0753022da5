#pragma once

#include <wx/event.h>
#include <wx/thread.h>

#include <future>
#include <memory>
#include <type_traits>
#include <utility>

// Runs `fn` on the UI thread and waits for its result: what a worker does where
// it would send a window message. On the UI thread itself `fn` runs at once.
//
// `handler` is the window the call belongs to. If it goes away before the call
// runs, the call is dropped and the waiting thread gets std::future_error
// instead of waiting for ever. Never call this from a worker the UI thread is
// waiting for.
template <class F>
auto CallOnUiThreadAndWait(wxEvtHandler& handler, F&& fn) -> std::invoke_result_t<F> {
    using Result = std::invoke_result_t<F>;
    if (wxThread::IsMain())
        return fn();
    auto task = std::make_shared<std::packaged_task<Result()>>(std::forward<F>(fn));
    std::future<Result> future = task->get_future();
    handler.CallAfter([task] { (*task)(); });
    return future.get();
}

// Runs `fn` on the UI thread later, without waiting: a posted window message.
template <class F> void PostToUiThread(wxEvtHandler& handler, F&& fn) {
    handler.CallAfter(std::forward<F>(fn));
}
